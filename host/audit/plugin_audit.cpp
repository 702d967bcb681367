/*
 * Decides whether a shared object keeps to the plugin ABI by reading the file, without running it.
 * audit_plugin first turns away what cannot be a plugin for this machine, then hands the opened
 * object and one AuditReport to two checks. The first compares the dynamic symbols with the
 * permitted exports and the allocating imports; the second disassembles the functions of .text and
 * looks for a direct call or jump to __commit_tls in those that return. Both add to the same
 * report, so findings of the first remain when the second stops early. A failed llvm::Expected has
 * its error taken or consumed, as LLVM requires.
 */
#include "host/audit/plugin_audit.h"

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include <llvm/ADT/Triple.h>
#include <llvm/BinaryFormat/ELF.h>
#include <llvm/Demangle/Demangle.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCDisassembler/MCDisassembler.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstrAnalysis.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Object/ELFObjectFile.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>

#include "host/toolkit_names.h"

namespace kelp_host::audit {

namespace {

using llvm::object::ELFObjectFileBase;
using llvm::object::ELFSymbolRef;

// The plugin ABI's exports (include/kelp/plugin_abi.h).
const std::set<std::string> kAbiExports = {"entry_point",         "help",
                                           "__fuel_remaining",    "__runtime_signature",
                                           "__curr_memory_usage", "__total_memory_usage",
                                           "__max_memory_usage"};

// Imports that allocate outside the host allocator: the C allocators, operator new and delete,
// and the C++ runtime's entry points that take an exception's storage from malloc (its throw,
// which pairs with its own storage, the helpers of the standard library that throw from
// inside the runtime, and the exception pointers that it releases itself).
const std::regex kAllocatingImport(
    "malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|"
    "_Zn[wa]m.*|_Zd[la]Pv.*|__cxa_allocate_exception|__cxa_free_exception|__cxa_allocate_dependent_exception|"
    "__cxa_free_dependent_exception|__cxa_throw|__cxa_demangle|_ZSt[0-9]+__throw_.*|_ZSt17current_exceptionv|"
    "_ZSt17rethrow_exception.*|_ZNSt15__exception_ptr.*");

// What to use instead of an allocating import, in the author's terms.
std::string instead_of(const std::string& name) {
  // The name is still mangled here, and regex_match must cover all of it: this takes strdup and
  // strndup and nothing longer. The first branch that matches decides the advice.
  if (std::regex_match(name, std::regex("strn?dup")))
    return "copy into a kelp::Vec<char> (kelp::Vec<char>::from_bytes)";
  // For example, _Znwm is operator new(unsigned long) and _ZdaPv is operator delete[](void*); the
  // trailing .* also admits the sized, aligned and nothrow forms.
  if (std::regex_match(name, std::regex("_Zn[wa]m.*|_Zd[la]Pv.*"))) {
    return "use kelp::Vec, kelp::Allocator<T> for standard containers, or kelp::allocate and kelp::release";
  }
  // Must stay ahead of the prefix test below: _ZSt17current_exceptionv begins with _ZSt too and
  // would get the advice meant for throws.
  if (std::regex_match(name,
                       std::regex("_ZSt17current_exceptionv|_ZSt17rethrow_exception.*|_ZNSt15__exception_ptr.*"))) {
    return "a plugin cannot keep exceptions: abandon the call with kelp::raise";
  }
  // rfind with position 0 can match only at the start, so this is a prefix test; __cxa_throw and
  // the _ZSt...__throw_ helpers end here.
  if (name.rfind("__cxa_", 0) == 0 || name.rfind("_ZSt", 0) == 0) {
    return "build the plugin with kelp_add_metered_plugin, which provides the runtime's throw over the host "
           "allocator, and abandon a call with kelp::raise";
  }
  // What remains of kAllocatingImport is the C family, such as malloc, free and posix_memalign.
  return "use kelp::allocate and kelp::release, or kelp::Vec";
}

// Not metered by design: the commit routines, and the start-up and shutdown stubs that the
// linker adds to .text.
const std::set<std::string> kUnmeteredByDesign = {"__commit_tls",       "__check_fuel",          "deregister_tm_clones",
                                                  "register_tm_clones", "__do_global_dtors_aux", "frame_dummy"};

// Takes the error by value because toString consumes it; an llvm::Error destroyed unhandled aborts
// the process in LLVM builds that check for it.
std::string message_of(llvm::Error error) { return llvm::toString(std::move(error)); }

// A function symbol of .text. The address is a virtual one, so the section's own address must be
// subtracted before it can index the section's bytes.
struct Function {
  std::string name;
  uint64_t address;
  uint64_t size;
};

// Walks the dynamic symbol table once, judging imports on the spot and collecting exports in a
// set. The set is then compared with kAbiExports in both directions, which needs the whole table
// to have been read.
void check_dynamic_symbols(const ELFObjectFileBase& elf, AuditReport& report) {
  std::set<std::string> exported;
  for (const ELFSymbolRef& symbol : elf.getDynamicSymbolIterators()) {
    llvm::Expected<llvm::StringRef> name = symbol.getName();
    llvm::Expected<uint32_t> flags = symbol.getFlags();
    // Both results are examined even when the first has failed, since each failed Expected holds
    // an error of its own that must be taken.
    if (!name || !flags) {
      if (!name) report.findings.push_back("a dynamic symbol is unreadable: " + message_of(name.takeError()));
      if (!flags) report.findings.push_back("a dynamic symbol is unreadable: " + message_of(flags.takeError()));
      continue;
    }
    if (name->empty()) continue;
    // An undefined dynamic symbol is one the loader must find elsewhere, that is, an import.
    if ((*flags & llvm::object::SymbolRef::SF_Undefined) != 0) {
      // The mangled name is what the pattern describes; demangling is for the message only.
      if (std::regex_match(name->str(), kAllocatingImport)) {
        report.findings.push_back("imports " + public_names(llvm::demangle(name->str())) +
                                  ", which allocates outside the host allocator: " + instead_of(name->str()));
      }
    } else if ((*flags & (llvm::object::SymbolRef::SF_Global | llvm::object::SymbolRef::SF_Weak)) != 0 &&
               (*flags & llvm::object::SymbolRef::SF_Absolute) == 0) {  // absolute: version names
      exported.insert(name->str());
    }
  }
  // Exports beyond the ABI. The set gives each name once and in sorted order, so the findings do
  // not depend on the order of the symbol table.
  for (const std::string& name : exported) {
    if (kAbiExports.count(name) == 0)
      report.findings.push_back("exports " + public_names(llvm::demangle(name)) +
                                ", which is not part of the plugin ABI");
  }
  // The other direction: an ABI name that was never collected. One that is present only as an
  // import counts as missing too.
  for (const std::string& name : kAbiExports) {
    if (exported.count(name) == 0) report.findings.push_back("does not export " + name);
  }
}

// The disassembler for x86-64, the only machine a plugin of this host runs on.
struct Disassembler {
  // The order of these members matters: they are destroyed in reverse. The context keeps pointers
  // to asm_info, registers and subtarget, and the disassembler refers to the subtarget and the
  // context, so what is used must be declared before its user.
  std::unique_ptr<llvm::MCRegisterInfo> registers;
  std::unique_ptr<llvm::MCAsmInfo> asm_info;
  std::unique_ptr<llvm::MCSubtargetInfo> subtarget;
  std::unique_ptr<llvm::MCInstrInfo> instructions;
  std::unique_ptr<llvm::MCContext> context;
  std::unique_ptr<llvm::MCDisassembler> disassembler;
  std::unique_ptr<llvm::MCInstrAnalysis> analysis;

