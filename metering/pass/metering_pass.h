// The metering pass: in every function of the module, each block of nonzero weight charges
// its weight and folds its constant into the thread's accumulators, and every return commits
// them (`__commit_tls`). Runs last in the optimiser, so weights are counted on the final IR and
// no later inlining moves metered code between functions.
#pragma once

#include "llvm/IR/PassManager.h"

namespace kelp_metering {

class MeteringPass : public llvm::PassInfoMixin<MeteringPass> {
 public:
  // `cleanup`: afterwards, keep the accumulators in registers where no call intervenes
  // (LICM, GVN, DSE over the metered functions; the totals do not change).
  explicit MeteringPass(bool cleanup = true) : cleanup_(cleanup) {}

  llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);

  // Also at -O0, where every function is optnone.
  static bool isRequired() { return true; }

 private:
  bool cleanup_;
};

}  // namespace kelp_metering
