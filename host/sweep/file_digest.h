// SHA-256 digests (OpenSSL's libcrypto), as lowercase hex: how a sweep recognises the plugin
// file, the hyperparameters and the instance list it was made with.
#pragma once

#include <string>
#include <string_view>

namespace kelp_host::sweep {

std::string sha256_hex(std::string_view bytes);

// Throws std::runtime_error naming the file and the system's reason when it cannot be read.
std::string file_sha256_hex(const std::string& path);

}  // namespace kelp_host::sweep