  // Builds the LLVM objects in the order of their dependencies and throws std::runtime_error when
  // one of the needed parts cannot be had. Nothing in the audit catches it, so it reaches the
  // caller of audit_plugin.
  explicit Disassembler(const llvm::Triple& triple) {
    // lookupTarget finds only registered targets, so these come first. Registering again for a
    // later audit in the same process does no harm.
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86TargetMC();
    LLVMInitializeX86Disassembler();
    std::string error;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(triple.str(), error);
    if (target == nullptr) throw std::runtime_error("no disassembler for " + triple.str() + ": " + error);
    registers.reset(target->createMCRegInfo(triple.str()));
    llvm::MCTargetOptions options;
    asm_info.reset(target->createMCAsmInfo(*registers, triple.str(), options));
    subtarget.reset(target->createMCSubtargetInfo(triple.str(), "", ""));
    instructions.reset(target->createMCInstrInfo());
    context = std::make_unique<llvm::MCContext>(triple, asm_info.get(), registers.get(), subtarget.get());
    disassembler.reset(target->createMCDisassembler(*subtarget, *context));
    analysis.reset(target->createMCInstrAnalysis(instructions.get()));
    // The create functions give null when the target has registered no such component;
    // check_commits uses both pointers without testing them again.
    if (!disassembler || !analysis) throw std::runtime_error("no disassembler for " + triple.str());
  }
};

// Finds .text, collects its functions from the full symbol table, locates __commit_tls among them,
// then sweeps the instructions of each function. A missing prerequisite becomes a finding and ends
// this check, because without it every later answer would be meaningless.
void check_commits(const ELFObjectFileBase& elf, AuditReport& report) {
  // .text, where every function of the plugin's own lies.
  llvm::StringRef text;
  uint64_t text_address = 0;
  bool have_text = false;
  for (const llvm::object::SectionRef& section : elf.sections()) {
    llvm::Expected<llvm::StringRef> name = section.getName();
    if (!name) {
      // A section whose name cannot be read is passed over, but its error must still be consumed.
      llvm::consumeError(name.takeError());
      continue;
    }
    if (*name != ".text") continue;
    llvm::Expected<llvm::StringRef> contents = section.getContents();
    if (!contents) {
      report.findings.push_back(".text is unreadable: " + message_of(contents.takeError()));
      return;
    }
    text = *contents;
    text_address = section.getAddress();
    have_text = true;
  }
  if (!have_text) {
    report.findings.emplace_back("has no .text section: nothing to run");
    return;
  }

  // The functions, by their symbols; aliases of one address are one function.
  std::map<uint64_t, Function> functions;
  bool have_symbols = false;
  // symbols() reads the full symbol table, not the dynamic one: internal functions have no dynamic
  // symbol, and stripping removes their names.
  for (const ELFSymbolRef& symbol : elf.symbols()) {
    have_symbols = true;
    // Without a size there is no range of bytes to disassemble.
    if (symbol.getELFType() != llvm::ELF::STT_FUNC || symbol.getSize() == 0) continue;
    llvm::Expected<uint64_t> address = symbol.getAddress();
    llvm::Expected<llvm::StringRef> name = symbol.getName();
    if (!address || !name) {
      if (!address) llvm::consumeError(address.takeError());
      if (!name) llvm::consumeError(name.takeError());
      continue;
    }
    // The first test keeps the subtraction from wrapping below zero. With .text at 0x1000 and
    // 0x200 bytes long, 0x11ff is inside and 0x1200 is not.
    if (*address < text_address || *address - text_address >= text.size()) continue;
    // emplace leaves an existing entry alone, so the first symbol seen at an address supplies the
    // name used from here on.
    functions.emplace(*address, Function{name->str(), *address, symbol.getSize()});
  }
  if (!have_symbols) {
    report.findings.emplace_back("has no symbol table, so its commits cannot be audited (build it unstripped)");
    return;
  }
  // The map is ordered by address, so finding a name takes a linear search.
  const auto commit = std::find_if(functions.begin(), functions.end(),
                                   [](const auto& entry) { return entry.second.name == "__commit_tls"; });
  if (commit == functions.end()) {
    report.findings.emplace_back("has no __commit_tls: it is not a metered plugin");
    return;
  }
  const uint64_t commit_address = commit->first;

  Disassembler disassembler(elf.makeTriple());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (const auto& [address, function] : functions) {
    const uint64_t start = address - text_address;
    // Clipped to the section, so that a symbol whose size runs past the end of .text cannot lead
    // to reads beyond its bytes.
    const uint64_t end = std::min<uint64_t>(start + function.size, text.size());
    bool returns = false;
    bool commits = false;
    // A linear sweep from the first byte to the last; jumps are not followed. The step has no
    // fixed size because x86 instructions vary in length.
    for (uint64_t offset = start; offset < end;) {
      llvm::MCInst instruction;
      uint64_t size = 0;
      const auto status = disassembler.disassembler->getInstruction(
          instruction, size, llvm::ArrayRef<uint8_t>(bytes + offset, end - offset), text_address + offset,
          llvm::nulls());
      if (status != llvm::MCDisassembler::Success || size == 0) {
        offset += size == 0 ? 1 : size;  // padding or data: step over it as a disassembler listing does
        continue;
      }
      const llvm::MCInstrDesc& description = disassembler.instructions->get(instruction.getOpcode());
      if (description.isReturn()) returns = true;
      uint64_t target = 0;
      // A tail call is a jump, so branches count as well as calls. evaluateBranch adds the
      // displacement to the address of the next instruction: a 5-byte call at 0x1000 with
      // displacement 0x20 goes to 0x1025. It fails for a target held in a register or in memory,
      // so an indirect call is not taken for a commit.
      if ((description.isCall() || description.isBranch()) &&
          disassembler.analysis->evaluateBranch(instruction, text_address + offset, size, target) &&
          target == commit_address) {
        commits = true;
      }
      offset += size;
    }
    ++report.functions;
    // A function without a return instruction, such as one that ends in a call that never comes
    // back, enters the total only and owes no commit.
    if (!returns) continue;
    ++report.returning_functions;
    // The exemption is by exact name, and exempt functions still count in both totals.
    if (!commits && kUnmeteredByDesign.count(function.name) == 0) {
      report.findings.push_back("returns without committing: " + public_names(llvm::demangle(function.name)));
    }
  }
}

// A position-independent executable is ET_DYN too; it asks for a program interpreter.
bool is_executable(const ELFObjectFileBase& elf) {
  const auto* elf64 = llvm::dyn_cast<llvm::object::ELF64LEObjectFile>(&elf);
  // Only the 64-bit little-endian class has its program headers read; any other answers false and
  // goes on to audit_plugin's architecture test.
  if (elf64 == nullptr) return false;
  auto headers = elf64->getELFFile().program_headers();
  if (!headers) {
    llvm::consumeError(headers.takeError());
    return false;
  }
  return std::any_of(headers->begin(), headers->end(),
                     [](const auto& header) { return header.p_type == llvm::ELF::PT_INTERP; });
}

}  // namespace

// Runs the tests from cheap to costly. The first three exits leave is_plugin false and fill
// not_a_plugin; after them the result lies in the findings.
AuditReport audit_plugin(const std::string& path) {
  AuditReport report;
  llvm::Expected<llvm::object::OwningBinary<llvm::object::ObjectFile>> binary =
      llvm::object::ObjectFile::createObjectFile(path);
  if (!binary) {
    report.not_a_plugin = path + " is not a plugin: " + message_of(binary.takeError());
    return report;
  }
  // This pointer, and the names and section bytes read through it, belong to binary, which must
  // stay alive until both checks are done.
  const auto* elf = llvm::dyn_cast<ELFObjectFileBase>(binary->getBinary());
  // The null test must come first, as the other two conditions use the pointer. An object file or
  // a fixed-address executable fails on its type, a position-independent one on its interpreter.
  if (elf == nullptr || elf->getEType() != llvm::ELF::ET_DYN || is_executable(*elf)) {
    report.not_a_plugin = path + " is not a plugin: not an ELF shared object";
    return report;
  }
  if (elf->getArch() != llvm::Triple::x86_64) {
    report.not_a_plugin =
        path + " is not a plugin for this machine: " + std::string(llvm::Triple::getArchTypeName(elf->getArch())) +
        ", not x86_64";
    return report;
  }
  // Says only that the file could be examined: is_plugin stays true when the checks below report
  // findings, so a caller must look at both.
  report.is_plugin = true;
  check_dynamic_symbols(*elf, report);
  check_commits(*elf, report);
  return report;
}

}  // namespace kelp_host::audit
