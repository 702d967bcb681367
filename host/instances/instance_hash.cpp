#include "host/instances/instance_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "host/text/seed_hex.h"

namespace kelp_host::instances {

struct InstanceHasher::State {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  std::string pending;  // fed bytes not yet handed to the digest: it is called per chunk, not per byte
  bool skipping = false;
  bool space = false;       // white space since the last fed byte
  bool fed = false;         // anything fed yet
  bool token_zero = false;  // the current (or last) number fed is exactly "0"
  size_t token_length = 0;

  void flush() {
    EVP_DigestUpdate(context.get(), pending.data(), pending.size());
    pending.clear();
  }
  void put(char byte) {
    pending.push_back(byte);
    if (pending.size() >= (1 << 16)) flush();
  }
};

InstanceHasher::InstanceHasher() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("cannot start an MD5 digest");
  }
}

InstanceHasher::~InstanceHasher() = default;

void InstanceHasher::feed(std::string_view bytes) {
  State& s = *state_;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ') {
      if (byte == '\n' || byte == '\r') s.skipping = false;
      if (s.fed) s.space = true;
      continue;
    }
    if (s.skipping) continue;
    if ((byte >= '0' && byte <= '9') || byte == '-') {
      if (s.space) {
        s.put(' ');
        s.space = false;
        s.token_length = 0;
      }
      s.token_zero = s.token_length == 0 && byte == '0';
      ++s.token_length;
      s.put(c);
      s.fed = true;
      continue;
    }
    s.skipping = true;  // a comment, the header, a SATLIB end mark: the rest of the line
  }
}

std::string InstanceHasher::finish() {
  State& s = *state_;
  if (!s.token_zero) {
    if (s.fed) s.put(' ');
    s.put('0');
  }
  s.flush();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(s.context.get(), digest, &size);
  return text::lower_hex({digest, size});
}

std::string instance_hash(std::string_view dimacs) {
  InstanceHasher hasher;
  hasher.feed(dimacs);
  return hasher.finish();
}

std::string clauses_hash(const Instance& instance) {
  InstanceHasher hasher;
  std::string line;
  for (ClauseList::Clause clause : instance.clauses) {
    line.clear();
    for (int32_t literal : clause) line += std::to_string(literal) + ' ';
    line += "0\n";
    hasher.feed(line);
  }
  return hasher.finish();
}

}  // namespace kelp_host::instances
