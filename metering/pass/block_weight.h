// The weighting rule: the fuel that one execution of a block charges, fixed at build time.
//
// Every instruction that does work weighs 1; division, remainder and atomic read-modify-writes
// weigh 4; a memory intrinsic weighs 1 plus one per 8 bytes of a constant length (8 plus 1 when
// the length is not constant). What does no work weighs 0: PHIs, branches, returns,
// `unreachable`, `resume`, allocas, no-op casts, constant-offset address arithmetic, and the
// debug and marker intrinsics. A block whose only work is one call followed by its return
// forwards control and weighs 0 as well: the callee charges its own blocks.
#pragma once

#include <cstdint>

namespace llvm {
class BasicBlock;
class Instruction;
}  // namespace llvm

namespace kelp_metering {

uint64_t instruction_weight(const llvm::Instruction& instruction);
uint64_t block_weight(const llvm::BasicBlock& block);

}  // namespace kelp_metering
