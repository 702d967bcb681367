// Registration with the new pass manager: clang runs the pass last in the optimiser
// (-fpass-plugin=), opt by name: -passes=kelp-metering, or kelp-metering<per-block> for the
// form in which every block charges the accumulators itself (as at -O0).
#include "llvm/Config/llvm-config.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"
#include "metering/pass/metering_pass.h"

namespace {

void register_callbacks(llvm::PassBuilder& builder) {
  builder.registerOptimizerLastEPCallback(
      [](llvm::ModulePassManager& passes, llvm::OptimizationLevel) { passes.addPass(kelp_metering::MeteringPass()); });
  builder.registerPipelineParsingCallback(
      [](llvm::StringRef name, llvm::ModulePassManager& passes, llvm::ArrayRef<llvm::PassBuilder::PipelineElement>) {
        if (name == "kelp-metering") {
          passes.addPass(kelp_metering::MeteringPass());
          return true;
        }
        if (name == "kelp-metering<per-block>") {
          passes.addPass(kelp_metering::MeteringPass(/*defer=*/false));
          return true;
        }
        return false;
      });
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK llvm::PassPluginLibraryInfo llvmGetPassPluginInfo() {
  return {LLVM_PLUGIN_API_VERSION, "kelp-metering", LLVM_VERSION_STRING, register_callbacks};
}
