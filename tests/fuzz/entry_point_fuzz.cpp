// libFuzzer target for a whole entry_point call. The input decodes to a challenge (variable
// count, seed, clauses with literals anywhere in the 32-bit range), a callback that may
// refuse reports, and an optional hyperparameter text. The plugin is linked in from its own
// copy of the sources, built with a search of a few hundred steps, so one input runs in
// milliseconds.
//
// For every input: the call returns success or the error value; reports are at most two,
// each of variable_count values, the first all false; every host block is released with the
// size and alignment it was taken with; the current memory count moves by exactly the
// host-made blocks the plugin released and the error value it returned.
//
// Variable counts from 2^31 to 2^63 - 1 are left out: the plugin asks the host for that
// many bytes, and a host that grants them (this one would try) pays in real memory. The
// hostile-challenge test covers them with a host that refuses.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_allocator.h"
#include "host/records.h"
#include "metering/runtime/globals.h"

namespace {

constexpr const char* kPanic = "Panic occurred calling solve_challenge";
constexpr int64_t kErrorValueBytes = 24 + 38;  // record + "Panic occurred calling solve_challenge"
constexpr const char* kRefusal = "refused";
constexpr int64_t kRefusalBytes = 24 + 7;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "entry_point_fuzz: %s\n", what);
    std::abort();
  }
}

struct Reports {
  uint64_t refuse_mask;  // bit r: answer report r + 1 with an error
  uint64_t count = 0;
  uint64_t refused = 0;
  uint64_t variable_count;
  bool well_formed = true;
};

kelp_error* record_report(void* data, const kelp_solution* solution) {
  auto* reports = static_cast<Reports*>(data);
  if (solution->length != reports->variable_count) reports->well_formed = false;
  for (uint64_t i = 0; i < solution->length; ++i) {
    uint8_t value = solution->assignment[i];
    if (value > 1 || (reports->count == 0 && value != 0)) reports->well_formed = false;
  }
  uint64_t number = reports->count++;
  if (number < 64 && (reports->refuse_mask >> number & 1) != 0) {
    ++reports->refused;
    return kelp_host::make_error(kRefusal);
  }
  return nullptr;
}

uint64_t decode_variable_count(FuzzedDataProvider& input) {
  static constexpr uint64_t kHuge[] = {uint64_t{1} << 63, (uint64_t{1} << 63) + 1,
                                       (uint64_t{1} << 63) + (uint64_t{1} << 32) + 5, UINT64_MAX - 1, UINT64_MAX};
  uint8_t choice = input.ConsumeIntegral<uint8_t>();
  if (choice >= 240) return kHuge[choice % std::size(kHuge)];
  return choice % 41;
}

int32_t decode_literal(FuzzedDataProvider& input, uint64_t variable_count) {
  auto n = static_cast<int32_t>(variable_count > 40 ? 40 : variable_count);
  uint8_t choice = input.ConsumeIntegral<uint8_t>();
  switch (choice) {
    case 250:
      return 0;
    case 251:
      return INT32_MIN;
    case 252:
      return INT32_MAX;
    case 253:
      return -INT32_MAX;
    case 254:
      return static_cast<int32_t>(variable_count + 1);
    case 255:
      return -static_cast<int32_t>(variable_count + 1);
    default:
      return input.ConsumeIntegralInRange<int32_t>(-n - 1, n + 1);
  }
}

}  // namespace

// The plugin's export, linked in, is declared by kelp/plugin_abi.h.

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  kelp_host::set_strict(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  uint64_t variable_count = decode_variable_count(input);
  kelp_host::Seed seed{};
  for (uint64_t i = 0; i < 8; ++i) seed[i] = input.ConsumeIntegral<uint8_t>();
  kelp_host::Clauses clauses(input.ConsumeIntegralInRange<uint64_t>(0, 24));
  for (auto& clause : clauses) {
    clause.resize(input.ConsumeIntegralInRange<uint64_t>(0, 5));
    for (int32_t& literal : clause) literal = decode_literal(input, variable_count);
  }
  Reports reports{input.ConsumeIntegral<uint8_t>(), 0, 0, variable_count};
  kelp_text text = kelp_host::absent_text();
  switch (input.ConsumeIntegralInRange<uint8_t>(0, 3)) {
    case 0:
      break;
    case 1:
      text = kelp_text{0, nullptr, 0};
      break;
    default: {
      // A buffer that may be larger than its text: the plugin releases it with its capacity.
      uint64_t slack = input.ConsumeIntegralInRange<uint64_t>(0, 7);
      std::string json = input.ConsumeRemainingBytesAsString();
      text = kelp_host::make_text(json + std::string(slack, '\0'));
      text.length = json.size();
      break;
    }
  }
  const int64_t text_capacity = text.capacity == KELP_TEXT_ABSENT ? 0 : static_cast<int64_t>(text.capacity);

  kelp_host::HostChallenge challenge(seed, variable_count, clauses);
  kelp_callback_ops ops{};
  ops.invoke = &record_report;
  int64_t current = __curr_memory_usage;
  uint64_t total = __total_memory_usage;
  int64_t peak = __max_memory_usage;
  kelp_error* error = entry_point(&challenge.record(), &reports, &ops, &text);
  int64_t change = __curr_memory_usage - current;
  std::string message = kelp_host::take_error(error);

  check(error == nullptr || message == kPanic, "an error other than the plugin's error value");
  check(reports.count <= 2, "more than two reports");
  check(reports.well_formed,
        "a report of the wrong length, with a value other than 0 or 1, or a first one not all false");
  check(error != nullptr || reports.count >= 1, "success without the first report");
  check(change == (error != nullptr ? kErrorValueBytes : 0) - text_capacity -
                      kRefusalBytes * static_cast<int64_t>(reports.refused),
        "the current memory count moved by other than the host's blocks and the error value");
  check(__total_memory_usage >= total && __max_memory_usage >= peak, "the total or peak count went down");
  check(kelp_host::live_blocks().empty(), "a block is still live after the call");
  check(kelp_host::take_violations().empty(), "a release or resize did not match a live block");
  return 0;
}
