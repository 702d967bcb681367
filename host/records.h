// Host-side builders for the records that cross the plugin boundary.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/clause_list.h"
#include "kelp/plugin_abi.h"

namespace kelp_host {

using Seed = std::array<uint8_t, 32>;

// A Challenge record that owns its clause storage. The record stays valid while this lives
// and is not moved; its raw words may be edited to build records outside the contract.
// Nothing in it comes from the plugin's allocator: the plugin borrows it and never releases it.
class HostChallenge {
 public:
  HostChallenge(const Seed& seed, uint64_t variable_count, const Clauses& clauses);
  // Over clauses kept elsewhere, records included, without a copy: they must outlive this
  // record and stay as they are (a worker's instance, which the plugin only reads).
  struct Borrow {};
  HostChallenge(const Seed& seed, uint64_t variable_count, const ClauseList& clauses, Borrow);
  HostChallenge(const HostChallenge&) = delete;
  HostChallenge& operator=(const HostChallenge&) = delete;

  [[nodiscard]] const kelp_challenge& record() const { return record_; }
  kelp_challenge& record() { return record_; }
  [[nodiscard]] const ClauseList& clauses() const { return *clauses_; }
  [[nodiscard]] uint64_t variable_count() const { return record_.variable_count; }

 private:
  void build(const Seed& seed, uint64_t variable_count);

  ClauseList owned_;
  const ClauseList* clauses_;
  kelp_challenge record_{};
};

// A hyperparameter text record whose buffer comes from __host_alloc (capacity = length), to
// be handed over to the plugin. Capacity 0 (no buffer) for the empty text.
kelp_text make_text(std::string_view json);
// The record that marks absent hyperparameters.
kelp_text absent_text();

// An error object made with the host allocator, as a callback returns it.
kelp_error* make_error(std::string_view message);
// Reads the message of an error object and releases it; null gives "".
std::string take_error(kelp_error* error);

}  // namespace kelp_host
