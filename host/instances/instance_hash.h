// An instance's identity by its content, as the Global Benchmark Database computes its
// instance hash of a CNF file, so that kelp's identifiers can be looked up there: an MD5 of
// the clause stream with comment lines and the `p` line skipped, each run of white space
// folded into one space, and a final `0` supplied when the last clause lacks one. Renaming a
// file, or laying its clauses out otherwise, keeps its hash; changing a literal does not.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/instance.h"

namespace kelp_host::instances {

class InstanceHasher {
 public:
  InstanceHasher();
  ~InstanceHasher();
  InstanceHasher(const InstanceHasher&) = delete;
  InstanceHasher& operator=(const InstanceHasher&) = delete;

  // The next bytes of the (decompressed) file, in any pieces.
  void feed(std::string_view bytes);
  // The hash in lower-case hex; the hasher is spent.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of a DIMACS text.
std::string instance_hash(std::string_view dimacs);

// The hash of the DIMACS form of an instance's clauses (one clause a line), for instances that
// come as Challenge JSON or from the generator.
std::string clauses_hash(const Instance& instance);

}  // namespace kelp_host::instances
