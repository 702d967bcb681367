/*
 * Gives each profiled function a static record of its name, source position and weighted blocks,
 * and inserts the code that moves the thread's current node along with the calls.
 * `declare_profile_runtime` has to succeed first, since a `FunctionProfile` keeps a reference to
 * the `ProfileRuntime` it fills. The constructor then emits the record, the entry call, the block
 * counters and the stores in exception pads. It keeps the caller's node and the function's own
 * node as IR values, which `charge` and `leave_before` use later at positions that the entry code
 * must dominate.
 */
#include "metering/pass/profile_instrumentation.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Path.h"
#include "llvm/Transforms/Utils/ModuleUtils.h"
#include "metering/pass/inserted_code.h"

namespace kelp_metering {

namespace {

// Only the linker connects these names to the runtime's definitions, so a rename has to be made on
// both sides.
constexpr const char* kCurrentName = "__kelp_profile_current";
constexpr const char* kEnterName = "__kelp_profile_enter";
// The linker gathers every unit's function records into one array between
// __start_kelp_profile_functions and __stop_kelp_profile_functions.
constexpr const char* kFunctionSection = "kelp_profile_functions";

// `getString` appends the terminating zero, so the host can read the result as a C string. Each
// call makes a new global, even for a text seen before; the unnamed address lets identical ones be
// merged later.
llvm::Constant* string_constant(llvm::Module& module, llvm::StringRef text) {
  llvm::IRBuilder<> builder(module.getContext());
  llvm::Constant* string = llvm::ConstantDataArray::getString(module.getContext(), text);
  auto* global = new llvm::GlobalVariable(module, string->getType(), true, llvm::GlobalValue::PrivateLinkage, string,
                                          "kelp.profile.text");
  global->setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Global);
  global->setAlignment(llvm::Align(1));
  return llvm::ConstantExpr::getPointerCast(global, builder.getInt8PtrTy());
}

// A file as the debug information names it; relative to the build's prefix map as a rule.
// The toolkit's headers include each other by relative paths, which the compiler joins
// (support/../metering/memory/accounting.h): the record names the file as the tree does.
llvm::Constant* file_constant(llvm::Module& module, const llvm::DIScope* scope) {
  if (scope == nullptr || scope->getFilename().empty()) {
    return llvm::ConstantPointerNull::get(llvm::Type::getInt8PtrTy(module.getContext()));
  }
  llvm::SmallString<128> file(scope->getFilename());
  // Works on the text alone, without asking the file system:
  // `support/../metering/memory/accounting.h` becomes `metering/memory/accounting.h`.
  llvm::sys::path::remove_dots(file, /*remove_dot_dot=*/true);
  return string_constant(module, file);
}

// The first located instruction of the block: where its own work comes from (inlined code
// keeps the location of the source it was inlined from).
const llvm::DILocation* block_location(const llvm::BasicBlock& block) {
  for (const llvm::Instruction& instruction : block) {
    if (llvm::isa<llvm::DbgInfoIntrinsic>(instruction) || llvm::isa<llvm::PHINode>(instruction)) continue;
    const llvm::DILocation* location = instruction.getDebugLoc().get();
    if (location != nullptr && location->getLine() != 0) return location;
  }
  return nullptr;
}

// A comdat group is kept or dropped as a whole. Outside the group, the data of a discarded copy
// would stay behind and its record would still be listed.
void place_with(llvm::GlobalVariable& global, const llvm::Function& function) {
  // Discarded with the function when the linker keeps another unit's copy of it.
  if (llvm::Comdat* comdat = const_cast<llvm::Function&>(function).getComdat()) global.setComdat(comdat);
}

}  // namespace

