// The C++ runtime's entry points that would allocate outside the host allocator, defined
// inside the plugin: the exception entry points over the host allocator, and the standard
// library's out-of-line failed checks as internal failures.
//
// A `throw` calls __cxa_allocate_exception for the object's storage and __cxa_throw to raise
// it; the runtime's own versions take that storage from malloc, where the host never sees
// it. The plugin defines both, and __cxa_free_exception, itself (the version script keeps
// them local), so a thrown failure's storage is counted like any other block and is released,
// counted, by the cleanup that the unwinder calls when the catching handler ends. The
// runtime's personality routine and __cxa_begin_catch / __cxa_end_catch still do the catching:
// they read the header laid out below, the C++ ABI's exception header as the GNU runtime
// lays it out (a reference count in front).
//
// Not for std::exception_ptr: the runtime releases a captured exception with its own
// __cxa_free_exception. `kelp audit` rejects a plugin that imports std::current_exception.
#include <cxxabi.h>
#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <typeinfo>

#include <cstdarg>
#include <cstdio>

#include "kelp-binary/src/entry_point.h"
#include "metering/memory/accounting.h"
#include "support/source_location.h"

namespace {

struct ExceptionHeader {
  std::type_info* exception_type;
  void (*exception_destructor)(void*);
  void (*unexpected_handler)();
  std::terminate_handler terminate_handler;
  ExceptionHeader* next_exception;
  int handler_count;
  int handler_switch_value;
  const unsigned char* action_record;
  const unsigned char* language_specific_data;
  void* catch_temp;
  void* adjusted_ptr;
  _Unwind_Exception unwind_header;
};

struct RefcountedHeader {
  int reference_count;
  ExceptionHeader exception;
};

// The runtime finds the header from the object (just before it) and from the unwind header
// (at its end): both offsets must be the runtime's.
static_assert(sizeof(RefcountedHeader) == 128);
static_assert(offsetof(RefcountedHeader, exception) + offsetof(ExceptionHeader, unwind_header) == 96);
static_assert(sizeof(_Unwind_Exception) == 32);

struct EhGlobals {
  ExceptionHeader* caught_exceptions;
  unsigned int uncaught_exceptions;
};

// "GNUCC++\0": the class that marks a C++ exception of this runtime.
constexpr uint64_t kCxxExceptionClass = 0x474E5543432B2B00ULL;

// Each block starts with its byte size, which the release needs, padded to keep the
// header (and so the object) at the alignment the runtime's malloc would give.
constexpr uint64_t kAlignment = 16;
constexpr uint64_t kSizeField = 16;

RefcountedHeader* header_of_object(void* object) { return static_cast<RefcountedHeader*>(object) - 1; }

RefcountedHeader* header_of_unwind(_Unwind_Exception* unwind) {
  return reinterpret_cast<RefcountedHeader*>(reinterpret_cast<char*>(unwind) - offsetof(RefcountedHeader, exception) -
                                             offsetof(ExceptionHeader, unwind_header));
}

void release_exception(_Unwind_Reason_Code reason, _Unwind_Exception* unwind) {
  // Deleted by a foreign runtime's catch, or after a handler ended; anything else is an
  // unwinder failure, which the runtime answers the same way.
  if (reason != _URC_FOREIGN_EXCEPTION_CAUGHT && reason != _URC_NO_REASON) std::terminate();
  RefcountedHeader* header = header_of_unwind(unwind);
  if (__atomic_sub_fetch(&header->reference_count, 1, __ATOMIC_ACQ_REL) != 0) return;
  void* object = header + 1;
  if (header->exception.exception_destructor != nullptr) header->exception.exception_destructor(object);
  abi::__cxa_free_exception(object);
}

}  // namespace

extern "C" {

void* __cxa_allocate_exception(size_t thrown_size) noexcept {
  // The runtime zeroes the header; zeroing the object too costs nothing measurable.
  const uint64_t size = kSizeField + sizeof(RefcountedHeader) + thrown_size;
  auto* block = static_cast<char*>(kelp_metering::allocate_zeroed(size, kAlignment));
  *reinterpret_cast<uint64_t*>(block) = size;
  return block + kSizeField + sizeof(RefcountedHeader);
}

void __cxa_free_exception(void* object) noexcept {
  char* block = reinterpret_cast<char*>(header_of_object(object)) - kSizeField;
  kelp_metering::release(block, *reinterpret_cast<uint64_t*>(block), kAlignment);
}

void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
  auto* globals = reinterpret_cast<EhGlobals*>(abi::__cxa_get_globals());
  globals->uncaught_exceptions += 1;
  RefcountedHeader* header = header_of_object(object);
  header->reference_count = 1;
  header->exception.exception_type = type;
  header->exception.exception_destructor = destructor;
  header->exception.terminate_handler = std::get_terminate();
  header->exception.unwind_header.exception_class = kCxxExceptionClass;
  header->exception.unwind_header.exception_cleanup = release_exception;
  _Unwind_RaiseException(&header->exception.unwind_header);
  // No handler at all (or the unwinder failed): the runtime terminates, as a handler would.
  abi::__cxa_begin_catch(&header->exception.unwind_header);
  std::terminate();
}

}  // extern "C"

// The standard library's failed checks (a container's length, `at`, a bad allocation size)
// call these helpers, which the runtime defines to throw exceptions it allocates itself.
// Inside a plugin they are internal failures like any other failed check, reported at the
// author's line that failed.
namespace std {

namespace {
[[noreturn]] void fail(const char* what, kelp_support::SourceLocation here = kelp_support::SourceLocation::current()) {
  kelp_support::raise(what, kelp_binary::take_failure_site(here));
}
}  // namespace

void __throw_bad_alloc() { fail("memory allocation failed"); }
void __throw_bad_array_new_length() { fail("bad array new length"); }
void __throw_bad_function_call() { fail("bad function call"); }
void __throw_bad_cast() { fail("bad cast"); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_invalid_argument(const char* what) { fail(what); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_out_of_range(const char* what) { fail(what); }
void __throw_runtime_error(const char* what) { fail(what); }
void __throw_overflow_error(const char* what) { fail(what); }

void __throw_out_of_range_fmt(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  const uint64_t length = written < 0 ? 0 : static_cast<uint64_t>(written);
  kelp_support::raise_text(buffer, length < sizeof buffer ? length : sizeof buffer - 1,
                           kelp_binary::take_failure_site(kelp_support::SourceLocation::current()));
}

}  // namespace std
