#include "metering/pass/metering_pass.h"

#include <optional>
#include <tuple>

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/CFG.h"
#include "llvm/Analysis/GlobalsModRef.h"
#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/Regex.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/PromoteMemToReg.h"
#include "metering/pass/block_constant.h"
#include "metering/pass/block_weight.h"
#include "metering/pass/inserted_code.h"
#include "metering/pass/profile_instrumentation.h"

namespace kelp_metering {

namespace {

constexpr const char* kFuelName = "__thread_local_fuel_used";
constexpr const char* kSignatureName = "__thread_local_runtime_signature";
constexpr const char* kCommitName = "__commit_tls";
constexpr const char* kCheckName = "__check_fuel";

// What the inserted code refers to: the runtime's accumulators and commit.
struct Runtime {
  llvm::GlobalVariable* fuel;
  llvm::GlobalVariable* signature;
  llvm::FunctionCallee commit;
};

// Initial-exec: one thread-pointer-relative access, no call to __tls_get_addr. Hidden and
// dso_local: the runtime is linked into the same shared object.
llvm::GlobalVariable* declare_accumulator(llvm::Module& module, const char* name) {
  llvm::Type* word = llvm::Type::getInt64Ty(module.getContext());
  llvm::GlobalVariable* accumulator = module.getNamedGlobal(name);
  if (accumulator != nullptr && accumulator->getValueType() != word) {
    module.getContext().emitError(llvm::Twine(name) +
                                  " is declared in this unit with a type other than a 64-bit integer");
    return nullptr;
  }
  if (accumulator == nullptr) {
    accumulator = new llvm::GlobalVariable(module, word, false, llvm::GlobalValue::ExternalLinkage, nullptr, name,
                                           nullptr, llvm::GlobalValue::InitialExecTLSModel);
  }
  accumulator->setThreadLocalMode(llvm::GlobalValue::InitialExecTLSModel);
  accumulator->setAlignment(llvm::Align(sizeof(uint64_t)));
  accumulator->setVisibility(llvm::GlobalValue::HiddenVisibility);
  accumulator->setDSOLocal(true);
  return accumulator;
}

// Empty, after reporting an error, when the unit declares one of the runtime's names with
// another type.
std::optional<Runtime> declare_runtime(llvm::Module& module) {
  llvm::LLVMContext& context = module.getContext();
  llvm::FunctionCallee commit = module.getOrInsertFunction(kCommitName, llvm::Type::getVoidTy(context));
  auto* commit_function = llvm::dyn_cast<llvm::Function>(commit.getCallee());
  if (commit_function == nullptr) {
    context.emitError(llvm::Twine(kCommitName) + " is declared in this unit with a type other than void()");
    return std::nullopt;
  }
  // A direct call, never through the PLT. It does not unwind; it may end the process, so it
  // is not `willreturn`.
  commit_function->setVisibility(llvm::GlobalValue::HiddenVisibility);
  commit_function->setDSOLocal(true);
  commit_function->setDoesNotThrow();
  llvm::GlobalVariable* fuel = declare_accumulator(module, kFuelName);
  llvm::GlobalVariable* signature = declare_accumulator(module, kSignatureName);
  if (fuel == nullptr || signature == nullptr) return std::nullopt;
  return Runtime{fuel, signature, commit};
}

// Start-up and shutdown code is not metered: it runs outside any call of the host's.
llvm::SmallPtrSet<const llvm::Function*, 8> startup_functions(const llvm::Module& module) {
  llvm::SmallPtrSet<const llvm::Function*, 8> found;
  for (const char* list_name : {"llvm.global_ctors", "llvm.global_dtors"}) {
    const llvm::GlobalVariable* list = module.getNamedGlobal(list_name);
    if (list == nullptr || !list->hasInitializer()) continue;
    const auto* entries = llvm::dyn_cast<llvm::ConstantArray>(list->getInitializer());
    if (entries == nullptr) continue;
    for (const llvm::Use& entry : entries->operands()) {
      const auto* fields = llvm::dyn_cast<llvm::ConstantStruct>(entry.get());
      if (fields == nullptr || fields->getNumOperands() < 2) continue;
      if (const auto* function = llvm::dyn_cast<llvm::Function>(fields->getOperand(1)->stripPointerCasts())) {
        found.insert(function);
      }
    }
  }
  return found;
}

// The runtime's own functions are compiled without the pass: metered, each would call the
// commit from inside the commit. A unit that defines one gets an error, not an exemption, so
// that no function escapes the metering by its name.
bool defines_runtime_function(llvm::Module& module) {
  for (const char* name : {kCommitName, kCheckName}) {
    const llvm::Function* function = module.getFunction(name);
    if (function != nullptr && !function->isDeclaration()) {
      module.getContext().emitError(llvm::Twine(name) +
                                    " is defined in this unit: the metering runtime is compiled without the pass");
      return true;
    }
  }
  return false;
}

// A naked function is its inline assembly alone: a charge in front of it would clobber the
// registers that the assembly reads its arguments from.
bool is_metered(const llvm::Function& function, const llvm::SmallPtrSetImpl<const llvm::Function*>& startup) {
  return !function.isDeclaration() && !startup.contains(&function) && !function.hasFnAttribute(llvm::Attribute::Naked);
}

// Memory effects inferred before the metering no longer hold once a function writes the
// accumulators (and may end the process in its commit); left in place, they let a later
// pass hoist, merge or drop a call together with its callee's charges.
constexpr llvm::Attribute::AttrKind kMemoryEffects[] = {llvm::Attribute::ReadNone,
                                                        llvm::Attribute::ReadOnly,
                                                        llvm::Attribute::WriteOnly,
                                                        llvm::Attribute::ArgMemOnly,
                                                        llvm::Attribute::InaccessibleMemOnly,
                                                        llvm::Attribute::InaccessibleMemOrArgMemOnly,
                                                        llvm::Attribute::Speculatable,
                                                        llvm::Attribute::WillReturn};

llvm::AttributeList without_memory_effects(llvm::AttributeList attributes, llvm::LLVMContext& context) {
  for (llvm::Attribute::AttrKind kind : kMemoryEffects) {
    if (attributes.hasFnAttr(kind)) attributes = attributes.removeFnAttribute(context, kind);
  }
  return attributes;
}

void strip_memory_effects(llvm::Module& module) {
  llvm::LLVMContext& context = module.getContext();
  for (llvm::Function& function : module) {
    if (function.isIntrinsic()) continue;
    function.setAttributes(without_memory_effects(function.getAttributes(), context));
    for (llvm::BasicBlock& block : function) {
      for (llvm::Instruction& instruction : block) {
        auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
        if (call != nullptr && !llvm::isa<llvm::IntrinsicInst>(call)) {
          call->setAttributes(without_memory_effects(call->getAttributes(), context));
        }
      }
    }
  }
}

// The block's own work comes after its PHIs and landing pad, and in the entry block after
// the static allocas. Null for a block that holds no code of its own (a catchswitch).
llvm::Instruction* prologue_position(llvm::BasicBlock& block) {
  llvm::BasicBlock::iterator position = block.getFirstInsertionPt();
  if (block.isEntryBlock()) {
    while (position != block.end() && llvm::isa<llvm::AllocaInst>(*position) &&
           llvm::cast<llvm::AllocaInst>(*position).isStaticAlloca()) {
      ++position;
    }
  }
  return position == block.end() ? nullptr : &*position;
}

// Immediately before the return; before a `musttail` call, which must stay next to its return.
llvm::Instruction* commit_position(llvm::ReturnInst& ret) {
  llvm::Instruction* position = &ret;
  llvm::Instruction* previous = ret.getPrevNode();
  if (previous != nullptr && llvm::isa<llvm::BitCastInst>(previous)) previous = previous->getPrevNode();
  if (auto* call = llvm::dyn_cast_or_null<llvm::CallInst>(previous); call != nullptr && call->isMustTailCall()) {
    position = call;
  }
  return position;
}

// Where control may leave the function's own code: a call (which may commit, or unwind) and
// every way out. Intrinsics never reach a commit.
bool leaves_own_code(const llvm::Instruction& instruction) {
  if (const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction)) return !llvm::isa<llvm::IntrinsicInst>(call);
  return llvm::isa<llvm::ReturnInst>(instruction) || llvm::isa<llvm::ResumeInst>(instruction) ||
         llvm::isa<llvm::UnreachableInst>(instruction);
}

bool has_funclets(const llvm::Function& function) {
  for (const llvm::BasicBlock& block : function) {
    if (block.isEHPad() && !block.isLandingPad()) return true;
  }
  return false;
}

// The metered function's blocks, with what the insertion needs, taken before anything is
// inserted (so that the inserted code is neither weighed nor split).
struct BlockPlan {
  llvm::Instruction* prologue;  // null: no code of its own
  uint64_t weight;
  uint64_t constant;
};

// Optimised code charges two local totals instead of the thread's accumulators; the totals
// become registers, and are added to the accumulators (then reset) only before the calls and
// ways out of the function. The accumulators then hold, at every call and every commit, what
// per-block charging would have put there: the totals do not change, only the instructions.
class DeferredCharges {
 public:
  DeferredCharges(llvm::Function& function, llvm::Instruction* entry_position, const Runtime& runtime)
      : runtime_(runtime) {
    MeteringBuilder at_start(&function.getEntryBlock().front());
    fuel_ = at_start.CreateAlloca(at_start.getInt64Ty(), nullptr, "kelp.fuel");
    signature_ = at_start.CreateAlloca(at_start.getInt64Ty(), nullptr, "kelp.signature");
    MeteringBuilder at_entry(entry_position);
    at_entry.CreateStore(at_entry.getInt64(0), fuel_);
    at_entry.CreateStore(at_entry.getInt64(0), signature_);
  }

