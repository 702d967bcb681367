#include "host/records.h"

#include <cstdlib>
#include <cstring>

namespace kelp_host {

HostChallenge::HostChallenge(const Seed& seed, uint64_t variable_count, Clauses clauses)
    : owned_(std::move(clauses)), clauses_(&owned_) {
  build(seed, variable_count);
}

HostChallenge::HostChallenge(const Seed& seed, uint64_t variable_count, const Clauses& clauses, Borrow)
    : clauses_(&clauses) {
  build(seed, variable_count);
}

void HostChallenge::build(const Seed& seed, uint64_t variable_count) {
  clause_records_.reserve(clauses_->size());
  for (const auto& clause : *clauses_) {
    // An empty vector may have no storage; the plugin never reads an empty array's address.
    // The record's words are not const, but the plugin only reads them.
    clause_records_.push_back(kelp_clause{clause.size(), const_cast<int32_t*>(clause.data()), clause.size()});
  }
  record_.clauses_capacity = clause_records_.size();
  record_.clauses = clause_records_.data();
  record_.clauses_length = clause_records_.size();
  std::memcpy(record_.seed, seed.data(), seed.size());
  record_.variable_count = variable_count;
}

kelp_text make_text(std::string_view json) {
  if (json.empty()) return kelp_text{0, nullptr, 0};
  auto* buffer = static_cast<uint8_t*>(__host_alloc(json.size(), 1));
  if (buffer == nullptr) std::abort();
  std::memcpy(buffer, json.data(), json.size());
  return kelp_text{json.size(), buffer, json.size()};
}

kelp_text absent_text() { return kelp_text{KELP_TEXT_ABSENT, nullptr, 0}; }

kelp_error* make_error(std::string_view message) {
  auto* error = static_cast<kelp_error*>(__host_alloc(sizeof(kelp_error), alignof(kelp_error)));
  if (error == nullptr) std::abort();
  error->capacity = message.size();
  error->length = message.size();
  error->message = nullptr;
  if (!message.empty()) {
    error->message = static_cast<char*>(__host_alloc(message.size(), 1));
    if (error->message == nullptr) std::abort();
    std::memcpy(error->message, message.data(), message.size());
  }
  return error;
}

std::string take_error(kelp_error* error) {
  if (error == nullptr) return {};
  std::string message(error->message, error->length);
  if (error->capacity != 0) __host_dealloc(error->message, error->capacity, 1);
  __host_dealloc(error, sizeof(kelp_error), alignof(kelp_error));
  return message;
}

}  // namespace kelp_host
