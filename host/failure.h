// The kinds of failure a host command can end in. The library throws them where it knows which
// one it is; the command line alone turns them into exit statuses (2, 1, 1).
#pragma once

#include <stdexcept>
#include <string>

namespace kelp_host {

// Bad input: an option, a file or a plugin that cannot serve; one line says which.
class BadInput : public std::runtime_error {
 public:
  explicit BadInput(const std::string& message) : std::runtime_error(message) {}
};

// The work was carried out and its answer is no: a run not solved, an assignment that does not
// satisfy, a call that left nothing to read.
class NotSolved : public std::runtime_error {
 public:
  explicit NotSolved(const std::string& message) : std::runtime_error(message) {}
};

// The system failed under the work: a fork, a pipe, a write, a full disk.
class SystemFailure : public std::runtime_error {
 public:
  explicit SystemFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelp_host