  void charge(llvm::IRBuilderBase& builder, uint64_t weight, uint64_t constant) {
    charges_.push_back(update(builder, fuel_, llvm::Instruction::Add, builder.getInt64(weight)));
    charges_.push_back(update(builder, signature_, llvm::Instruction::Xor, builder.getInt64(constant)));
  }

  // The fuel charged on the thread and not yet committed, as it stands at `builder`.
  llvm::Value* pending_fuel(llvm::IRBuilderBase& builder) const {
    llvm::Value* local = builder.CreateAlignedLoad(builder.getInt64Ty(), fuel_, llvm::Align(sizeof(uint64_t)));
    llvm::Value* thread = builder.CreateAlignedLoad(builder.getInt64Ty(), runtime_.fuel, llvm::Align(sizeof(uint64_t)));
    return builder.CreateAdd(thread, local);
  }

  // `profile`, when given, is charged the pending fuel as well.
  void flush_before(llvm::Instruction* position, const FunctionProfile* profile) {
    MeteringBuilder builder(position);
    for (auto [local, accumulator, operation] : {std::tuple{fuel_, runtime_.fuel, llvm::Instruction::Add},
                                                 std::tuple{signature_, runtime_.signature, llvm::Instruction::Xor}}) {
      llvm::Value* pending = builder.CreateAlignedLoad(builder.getInt64Ty(), local, llvm::Align(sizeof(uint64_t)));
      flushes_.push_back(update(builder, accumulator, operation, pending));
      if (profile != nullptr && local == fuel_) flushes_.push_back(profile->charge(builder, pending));
      builder.CreateStore(builder.getInt64(0), local);
    }
  }

