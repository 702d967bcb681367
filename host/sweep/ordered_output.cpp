/*
 * Puts lines that finish in any order back into the plan's order. append() writes the line whose
 * place is next_ and holds the others in a map sorted by place.
 */
#include "host/sweep/ordered_output.h"

#include "host/sweep/bench_failure.h"

namespace kelp_host::sweep {

void OrderedOutput::append(uint64_t place, std::string_view line) {
  if (place != next_) {
    waiting_.emplace(place, line);
    return;
  }
  out_ << line;
  ++written_;
  next_ = plan_.next_place(place);
  // With 4 just written and 5 and 7 waiting, in a plan without gaps, 5 goes out and 7 stays until
  // 6 comes.
  for (auto found = waiting_.begin(); found != waiting_.end() && next_ && found->first == *next_;
       found = waiting_.erase(found)) {
    out_ << found->second;
    ++written_;
    next_ = plan_.next_place(*next_);
  }
}

void OrderedOutput::flush() {
  out_.flush();
  // A reader that went away (`| head`) would otherwise leave the sweep running for nobody.
  if (!out_) throw BenchFailure("cannot write the lines to standard output: it was closed");
}

void OrderedOutput::flush_all() {
  for (const auto& [place, line] : waiting_) out_ << line;
  written_ += waiting_.size();
  waiting_.clear();
  out_.flush();
}

}  // namespace kelp_host::sweep
