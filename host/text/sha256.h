// SHA-256 (OpenSSL's libcrypto) as lowercase hex, whole or streamed: how a sweep recognises
// its plugin, hyperparameters and instance list, and how a report too long to keep is known.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace kelp_host::text {

class Sha256 {
 public:
  Sha256();  // throws SystemFailure when the library cannot start one
  void update(const void* bytes, size_t size);
  std::string hex();  // ends the digest

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace kelp_host::text
