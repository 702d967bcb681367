// The metering pass: in every function of the module but start-up code and naked functions,
// each block of nonzero weight charges its weight and folds its constant into the thread's
// accumulators, and every return commits them (`__commit_tls`). Runs last in the optimiser, so
// weights are counted on the final IR and no later inlining moves metered code between functions.
#pragma once

#include <cstdint>

#include "llvm/IR/PassManager.h"

namespace kelp_metering {

class MeteringPass : public llvm::PassInfoMixin<MeteringPass> {
 public:
  // `defer`: in optimised functions, blocks charge local totals that are added to the
  // accumulators only before calls and ways out (same totals at every call and commit).
  // Otherwise, and at -O0, every block charges the accumulators itself.
  // `profile`: the profiling form, which also records per call path and block where the fuel
  // goes (profile_instrumentation.h); the charges stay exactly those of the plain form.
  // `bounded_loops`: every loop also checks the budget on its way round (at each target of a
  // back edge): when the thread's pending fuel has reached kLoopCheckFuel it commits, so that
  // a loop without calls or returns still runs out of fuel. The same charges in the same
  // blocks: only where an exhausted run stops changes.
  explicit MeteringPass(bool defer = true, bool profile = false, bool bounded_loops = false)
      : defer_(defer), profile_(profile), bounded_loops_(bounded_loops) {}

  // The pending fuel at which a loop's check commits.
  static constexpr uint64_t kLoopCheckFuel = 1024;

  llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);

  // Also at -O0, where every function is optnone.
  static bool isRequired() { return true; }

 private:
  bool defer_;
  bool profile_;
  bool bounded_loops_;
};

}  // namespace kelp_metering
