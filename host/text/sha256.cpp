/*
 * Streams bytes through an OpenSSL digest context and gives the result as hex. The constructor
 * starts the digest, update() may run many times, and hex() finalizes the context, so it comes
 * last and once.
 */
#include "host/text/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "host/failure.h"
#include "host/text/seed_hex.h"

namespace kelp_host::text {

Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw SystemFailure("cannot start a SHA-256 digest");
  }
}

void Sha256::update(const void* bytes, size_t size) { EVP_DigestUpdate(context_.get(), bytes, size); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &size);
  // SHA-256 sets size to 32, hence 64 characters.
  return lower_hex({digest, size});
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

}  // namespace kelp_host::text