  // The totals become SSA values; a flush of a total that is 0 on every path disappears.
  void finish(llvm::Function& function) {
    llvm::DominatorTree dominators(function);
    llvm::PromoteMemToReg({fuel_, signature_}, dominators);
    // Straight-line charges fold into one constant per stretch.
    const llvm::SimplifyQuery query(function.getParent()->getDataLayout());
    for (llvm::BinaryOperator* charge : charges_) {
      llvm::Value* folded = llvm::SimplifyInstruction(charge, query);
      if (folded == nullptr) continue;
      charge->replaceAllUsesWith(folded);
      charge->eraseFromParent();
    }
    for (llvm::BinaryOperator* flush : flushes_) {
      const auto* pending = llvm::dyn_cast<llvm::ConstantInt>(flush->getOperand(1));
      if (pending == nullptr || !pending->isZero()) continue;
      auto* old_value = llvm::cast<llvm::Instruction>(flush->getOperand(0));
      llvm::cast<llvm::Instruction>(*flush->user_begin())->eraseFromParent();  // the store
      flush->eraseFromParent();
      old_value->eraseFromParent();
    }
  }

 private:
  const Runtime& runtime_;
  llvm::AllocaInst* fuel_;
  llvm::AllocaInst* signature_;
  llvm::SmallVector<llvm::BinaryOperator*, 32> charges_;
  llvm::SmallVector<llvm::BinaryOperator*, 16> flushes_;
};

// Where every cycle of the function passes at least once: the targets of the edges that a
// depth-first walk finds going back (irreducible cycles included).
llvm::SmallPtrSet<const llvm::BasicBlock*, 8> loop_entries(const llvm::Function& function) {
  llvm::SmallVector<std::pair<const llvm::BasicBlock*, const llvm::BasicBlock*>, 8> back_edges;
  llvm::FindFunctionBackedges(function, back_edges);
  llvm::SmallPtrSet<const llvm::BasicBlock*, 8> entries;
  for (const auto& edge : back_edges) entries.insert(edge.second);
  return entries;
}

// At `position`, in a loop's entry: when the pending fuel has reached the threshold, commit.
// The commit is returned, to be flushed before like every other way out of the own code.
llvm::CallInst* insert_loop_check(llvm::Instruction* position, const Runtime& runtime,
                                  const std::optional<DeferredCharges>& deferred) {
  MeteringBuilder builder(position);
  llvm::Value* pending =
      deferred ? deferred->pending_fuel(builder)
               : builder.CreateAlignedLoad(builder.getInt64Ty(), runtime.fuel, llvm::Align(sizeof(uint64_t)));
  llvm::Value* due = builder.CreateICmpUGE(pending, builder.getInt64(MeteringPass::kLoopCheckFuel));
  llvm::Instruction* then_end = llvm::SplitBlockAndInsertIfThen(due, position, /*Unreachable=*/false);
  then_end->setMetadata("nosanitize", llvm::MDNode::get(position->getContext(), {}));
  llvm::cast<llvm::BranchInst>(then_end->getParent()->getSinglePredecessor()->getTerminator())
      ->setMetadata("nosanitize", llvm::MDNode::get(position->getContext(), {}));
  MeteringBuilder at_commit(then_end);
  return at_commit.CreateCall(runtime.commit);
}

// `profile_runtime`, when given: the profiling form (see profile_instrumentation.h).
void meter_function(llvm::Function& function, const Runtime& runtime, bool defer, const ProfileRuntime* profile_runtime,
                    bool bounded_loops) {
  llvm::StringRef name = function.getName();
  llvm::SmallVector<BlockPlan, 16> plan;
  llvm::SmallVector<llvm::Instruction*, 16> exits;  // calls and ways out, in order
  llvm::SmallVector<llvm::ReturnInst*, 4> returns;
  llvm::SmallVector<llvm::ResumeInst*, 2> resumes;
  llvm::SmallVector<ProfiledBlock, 16> weighted;
  uint64_t ordinal = 0;
  for (llvm::BasicBlock& block : function) {
    plan.push_back({prologue_position(block), block_weight(block), block_constant(name, ordinal++)});
    if (plan.back().weight != 0 && plan.back().prologue != nullptr) {
      weighted.push_back({&block, plan.back().prologue, plan.back().weight});
    }
    for (llvm::Instruction& instruction : block) {
      if (leaves_own_code(instruction)) exits.push_back(&instruction);
    }
    if (auto* ret = llvm::dyn_cast<llvm::ReturnInst>(block.getTerminator())) returns.push_back(ret);
    if (auto* resume = llvm::dyn_cast<llvm::ResumeInst>(block.getTerminator())) resumes.push_back(resume);
  }

  llvm::SmallVector<llvm::Instruction*, 4> loop_checks;  // where each loop entry's own work starts
  if (bounded_loops) {
    const llvm::SmallPtrSet<const llvm::BasicBlock*, 8> entries = loop_entries(function);
    for (uint64_t index = 0; index < plan.size(); ++index) {
      const llvm::BasicBlock* block = plan[index].prologue == nullptr ? nullptr : plan[index].prologue->getParent();
      if (block != nullptr && entries.contains(block)) loop_checks.push_back(plan[index].prologue);
    }
  }

  std::optional<FunctionProfile> profile;
  if (profile_runtime != nullptr && plan.front().prologue != nullptr) {
    profile.emplace(function, plan.front().prologue, weighted, *profile_runtime);
  }
  std::optional<DeferredCharges> deferred;
  if (defer && !has_funclets(function) && plan.front().prologue != nullptr) {
    deferred.emplace(function, plan.front().prologue, runtime);
  }
  for (const BlockPlan& block : plan) {
    if (block.weight == 0 || block.prologue == nullptr) continue;
    MeteringBuilder builder(block.prologue);
    if (deferred) {
      deferred->charge(builder, block.weight, block.constant);
    } else {
      update(builder, runtime.fuel, llvm::Instruction::Add, builder.getInt64(block.weight));
      update(builder, runtime.signature, llvm::Instruction::Xor, builder.getInt64(block.constant));
      if (profile) profile->charge(builder, builder.getInt64(block.weight));
    }
  }
  for (llvm::ReturnInst* ret : returns) {
    MeteringBuilder builder(commit_position(*ret));
    builder.SetCurrentDebugLocation(ret->getDebugLoc());
    llvm::CallInst* commit = builder.CreateCall(runtime.commit);
    exits.push_back(commit);
    if (profile) profile->leave_before(commit);
  }
  if (profile) {
    for (llvm::ResumeInst* resume : resumes) profile->leave_before(resume);
  }
  // After every other insertion, as the check splits its block.
  for (llvm::Instruction* position : loop_checks) exits.push_back(insert_loop_check(position, runtime, deferred));
  if (deferred) {
    for (llvm::Instruction* point : exits) deferred->flush_before(point, profile ? &*profile : nullptr);
    deferred->finish(function);
  }
}

// The failure site: a throw, or a failed check of the standard library (std::__throw_*),
// names the author's line, not the runtime's. Before each such call the site is stored in the
// thread's __kelp_failure_site ({file, line, column}, the layout of the toolkit's
// SourceLocation), which the plugin's throw helpers and its failure guard read. The site is
// the innermost inlined frame in a file of the plugin's own (a path relative to its tree, as
// the prefix map leaves it; the standard library's headers keep absolute paths). The store is
// inserted after the weighing: it charges nothing.
constexpr const char* kFailureSiteName = "__kelp_failure_site";

bool raises_failure(const llvm::Function* callee) {
  static const llvm::Regex kThrowing("^(__cxa_throw|__cxa_rethrow|_ZSt[0-9]+__throw_[a-z_]+.*)$");
  return callee != nullptr && kThrowing.match(callee->getName());
}

const llvm::DILocation* own_frame(const llvm::DILocation* location) {
  for (const llvm::DILocation* at = location; at != nullptr; at = at->getInlinedAt()) {
    if (!at->getFilename().empty() && !llvm::sys::path::is_absolute(at->getFilename())) return at;
  }
  return nullptr;
}

void record_failure_sites(llvm::Function& function, llvm::GlobalVariable*& site_variable) {
  llvm::Module& module = *function.getParent();
  llvm::LLVMContext& context = module.getContext();
  for (llvm::BasicBlock& block : function) {
    for (llvm::Instruction& instruction : block) {
      auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
      if (call == nullptr || !raises_failure(call->getCalledFunction())) continue;
      const llvm::DILocation* frame = own_frame(call->getDebugLoc().get());
      if (frame == nullptr) continue;
      llvm::Type* text = llvm::Type::getInt8PtrTy(context);
      llvm::Type* half = llvm::Type::getInt32Ty(context);
      auto* site_type = llvm::StructType::get(context, {text, half, half});
      if (site_variable == nullptr) {
        site_variable = module.getNamedGlobal(kFailureSiteName);
        if (site_variable == nullptr) {
          // One definition per unit, merged by the linker (the runtime's is weak alike).
          site_variable = new llvm::GlobalVariable(
              module, llvm::PointerType::getUnqual(site_type), false, llvm::GlobalValue::LinkOnceODRLinkage,
              llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(site_type)), kFailureSiteName, nullptr,
              llvm::GlobalValue::InitialExecTLSModel);
          site_variable->setVisibility(llvm::GlobalValue::HiddenVisibility);
        }
      }
      llvm::SmallString<128> file(frame->getFilename());
      llvm::sys::path::remove_dots(file, /*remove_dot_dot=*/true);
      llvm::Constant* name = llvm::ConstantDataArray::getString(context, file);
      auto* name_global = new llvm::GlobalVariable(module, name->getType(), true, llvm::GlobalValue::PrivateLinkage,
                                                   name, "kelp.failure.file");
      name_global->setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Global);
      llvm::Constant* site =
          llvm::ConstantStruct::get(site_type, {llvm::ConstantExpr::getPointerCast(name_global, text),
                                                llvm::ConstantInt::get(half, frame->getLine()),
                                                llvm::ConstantInt::get(half, frame->getColumn())});
      auto* site_global = new llvm::GlobalVariable(module, site_type, true, llvm::GlobalValue::PrivateLinkage, site,
                                                   "kelp.failure.site");
      MeteringBuilder builder(call);
      builder.CreateAlignedStore(builder.CreatePointerCast(site_global, site_variable->getValueType()), site_variable,
                                 llvm::Align(sizeof(void*)));
    }
  }
}

