/*
 * Computes the fuel charge of a basic block by adding up fixed weights read from its IR
 * instructions. block_weight asks instruction_weight about each one, which hands intrinsics to
 * intrinsic_weight, and consults is_forwarding_call when exactly one instruction had weight. The
 * functions only read the IR and keep no state between calls. meter_function skips a block that
 * weighs 0, so such a block leaves no trace in the signature either.
 */
#include "metering/pass/block_weight.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"

namespace kelp_metering {

namespace {

constexpr uint64_t kExpensive = 4;
constexpr uint64_t kVariableMemoryLength = 8;
constexpr uint64_t kBytesPerUnit = 8;

uint64_t intrinsic_weight(const llvm::IntrinsicInst& intrinsic) {
  if (const auto* memory = llvm::dyn_cast<llvm::MemIntrinsic>(&intrinsic)) {
    const auto* length = llvm::dyn_cast<llvm::ConstantInt>(memory->getLength());
    // A constant that needs more than 32 bits is treated like an unknown length, which bounds the
    // charge: 2^32 bytes weigh 9.
    if (length == nullptr || length->getValue().getActiveBits() > 32) return 1 + kVariableMemoryLength;
    // Rounds up to whole units: 20 bytes give 1 + 27 / 8 = 4, and 0 bytes still give 1.
    return 1 + (length->getZExtValue() + kBytesPerUnit - 1) / kBytesPerUnit;
  }
  switch (intrinsic.getIntrinsicID()) {
    case llvm::Intrinsic::lifetime_start:
    case llvm::Intrinsic::lifetime_end:
    case llvm::Intrinsic::assume:
    case llvm::Intrinsic::experimental_noalias_scope_decl:
    case llvm::Intrinsic::invariant_start:
    case llvm::Intrinsic::invariant_end:
    case llvm::Intrinsic::launder_invariant_group:
    case llvm::Intrinsic::strip_invariant_group:
    case llvm::Intrinsic::sideeffect:
    case llvm::Intrinsic::donothing:
    case llvm::Intrinsic::pseudoprobe:
    case llvm::Intrinsic::var_annotation:
    case llvm::Intrinsic::ptr_annotation:
    case llvm::Intrinsic::annotation:
    case llvm::Intrinsic::codeview_annotation:
    case llvm::Intrinsic::objectsize:
    case llvm::Intrinsic::is_constant:
    case llvm::Intrinsic::expect:
    case llvm::Intrinsic::expect_with_probability:
      return 0;
    default:
      return 1;
  }
}

// A call that hands control on and whose result, if any, is returned as it is (or cast).
bool is_forwarding_call(const llvm::Instruction& instruction) {
  const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
  // An intrinsic has no metered callee to charge in its place, and an invoke is not a CallInst, so
  // both keep their weight.
  if (call == nullptr || llvm::isa<llvm::IntrinsicInst>(call)) return false;
  const llvm::Instruction* next = call->getNextNode();
  const llvm::Value* forwarded = call;
  if (const auto* cast = llvm::dyn_cast_or_null<llvm::BitCastInst>(next);
      cast != nullptr && cast->getOperand(0) == call) {
    forwarded = cast;
    next = cast->getNextNode();
  }
  const auto* ret = llvm::dyn_cast_or_null<llvm::ReturnInst>(next);
  if (ret == nullptr) return false;
  const llvm::Value* returned = ret->getReturnValue();
  // Constants and arguments need no work in this block; the result of some other instruction does
  // not qualify, and the call then keeps its weight.
  return returned == nullptr || returned == forwarded || llvm::isa<llvm::Constant>(returned) ||
         llvm::isa<llvm::Argument>(returned);
}

}  // namespace

uint64_t instruction_weight(const llvm::Instruction& instruction) {
  // Must precede the intrinsic test: these are intrinsics too, and the default there would weigh
  // them 1, so debug info would change the fuel.
  if (llvm::isa<llvm::DbgInfoIntrinsic>(instruction)) return 0;
  if (const auto* intrinsic = llvm::dyn_cast<llvm::IntrinsicInst>(&instruction)) return intrinsic_weight(*intrinsic);
  if (const auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(&instruction))
    return gep->hasAllConstantIndices() ? 0 : 1;
  switch (instruction.getOpcode()) {
    case llvm::Instruction::PHI:
    case llvm::Instruction::Br:
    case llvm::Instruction::Ret:
    case llvm::Instruction::Unreachable:
    case llvm::Instruction::Resume:
    case llvm::Instruction::Alloca:
    case llvm::Instruction::Freeze:
    case llvm::Instruction::BitCast:
    case llvm::Instruction::AddrSpaceCast:
    case llvm::Instruction::PtrToInt:
    case llvm::Instruction::IntToPtr:
    case llvm::Instruction::ExtractValue:
    case llvm::Instruction::InsertValue:
      return 0;
    case llvm::Instruction::UDiv:
    case llvm::Instruction::SDiv:
    case llvm::Instruction::URem:
    case llvm::Instruction::SRem:
    case llvm::Instruction::FDiv:
    case llvm::Instruction::FRem:
    case llvm::Instruction::AtomicRMW:
    case llvm::Instruction::AtomicCmpXchg:
      return kExpensive;
    default:
      return 1;
  }
}

uint64_t block_weight(const llvm::BasicBlock& block) {
  uint64_t weight = 0;
  const llvm::Instruction* only_work = nullptr;
  unsigned working_instructions = 0;
  for (const llvm::Instruction& instruction : block) {
    uint64_t w = instruction_weight(instruction);
    if (w == 0) continue;
    weight += w;
    only_work = &instruction;
    ++working_instructions;
  }
  // only_work holds the last instruction with weight, so it identifies the sole one only when the
  // count is 1. A bitcast between call and return weighs 0 and leaves the count alone; an add
  // before the call makes the block weigh 2.
  if (working_instructions == 1 && is_forwarding_call(*only_work)) return 0;
  return weight;
}

}  // namespace kelp_metering
