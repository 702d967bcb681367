#include "metering/pass/metering_pass.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/GlobalsModRef.h"
#include "llvm/Config/llvm-config.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/MDBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/Transforms/Scalar/DeadStoreElimination.h"
#include "llvm/Transforms/Scalar/GVN.h"
#include "llvm/Transforms/Scalar/LICM.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"
#include "metering/pass/block_constant.h"
#include "metering/pass/block_weight.h"

namespace kelp_metering {

namespace {

constexpr const char* kFuelName = "__thread_local_fuel_used";
constexpr const char* kSignatureName = "__thread_local_runtime_signature";
constexpr const char* kCommitName = "__commit_tls";
constexpr const char* kCheckName = "__check_fuel";

// What the inserted code refers to: the runtime's accumulators and commit, and an alias scope
// that tells the optimiser no other access of a metered function touches the accumulators.
struct Runtime {
  llvm::GlobalVariable* fuel;
  llvm::GlobalVariable* signature;
  llvm::FunctionCallee commit;
  llvm::MDNode* accumulator_scope;  // !alias.scope of the accumulator accesses
  llvm::MDNode* others_noalias;     // !noalias of every other memory access
};

// Initial-exec: one thread-pointer-relative access, no call to __tls_get_addr. Hidden and
// dso_local: the runtime is linked into the same shared object.
llvm::GlobalVariable* declare_accumulator(llvm::Module& module, const char* name) {
  llvm::Type* word = llvm::Type::getInt64Ty(module.getContext());
  llvm::GlobalVariable* accumulator = module.getNamedGlobal(name);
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

Runtime declare_runtime(llvm::Module& module) {
  llvm::LLVMContext& context = module.getContext();
  llvm::FunctionCallee commit = module.getOrInsertFunction(kCommitName, llvm::Type::getVoidTy(context));
  auto* commit_function = llvm::cast<llvm::Function>(commit.getCallee());
  // A direct call, never through the PLT. It does not unwind; it may end the process, so it
  // is not `willreturn`.
  commit_function->setVisibility(llvm::GlobalValue::HiddenVisibility);
  commit_function->setDSOLocal(true);
  commit_function->setDoesNotThrow();

  llvm::MDBuilder builder(context);
  llvm::MDNode* domain = builder.createAnonymousAliasScopeDomain("kelp.metering");
  llvm::MDNode* scope = builder.createAnonymousAliasScope(domain, "kelp.accumulators");
  llvm::MDNode* scope_list = llvm::MDNode::get(context, {scope});
  return Runtime{declare_accumulator(module, kFuelName), declare_accumulator(module, kSignatureName), commit,
                 scope_list, scope_list};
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

bool is_metered(const llvm::Function& function, const llvm::SmallPtrSetImpl<const llvm::Function*>& startup) {
  if (function.isDeclaration() || startup.contains(&function)) return false;
  llvm::StringRef name = function.getName();
  return name != kCommitName && name != kCheckName;
}

// Memory effects inferred before the metering no longer hold once a function writes the
// accumulators (and may end the process in its commit); left in place, they let a later
// pass hoist, merge or drop a call together with its callee's charges.
void strip_memory_effects(llvm::AttributeList& attributes, llvm::LLVMContext& context, bool& changed) {
  for (llvm::Attribute::AttrKind kind :
       {llvm::Attribute::ReadNone, llvm::Attribute::ReadOnly, llvm::Attribute::WriteOnly, llvm::Attribute::ArgMemOnly,
        llvm::Attribute::InaccessibleMemOnly, llvm::Attribute::InaccessibleMemOrArgMemOnly,
        llvm::Attribute::Speculatable, llvm::Attribute::WillReturn}) {
    if (attributes.hasFnAttr(kind)) {
      attributes = attributes.removeFnAttribute(context, kind);
      changed = true;
    }
  }
}

void strip_memory_effects(llvm::Module& module) {
  llvm::LLVMContext& context = module.getContext();
  for (llvm::Function& function : module) {
    if (function.isIntrinsic()) continue;
    bool changed = false;
    llvm::AttributeList attributes = function.getAttributes();
    strip_memory_effects(attributes, context, changed);
    if (changed) function.setAttributes(attributes);
    for (llvm::BasicBlock& block : function) {
      for (llvm::Instruction& instruction : block) {
        auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
        if (call == nullptr || llvm::isa<llvm::IntrinsicInst>(call)) continue;
        bool call_changed = false;
        llvm::AttributeList call_attributes = call->getAttributes();
        strip_memory_effects(call_attributes, context, call_changed);
        if (call_changed) call->setAttributes(call_attributes);
      }
    }
  }
}

// The block's own work comes after its PHIs and landing pad, and in the entry block after
// the static allocas.
llvm::BasicBlock::iterator prologue_position(llvm::BasicBlock& block) {
  llvm::BasicBlock::iterator position = block.getFirstInsertionPt();
  if (block.isEntryBlock()) {
    while (position != block.end() && llvm::isa<llvm::AllocaInst>(*position) &&
           llvm::cast<llvm::AllocaInst>(*position).isStaticAlloca()) {
      ++position;
    }
  }
  return position;
}

void add_to_accumulator(llvm::IRBuilder<>& builder, const Runtime& runtime, llvm::GlobalVariable* accumulator,
                        llvm::Instruction::BinaryOps operation, uint64_t operand) {
  llvm::Type* word = builder.getInt64Ty();
  llvm::LoadInst* old_value = builder.CreateAlignedLoad(word, accumulator, accumulator->getAlign());
  llvm::Value* new_value = builder.CreateBinOp(operation, old_value, builder.getInt64(operand));
  llvm::StoreInst* store = builder.CreateAlignedStore(new_value, accumulator, accumulator->getAlign());
  old_value->setMetadata(llvm::LLVMContext::MD_alias_scope, runtime.accumulator_scope);
  store->setMetadata(llvm::LLVMContext::MD_alias_scope, runtime.accumulator_scope);
}

void insert_prologue(llvm::BasicBlock& block, uint64_t weight, uint64_t constant, const Runtime& runtime) {
  llvm::BasicBlock::iterator position = prologue_position(block);
  if (position == block.end()) return;  // a catchswitch block holds no code of its own
  llvm::IRBuilder<> builder(&block, position);
  add_to_accumulator(builder, runtime, runtime.fuel, llvm::Instruction::Add, weight);
  add_to_accumulator(builder, runtime, runtime.signature, llvm::Instruction::Xor, constant);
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

// Declares that the function's own memory accesses never touch the accumulators, so that
// the clean-up may keep them in registers across those accesses. Calls are left alone: any
// of them may commit.
void mark_other_accesses(llvm::Function& function, const Runtime& runtime) {
  for (llvm::BasicBlock& block : function) {
    for (llvm::Instruction& instruction : block) {
      if (!instruction.mayReadOrWriteMemory()) continue;
      if (instruction.getMetadata(llvm::LLVMContext::MD_alias_scope) == runtime.accumulator_scope) continue;
      if (llvm::isa<llvm::CallBase>(instruction) && !llvm::isa<llvm::MemIntrinsic>(instruction)) continue;
      llvm::MDNode* existing = instruction.getMetadata(llvm::LLVMContext::MD_noalias);
      instruction.setMetadata(llvm::LLVMContext::MD_noalias,
                              llvm::MDNode::concatenate(existing, runtime.others_noalias));
    }
  }
}

void meter_function(llvm::Function& function, const Runtime& runtime) {
  llvm::StringRef name = function.getName();
  llvm::SmallVector<llvm::ReturnInst*, 4> returns;
  uint64_t ordinal = 0;
  for (llvm::BasicBlock& block : function) {
    if (auto* ret = llvm::dyn_cast<llvm::ReturnInst>(block.getTerminator())) returns.push_back(ret);
    uint64_t weight = block_weight(block);
    if (weight > 0) insert_prologue(block, weight, block_constant(name, ordinal), runtime);
    ++ordinal;
  }
  for (llvm::ReturnInst* ret : returns) {
    llvm::CallInst* commit = llvm::CallInst::Create(runtime.commit, "", commit_position(*ret));
    commit->setDebugLoc(ret->getDebugLoc());
  }
  mark_other_accesses(function, runtime);
}

void clean_up(llvm::Function& function, llvm::FunctionAnalysisManager& analyses) {
  llvm::FunctionPassManager passes;
#if LLVM_VERSION_MAJOR >= 15
  passes.addPass(llvm::createFunctionToLoopPassAdaptor(llvm::LICMPass(llvm::LICMOptions()), /*UseMemorySSA=*/true));
#else
  passes.addPass(llvm::createFunctionToLoopPassAdaptor(llvm::LICMPass(), /*UseMemorySSA=*/true));
#endif
  passes.addPass(llvm::GVNPass());
  passes.addPass(llvm::DSEPass());
  passes.run(function, analyses);
}

}  // namespace

llvm::PreservedAnalyses MeteringPass::run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses) {
  Runtime runtime = declare_runtime(module);
  llvm::SmallPtrSet<const llvm::Function*, 8> startup = startup_functions(module);
  llvm::SmallVector<llvm::Function*, 32> metered;
  for (llvm::Function& function : module) {
    if (!is_metered(function, startup)) continue;
    meter_function(function, runtime);
    metered.push_back(&function);
  }
  strip_memory_effects(module);

  // Every function changed. GlobalsAA survives a plain "none preserved" and would keep
  // claiming that metered callees write no memory: abandon it explicitly.
  llvm::PreservedAnalyses preserved = llvm::PreservedAnalyses::none();
  preserved.abandon<llvm::GlobalsAA>();
  if (!cleanup_ || metered.empty()) return preserved;

  analyses.invalidate(module, preserved);
  llvm::FunctionAnalysisManager& function_analyses =
      analyses.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager();
  for (llvm::Function* function : metered) {
    if (!function->hasOptNone()) clean_up(*function, function_analyses);
  }
  return preserved;
}

}  // namespace kelp_metering