// Reports errors through the context and returns false. Fields filled before the error stay set,
// so the caller must go by the result, not by the contents of `runtime`.
bool declare_profile_runtime(llvm::Module& module, ProfileRuntime& runtime) {
  llvm::LLVMContext& context = module.getContext();
  llvm::Type* text = llvm::Type::getInt8PtrTy(context);
  llvm::Type* word = llvm::Type::getInt64Ty(context);
  llvm::Type* half = llvm::Type::getInt32Ty(context);
  // Both layouts must match `kelp_profile_block` and `kelp_profile_function` field by field,
  // because the runtime and the host read these globals as those structs.
  runtime.block_type = llvm::StructType::create(context, {word, text, half, half}, "kelp.profile.block");
  runtime.function_type = llvm::StructType::create(
      context, {text, text, half, half, word->getPointerTo(), runtime.block_type->getPointerTo()},
      "kelp.profile.function");

  llvm::GlobalVariable* current = module.getNamedGlobal(kCurrentName);
  if (current != nullptr && current->getValueType() != text) {
    context.emitError(llvm::Twine(kCurrentName) + " is declared in this unit with a type other than a pointer");
    return false;
  }
  if (current == nullptr) {
    current = new llvm::GlobalVariable(module, text, false, llvm::GlobalValue::ExternalLinkage, nullptr, kCurrentName,
                                       nullptr, llvm::GlobalValue::InitialExecTLSModel);
  }
  // Applied to a declaration that the unit already had as well, so that every access agrees with
  // the runtime's hidden, initial-exec definition.
  current->setThreadLocalMode(llvm::GlobalValue::InitialExecTLSModel);
  current->setAlignment(llvm::Align(sizeof(void*)));
  current->setVisibility(llvm::GlobalValue::HiddenVisibility);
  current->setDSOLocal(true);
  runtime.current = current;

  runtime.enter = module.getOrInsertFunction(kEnterName, text, text, runtime.function_type->getPointerTo());
  auto* enter = llvm::dyn_cast<llvm::Function>(runtime.enter.getCallee());
  if (enter == nullptr) {
    context.emitError(llvm::Twine(kEnterName) + " is declared in this unit with another type");
    return false;
  }
  // An instrumented `__kelp_profile_enter` would call itself at its own entry, without end.
  if (!enter->isDeclaration()) {
    context.emitError(llvm::Twine(kEnterName) +
                      " is defined in this unit: the profile runtime is compiled without the pass");
    return false;
  }
  enter->setVisibility(llvm::GlobalValue::HiddenVisibility);
  enter->setDSOLocal(true);
  // Agrees with the runtime's `noexcept`: the inserted entry call is a plain call with no unwind
  // path.
  enter->setDoesNotThrow();
  return true;
}

