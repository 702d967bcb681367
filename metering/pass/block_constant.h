// The 64-bit constant that a metered block folds into the runtime signature.
#pragma once

#include <cstdint>

#include "llvm/ADT/StringRef.h"

namespace kelp_metering {

// A hash of the function's mangled name and the block's ordinal within it: the same in every
// clean build of the same source, different for different blocks as a rule, never 0 (a zero
// constant would leave no trace in the signature).
uint64_t block_constant(llvm::StringRef function_name, uint64_t block_ordinal);

}  // namespace kelp_metering
