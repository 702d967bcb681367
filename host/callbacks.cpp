#include "host/callbacks.h"

#include "host/records.h"

namespace kelp_host {

RecordingCallback::RecordingCallback() { ops_.invoke = &RecordingCallback::invoke; }

kelp_error* RecordingCallback::invoke(void* data, const kelp_solution* solution) {
  auto* self = static_cast<RecordingCallback*>(data);
  // The solution is only valid during this call: copy it.
  self->solutions_.emplace_back(solution->assignment, solution->assignment + solution->length);
  if (self->failing_.count(self->solutions_.size()) != 0) return make_error("callback refused the solution");
  return nullptr;
}

}  // namespace kelp_host
