// libFuzzer target for the JSON reader. For any input: no crash; a rejection leaves an empty
// map and a one-line error; an acceptance leaves no error, names strictly ordered at every
// level, and a tree that reads back the same from its own JSON form; and every block the
// reader took is released, with the size and alignment it was taken with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_allocator.h"
#include "support/json.h"

namespace {

using kelp_support::Vec;
using kelp_support::json::Kind;
using kelp_support::json::Object;
using kelp_support::json::Value;

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it still works in builds
// that define NDEBUG.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "json_fuzz: %s\n", what);
    std::abort();
  }
}

// Orders names by unsigned bytes, and a name that is a prefix of another comes first: "a" before
// "ab". With no common bytes memcmp is skipped, so it is never handed the pointer of an empty
// vector.
int compare(const Vec<char>& a, const Vec<char>& b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Declared ahead because objects and values check each other recursively.
bool ordered(const Object& object);

bool ordered(const Value& value) {
  if (value.kind == Kind::object) return ordered(value.object);
  // Array items have no order of their own, but an object nested in one must still be ordered. A
  // value without items passes.
  for (const Value& item : value.items) {
    if (!ordered(item)) return false;
  }
  return true;
}

bool ordered(const Object& object) {
  for (uint64_t i = 0; i < object.size(); ++i) {
    // Equal names fail as well as descending ones, so this also catches a repeated name within an
    // object.
    if (i > 0 && compare(object.members[i - 1].name, object.members[i].name) >= 0) return false;
    if (!ordered(object.members[i].value)) return false;
  }
  return true;
}

void write_string(const Vec<char>& bytes, std::string& out) {
  out += '"';
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and fall into the control
    // character branch. As unsigned they are copied through unchanged.
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void write(const Object& object, std::string& out);

void write(const Value& value, std::string& out) {
  switch (value.kind) {
    case Kind::null:
      out += "null";
      break;
    case Kind::boolean:
      out += value.boolean ? "true" : "false";
      break;
    case Kind::number:
      // The number's text is copied as stored, without a conversion that could round it and hide a
      // difference.
      out.append(value.text.data(), value.text.size());
      break;
    case Kind::string:
      write_string(value.text, out);
      break;
    case Kind::array:
      out += '[';
      for (uint64_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        write(value.items[i], out);
      }
      out += ']';
      break;
    case Kind::object:
      write(value.object, out);
      break;
  }
}

void write(const Object& object, std::string& out) {
  out += '{';
  for (uint64_t i = 0; i < object.size(); ++i) {
    if (i > 0) out += ',';
    write_string(object.members[i].name, out);
    out += ':';
    write(object.members[i].value, out);
  }
  out += '}';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  kelp_host::set_strict(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Read before the inner block opens, so that the object and the error are destroyed at its end
  // and the counter can be compared afterwards.
  int64_t before = __curr_memory_usage;
  {
    Object object;
    Vec<char> error;
    bool accepted = kelp_support::json::read_object(data, size, object, error);
    if (accepted) {
      check(error.empty(), "an accepted text left an error");
      check(ordered(object), "names out of order or repeated");
      std::string first;
      write(object, first);
      Object again;
      // The same error vector is passed again; it is known to be empty here from the check above.
      check(kelp_support::json::read_object(reinterpret_cast<const uint8_t*>(first.data()), first.size(), again, error),
            "the tree's own JSON form was rejected");
      std::string second;
      write(again, second);
      // The two written forms are compared with each other and not with the input, whose spacing,
      // escapes and member order may differ from what write produces.
      check(first == second, "the tree's own JSON form reads back differently");
    } else {
      check(object.size() == 0, "a rejected text left members");
      check(!error.empty(), "a rejected text left no error");
      // The search goes by the stored size, so it does not depend on a terminator.
      check(std::memchr(error.data(), '\n', error.size()) == nullptr, "the error spans lines");
    }
  }
  check(__curr_memory_usage == before, "the memory counter did not return to its value before the read");
  // This runs for every input, so a leaked block is reported against the input that caused it, not
  // a later one.
  check(kelp_host::live_blocks().empty(), "a block is still live after the read");
  check(kelp_host::take_violations().empty(), "a release or resize did not match a live block");
  return 0;
}
