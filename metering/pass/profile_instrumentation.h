// The profiling form of the metering: on top of the charges, each function records where its
// fuel went. At entry it asks the profile runtime for the node of its call path (the caller's
// node, read from `__kelp_profile_current`, and itself) and makes it current; every charge of
// its own blocks is added to that node's self fuel as well as to the accumulators; every
// weighted block counts its executions; landing pads make the node current again (the
// unwinder skipped the callees' exits) and every way out but `unreachable` puts the caller's
// node back. The weights and constants are the plain metering's, taken before any of this is
// inserted, so both forms charge the same fuel and fold the same signature.
#pragma once

#include <cstdint>

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/IRBuilder.h"

namespace llvm {
class BasicBlock;
class Function;
class GlobalVariable;
class Instruction;
class Module;
class StructType;
class Value;
}  // namespace llvm

namespace kelp_metering {

// What the inserted profiling code refers to, declared once per module.
struct ProfileRuntime {
  llvm::GlobalVariable* current;  // the thread's current node
  llvm::FunctionCallee enter;     // node* (node* caller, const function* self)
  llvm::StructType* block_type;   // {weight, file, line, column}
  llvm::StructType* function_type;
};

// Empty after reporting an error, when the unit declares a profile runtime name otherwise.
bool declare_profile_runtime(llvm::Module& module, ProfileRuntime& runtime);

// A weighted block as the profile describes it.
struct ProfiledBlock {
  llvm::BasicBlock* block;
  llvm::Instruction* prologue;
  uint64_t weight;
};

class FunctionProfile {
 public:
  // Emits the function's record (name, location, its weighted blocks) and inserts the entry
  // and the block counters. `entry_position` is where the entry block's own work starts.
  FunctionProfile(llvm::Function& function, llvm::Instruction* entry_position, llvm::ArrayRef<ProfiledBlock> blocks,
                  const ProfileRuntime& runtime);

  // Adds `fuel` to the node's self fuel; the instruction that adds, so that an addition of 0
  // can be dropped.
  llvm::BinaryOperator* charge(llvm::IRBuilderBase& builder, llvm::Value* fuel) const;

  // Before a return (or its musttail call) or a resume: the caller's node is current again.
  void leave_before(llvm::Instruction* position) const;

 private:
  const ProfileRuntime& runtime_;
  llvm::Value* caller_ = nullptr;
  llvm::Value* node_ = nullptr;
  llvm::Value* self_fuel_ = nullptr;
};

}  // namespace kelp_metering