// The profiling form also says where each block of memory was requested: before each call of
// an allocator entry point, the site (the innermost inlined frame in the author's own code,
// past the toolkit's headers; else the toolkit's frame) is stored in the thread's
// __kelp_allocation_site ({file, line, column, function}), which the host reads from its
// allocator through the profile runtime, so that a leaked block names its allocation.
constexpr const char* kAllocationSiteName = "__kelp_allocation_site";

bool toolkit_file(llvm::StringRef file) {
  for (const char* folder : {"support/", "metering/", "random/", "challenges/", "kelp-binary/", "include/kelp/",
                             "kelp-algorithms/src/solution_callback.h"}) {
    if (file.startswith(folder)) return true;
  }
  return false;
}

llvm::SmallString<128> tree_path(const llvm::DILocation* frame) {
  llvm::SmallString<128> file(frame->getFilename());
  llvm::sys::path::remove_dots(file, /*remove_dot_dot=*/true);
  return file;
}

llvm::Constant* text_constant(llvm::Module& module, llvm::StringRef text, const char* name) {
  llvm::Constant* bytes = llvm::ConstantDataArray::getString(module.getContext(), text);
  auto* global =
      new llvm::GlobalVariable(module, bytes->getType(), true, llvm::GlobalValue::PrivateLinkage, bytes, name);
  global->setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Global);
  return llvm::ConstantExpr::getPointerCast(global, llvm::Type::getInt8PtrTy(module.getContext()));
}

