/*
 * Fills the table of C functions a plugin calls through and turns each call back into an update of
 * the object whose address arrives as data.
 */
#include "host/callbacks.h"

#include "host/records.h"

namespace kelp_host {

RecordingCallback::RecordingCallback() {
  ops_.base.invoke = &RecordingCallback::invoke;
  ops_.base.reserved[0] = reinterpret_cast<void*>(KELP_CLAIMS_MARKER(1));  // NOLINT(performance-no-int-to-ptr)
  ops_.unsatisfiable = &RecordingCallback::claim_unsatisfiable;
}

RecordingCallback::RecordingCallback(ReportSink sink) : RecordingCallback() { sink_ = std::move(sink); }

kelp_error* RecordingCallback::invoke(void* data, const kelp_solution* solution) {
  auto* self = static_cast<RecordingCallback*>(data);
  // Counted before the lookup below, so the first report is number 1, as fail_reports() numbers
  // them.
  ++self->reports_;
  // The solution is only valid during this call: copy it (or hand it on).
  if (self->sink_) {
    self->sink_(solution->assignment, solution->length);
  } else {
    self->solutions_.emplace_back(solution->assignment, solution->assignment + solution->length);
  }
  // The report is already stored or handed on here, so a refused one still counts as made.
  if (self->failing_.count(self->reports_) != 0) return make_error("callback refused the solution");
  return nullptr;
}

kelp_error* RecordingCallback::claim_unsatisfiable(void* data) {
  ++static_cast<RecordingCallback*>(data)->claims_;
  return nullptr;
}

}  // namespace kelp_host
