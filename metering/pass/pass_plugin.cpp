// Registration with the new pass manager: clang runs the pass last in the optimiser
// (-fpass-plugin=), opt by name: -passes=kelp-metering, or kelp-metering<per-block> for the
// form in which every block charges the accumulators itself (as at -O0). The profiling form
// is kelp-metering<profile> (kelp-metering<per-block;profile>) for opt, and for clang the
// option -kelp-metering-profile: -fplugin= loads the pass early enough for -mllvm to see it.
// Budget checks on loop back edges: kelp-metering<bounded-loops> (<per-block;bounded-loops>),
// and for clang -kelp-metering-bounded-loops.
#include "llvm/Config/llvm-config.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"
#include "llvm/Support/CommandLine.h"
#include "metering/pass/metering_pass.h"

namespace {

llvm::cl::opt<bool> profile_option("kelp-metering-profile", llvm::cl::desc("Build the profiling form of the metering"),
                                   llvm::cl::init(false));
llvm::cl::opt<bool> bounded_loops_option("kelp-metering-bounded-loops",
                                         llvm::cl::desc("Also check the budget on loop back edges"),
                                         llvm::cl::init(false));

void register_callbacks(llvm::PassBuilder& builder) {
  builder.registerOptimizerLastEPCallback([](llvm::ModulePassManager& passes, llvm::OptimizationLevel) {
    passes.addPass(kelp_metering::MeteringPass(/*defer=*/true, profile_option, bounded_loops_option));
  });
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
        if (name == "kelp-metering<profile>") {
          passes.addPass(kelp_metering::MeteringPass(/*defer=*/true, /*profile=*/true));
          return true;
        }
        if (name == "kelp-metering<per-block;profile>") {
          passes.addPass(kelp_metering::MeteringPass(/*defer=*/false, /*profile=*/true));
          return true;
        }
        if (name == "kelp-metering<bounded-loops>") {
          passes.addPass(kelp_metering::MeteringPass(/*defer=*/true, /*profile=*/false, /*bounded_loops=*/true));
          return true;
        }
        if (name == "kelp-metering<per-block;bounded-loops>") {
          passes.addPass(kelp_metering::MeteringPass(/*defer=*/false, /*profile=*/false, /*bounded_loops=*/true));
          return true;
        }
        return false;
      });
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK llvm::PassPluginLibraryInfo llvmGetPassPluginInfo() {
  return {LLVM_PLUGIN_API_VERSION, "kelp-metering", LLVM_VERSION_STRING, register_callbacks};
}