void record_allocation_sites(llvm::Function& function) {
  llvm::Module& module = *function.getParent();
  llvm::LLVMContext& context = module.getContext();
  llvm::Type* text = llvm::Type::getInt8PtrTy(context);
  llvm::Type* half = llvm::Type::getInt32Ty(context);
  for (llvm::BasicBlock& block : function) {
    for (llvm::Instruction& instruction : block) {
      auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
      const llvm::Function* callee = call != nullptr ? call->getCalledFunction() : nullptr;
      if (callee == nullptr || !(callee->getName() == "__host_alloc" || callee->getName() == "__host_alloc_zeroed" ||
                                 callee->getName() == "__host_realloc")) {
        continue;
      }
      const llvm::DILocation* chosen = nullptr;
      for (const llvm::DILocation* at = call->getDebugLoc().get(); at != nullptr; at = at->getInlinedAt()) {
        if (at->getFilename().empty() || llvm::sys::path::is_absolute(at->getFilename())) continue;
        if (chosen == nullptr) chosen = at;
        if (!toolkit_file(tree_path(at))) {
          chosen = at;
          break;
        }
      }
      llvm::GlobalVariable* site_variable = module.getNamedGlobal(kAllocationSiteName);
      if (site_variable == nullptr) {
        site_variable = new llvm::GlobalVariable(module, text, false, llvm::GlobalValue::ExternalLinkage, nullptr,
                                                 kAllocationSiteName, nullptr, llvm::GlobalValue::InitialExecTLSModel);
        site_variable->setVisibility(llvm::GlobalValue::HiddenVisibility);
        site_variable->setDSOLocal(true);
      }
      llvm::Constant* site = llvm::ConstantPointerNull::get(llvm::Type::getInt8PtrTy(context));
      if (chosen != nullptr) {
        const llvm::DISubprogram* subprogram = chosen->getScope()->getSubprogram();
        auto* site_type = llvm::StructType::get(context, {text, half, half, text});
        llvm::Constant* fields = llvm::ConstantStruct::get(
            site_type,
            {text_constant(module, tree_path(chosen), "kelp.allocation.file"),
             llvm::ConstantInt::get(half, chosen->getLine()), llvm::ConstantInt::get(half, chosen->getColumn()),
             text_constant(module, subprogram != nullptr ? subprogram->getName() : "", "kelp.allocation.function")});
        auto* global = new llvm::GlobalVariable(module, site_type, true, llvm::GlobalValue::PrivateLinkage, fields,
                                                "kelp.allocation.site");
        site = llvm::ConstantExpr::getPointerCast(global, text);
      }
      MeteringBuilder builder(call);
      builder.CreateAlignedStore(llvm::ConstantExpr::getPointerCast(site, site_variable->getValueType()), site_variable,
                                 llvm::Align(sizeof(void*)));
    }
  }
}

}  // namespace

