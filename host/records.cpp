/*
 * Builds the records exchanged with the plugin and takes its error objects apart. Challenge
 * records only point at clause storage held by a ClauseList, while texts and errors live in
 * buffers from __host_alloc, whose release needs the same size and alignment as the allocation.
 * Running out of memory aborts.
 */
#include "host/records.h"

#include <cstdlib>
#include <cstring>

namespace kelp_host {

// clauses_ points at this object's own member, so a copied or moved object would still refer to
// the old one.
HostChallenge::HostChallenge(const Seed& seed, uint64_t variable_count, const Clauses& clauses)
    : owned_(clauses), clauses_(&owned_) {
  build(seed, variable_count);
}

HostChallenge::HostChallenge(const Seed& seed, uint64_t variable_count, const ClauseList& clauses, Borrow)
    : clauses_(&clauses) {
  build(seed, variable_count);
}

void HostChallenge::build(const Seed& seed, uint64_t variable_count) {
  // The record's words are not const, but the plugin only reads them.
  std::span<const kelp_clause> records = clauses_->records();
  // Capacity equals length: the record describes the clauses exactly, with no spare room.
  record_.clauses_capacity = records.size();
  record_.clauses = const_cast<kelp_clause*>(records.data());
  record_.clauses_length = records.size();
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
  // Copied out before the buffer is released. The release below goes by capacity, the size
  // allocated, which may differ from length; 0 means there is no buffer to free.
  std::string message(error->message, error->length);
  if (error->capacity != 0) __host_dealloc(error->message, error->capacity, 1);
  __host_dealloc(error, sizeof(kelp_error), alignof(kelp_error));
  return message;
}

}  // namespace kelp_host
