/*
 * Flattens an instance into one string of machine-order words, seed and literals, and rebuilds it
 * with bounds-checked reads; both directions must keep the same field order.
 */
#include "host/call/instance_wire.h"

#include <cstring>
#include <optional>
#include <vector>

namespace kelp_host::call {

namespace {

void put_word(std::string& out, uint64_t value) { out.append(reinterpret_cast<const char*>(&value), 8); }

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool word(uint64_t& value) { return take(&value, 8); }
  bool take(void* into, uint64_t size) {
    // Comparing with what is left, rather than adding to at_, cannot wrap on a huge size.
    if (size > left()) return false;
    if (size != 0) std::memcpy(into, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  [[nodiscard]] uint64_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  uint64_t at_ = 0;
};

}  // namespace

std::string encode_instance(const Instance& instance) {
  const ClauseList& clauses = instance.clauses;
  // The size word does not count itself: two clauses with five literals give 56 + 16 + 20 = 92,
  // and the string is 100 bytes long.
  const uint64_t size = 8 + 32 + 8 + 8 + clauses.size() * 8 + clauses.literals().size() * 4;
  std::string out;
  out.reserve(8 + size);
  put_word(out, size);
  put_word(out, instance.variable_count);
  out.append(reinterpret_cast<const char*>(instance.seed.data()), 32);
  put_word(out, clauses.size());
  put_word(out, clauses.literals().size());
  for (const kelp_clause& record : clauses.records()) put_word(out, record.length);
  out.append(reinterpret_cast<const char*>(clauses.literals().data()), clauses.literals().size() * 4);
  return out;
}

bool decode_instance(std::string_view bytes, Instance& instance) {
  Reader in(bytes);
  uint64_t count = 0;
  uint64_t literal_count = 0;
  if (!in.word(instance.variable_count) || !in.take(instance.seed.data(), 32) || !in.word(count) ||
      !in.word(literal_count)) {
    return false;
  }
  // Dividing keeps count * 8 from overflowing, and bounds the allocation by the bytes that really
  // arrived.
  if (count > in.left() / 8) return false;
  std::vector<uint64_t> lengths(count);
  in.take(lengths.data(), count * 8);
  // The literals must fill the rest exactly: 12 bytes left need a count of 3, and 13 are refused
  // whatever the count.
  if (literal_count != in.left() / 4 || in.left() % 4 != 0) return false;
  std::vector<int32_t> literals(literal_count);
  in.take(literals.data(), literal_count * 4);
  std::optional<ClauseList> clauses = ClauseList::from_lengths(std::move(literals), lengths);
  if (!clauses) return false;
  instance.clauses = std::move(*clauses);
  return true;
}

}  // namespace kelp_host::call