llvm::PreservedAnalyses MeteringPass::run(llvm::Module& module, llvm::ModuleAnalysisManager& /*analyses*/) {
  if (defines_runtime_function(module)) return llvm::PreservedAnalyses::all();
  std::optional<Runtime> declared = declare_runtime(module);
  if (!declared) return llvm::PreservedAnalyses::all();
  const Runtime& runtime = *declared;
  ProfileRuntime profile_runtime;
  if (profile_ && !declare_profile_runtime(module, profile_runtime)) return llvm::PreservedAnalyses::all();
  llvm::SmallPtrSet<const llvm::Function*, 8> startup = startup_functions(module);
  for (llvm::Function& function : module) {
    if (!is_metered(function, startup)) continue;
    // At -O0 (optnone) every block charges the accumulators itself.
    meter_function(function, runtime, defer_ && !function.hasOptNone(), profile_ ? &profile_runtime : nullptr,
                   bounded_loops_);
  }
  llvm::GlobalVariable* site_variable = nullptr;
  for (llvm::Function& function : module) {
    if (!is_metered(function, startup)) continue;
    record_failure_sites(function, site_variable);
    if (profile_) record_allocation_sites(function);
  }
  strip_memory_effects(module);

  // Every function changed. GlobalsAA survives a plain "none preserved" and would keep
  // claiming that metered callees write no memory: abandon it explicitly.
  llvm::PreservedAnalyses preserved = llvm::PreservedAnalyses::none();
  preserved.abandon<llvm::GlobalsAA>();
  return preserved;
}

}  // namespace kelp_metering