FunctionProfile::FunctionProfile(llvm::Function& function, llvm::Instruction* entry_position,
                                 llvm::ArrayRef<ProfiledBlock> blocks, const ProfileRuntime& runtime)
    : runtime_(runtime) {
  llvm::Module& module = *function.getParent();
  llvm::LLVMContext& context = module.getContext();
  llvm::IRBuilder<> constants(context);

  // Counter i and block record i describe the same block, in the order of `blocks`; the host pairs
  // them by index.
  auto* counts_type = llvm::ArrayType::get(constants.getInt64Ty(), blocks.size());
  auto* counts = new llvm::GlobalVariable(module, counts_type, false, llvm::GlobalValue::PrivateLinkage,
                                          llvm::ConstantAggregateZero::get(counts_type), "kelp.profile.counts");
  counts->setAlignment(llvm::Align(sizeof(uint64_t)));
  place_with(*counts, function);

  llvm::SmallVector<llvm::Constant*, 16> records;
  for (const ProfiledBlock& block : blocks) {
    const llvm::DILocation* location = block_location(*block.block);
    records.push_back(llvm::ConstantStruct::get(
        runtime.block_type,
        {constants.getInt64(block.weight), file_constant(module, location != nullptr ? location->getScope() : nullptr),
         constants.getInt32(location != nullptr ? location->getLine() : 0),
         constants.getInt32(location != nullptr ? location->getColumn() : 0)}));
  }
  auto* records_type = llvm::ArrayType::get(runtime.block_type, blocks.size());
  auto* block_records =
      new llvm::GlobalVariable(module, records_type, true, llvm::GlobalValue::PrivateLinkage,
                               llvm::ConstantArray::get(records_type, records), "kelp.profile.blocks");
  place_with(*block_records, function);

  const llvm::DISubprogram* subprogram = function.getSubprogram();
  llvm::Constant* zero = constants.getInt32(0);
  auto* record = new llvm::GlobalVariable(
      module, runtime.function_type, false, llvm::GlobalValue::PrivateLinkage,
      llvm::ConstantStruct::get(runtime.function_type,
                                {string_constant(module, function.getName()), file_constant(module, subprogram),
                                 constants.getInt32(subprogram != nullptr ? subprogram->getLine() : 0),
                                 constants.getInt32(static_cast<uint32_t>(blocks.size())),
                                 llvm::ConstantExpr::getInBoundsGetElementPtr(
                                     counts_type, counts, llvm::ArrayRef<llvm::Constant*>{zero, zero}),
                                 llvm::ConstantExpr::getInBoundsGetElementPtr(
                                     records_type, block_records, llvm::ArrayRef<llvm::Constant*>{zero, zero})}),
      "kelp.profile.function");
  record->setSection(kFunctionSection);
  // With 8-byte pointers a record takes 8 + 8 + 4 + 4 + 8 + 8 = 40 bytes, a multiple of this
  // alignment, so the gathered records lie without gaps and can be indexed as one array.
  record->setAlignment(llvm::Align(sizeof(uint64_t)));
  place_with(*record, function);
  // Keeps the optimiser from removing or altering the record, yet leaves the linker free to drop
  // it with its comdat.
  llvm::appendToCompilerUsed(module, {record});

  MeteringBuilder at_entry(entry_position);
  // Must be read before the call below, which overwrites the current node. It is null in a
  // thread's outermost call; the runtime then uses the thread's root, and leaving puts the null
  // back.
  caller_ = at_entry.CreateAlignedLoad(at_entry.getInt8PtrTy(), runtime.current, llvm::Align(sizeof(void*)));
  node_ = at_entry.CreateCall(runtime.enter, {caller_, record});
  // The node's self fuel is its first word.
  self_fuel_ = at_entry.CreateBitCast(node_, at_entry.getInt64Ty()->getPointerTo());

  // Counts executions, not fuel: a block of weight 7 that ran 3 times shows 3, which stands for 21
  // fuel.
  for (size_t index = 0; index < blocks.size(); ++index) {
    MeteringBuilder builder(blocks[index].prologue);
    update(builder, builder.CreateConstInBoundsGEP2_64(counts_type, counts, 0, index), llvm::Instruction::Add,
           builder.getInt64(1));
  }
  // The unwinder leaves the callees without their exits: a pad that catches or cleans up makes
  // this call's node current again before it calls anything.
  for (llvm::BasicBlock& block : function) {
    if (!block.isEHPad()) continue;
    llvm::BasicBlock::iterator position = block.getFirstInsertionPt();
    if (position == block.end()) continue;  // a catchswitch: its handlers are pads of their own
    MeteringBuilder builder(&*position);
    // If a callee throws, its node is still current here, and the handler's next call would be
    // recorded beneath it. The saved node is stored directly because entering again would count a
    // second call.
    builder.CreateAlignedStore(node_, runtime.current, llvm::Align(sizeof(void*)));
  }
}

// Uses the node saved at entry, not the thread's current one, so the charge lands on this function
// whatever is current at that point.
llvm::BinaryOperator* FunctionProfile::charge(llvm::IRBuilderBase& builder, llvm::Value* fuel) const {
  return update(builder, self_fuel_, llvm::Instruction::Add, fuel);
}

// A call made after this store counts as the caller's. That suits a musttail call: its callee
// becomes a sibling of this function, and a chain of tail calls adds no depth.
void FunctionProfile::leave_before(llvm::Instruction* position) const {
  MeteringBuilder builder(position);
  builder.CreateAlignedStore(caller_, runtime_.current, llvm::Align(sizeof(void*)));
}

}  // namespace kelp_metering
