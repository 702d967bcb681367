// How the pass inserts its code: every inserted instruction is marked `!nosanitize` (the
// sanitizers run after the pass and would otherwise check every charge of the thread's own
// accumulators), and accumulators are updated by plain read-modify-writes.
#pragma once

#include <cstdint>

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"

namespace kelp_metering {

class NoSanitizeInserter : public llvm::IRBuilderDefaultInserter {
 public:
  void InsertHelper(llvm::Instruction* instruction, const llvm::Twine& name, llvm::BasicBlock* block,
                    llvm::BasicBlock::iterator position) const override {
    llvm::IRBuilderDefaultInserter::InsertHelper(instruction, name, block, position);
    instruction->setMetadata("nosanitize", llvm::MDNode::get(instruction->getContext(), {}));
  }
};

using MeteringBuilder = llvm::IRBuilder<llvm::ConstantFolder, NoSanitizeInserter>;

// A plain read-modify-write of a 64-bit word: `*target = *target operation operand`.
inline llvm::BinaryOperator* update(llvm::IRBuilderBase& builder, llvm::Value* target,
                                    llvm::Instruction::BinaryOps operation, llvm::Value* operand) {
  llvm::Type* word = builder.getInt64Ty();
  const llvm::Align alignment(sizeof(uint64_t));
  llvm::LoadInst* old_value = builder.CreateAlignedLoad(word, target, alignment);
  auto* new_value = llvm::cast<llvm::BinaryOperator>(builder.CreateBinOp(operation, old_value, operand));
  builder.CreateAlignedStore(new_value, target, alignment);
  return new_value;
}

}  // namespace kelp_metering
