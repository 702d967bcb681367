/*
 * Merges shards held in memory and checks the text written, the count of runs and the problems
 * reported. A shard's source opens a new stream over its text at each call, so a test can let the
 * content differ from one reading to the next. The merge helper gathers the written pieces into
 * one string, which is compared with the whole sweep in seed order, or with nothing when runs are
 * missing.
 */
#include "host/sweep/sweep_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/failure.h"

namespace kelp_host::sweep {
namespace {

// The sweep declares seeds 0..4 and 4 runs, so seeds 0 to 3 make it whole. The newline is left to
// the caller, which lets a text end without one.
std::string line(int seed) {
  return R"({"seed_index":)" + std::to_string(seed) +
         R"(,"track":"t","outcome":"solved","sweep":{"plugin":"p.so","plugin_sha256":"0","track":"t",)"
         R"("seeds":"0..4","runs":4,"fuel":"9","hyperparameters_sha256":null,"timeout_seconds":null}})";
}

ShardSource text_shard(const std::string& name, std::vector<std::string> texts) {
  // Each reading takes the next text (the last one again once they run out).
  auto readings = std::make_shared<std::vector<std::string>>(std::move(texts));
  // The count sits behind a shared pointer because the lambda's captures are const, and so that
  // copies of the source go on with the same count.
  auto next = std::make_shared<size_t>(0);
  return {name, [readings, next, name] {
            // With two texts, the first call reads text 0 and each later call text 1. At least one
            // text is needed, since size() - 1 would wrap around on an empty list.
            const std::string& text = (*readings)[std::min(*next, readings->size() - 1)];
            ++*next;
            return LineStream::of_text(text, name);
          }};
}

std::string merge(const std::vector<ShardSource>& shards, MergedSweep& merged) {
  std::string out;
  merged = merge_shards(shards, [&](std::string_view text) { out += text; });
  return out;
}

TEST(SweepMergeTest, ShardsInAnyOrderGiveTheSweepInItsOrder) {
  const std::string whole = line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n";
  MergedSweep merged;
  // In order, out of order within a shard (held whole), with CRLF and blank lines.
  EXPECT_EQ(
      merge({text_shard("a", {line(1) + "\n" + line(3) + "\n"}), text_shard("b", {line(0) + "\n" + line(2)})}, merged),
      whole);
  EXPECT_EQ(merged.runs, 4U);
  EXPECT_TRUE(merged.problems.empty());
  EXPECT_EQ(
      merge({text_shard("a", {line(3) + "\r\n\n" + line(1) + "\r\n"}), text_shard("b", {line(2) + "\n" + line(0)})},
            merged),
      whole);
  // Not one whole sweep: nothing is written.
  EXPECT_EQ(merge({text_shard("a", {line(3) + "\n" + line(1) + "\n"})}, merged), "");
  EXPECT_FALSE(merged.problems.empty());
}

TEST(SweepMergeTest, AShardThatChangesBetweenItsReadingsIsRefused) {
  const std::string first = line(0) + "\n" + line(1) + "\n";
  // In turn: the same lines swapped, the second line gone, and a single space added, which leaves
  // the parsed JSON the same.
  const std::vector<std::string> changed = {line(1) + "\n" + line(0) + "\n", line(0) + "\n",
                                            line(0) + "\n" + line(1) + " \n"};
  for (const std::string& second : changed) {
    SCOPED_TRACE(second);
    MergedSweep merged;
    std::vector<ShardSource> shards = {text_shard("s.jsonl", {first, second}),
                                       text_shard("t.jsonl", {line(2) + "\n" + line(3) + "\n"})};
    try {
      merge(shards, merged);
      // This records a failure without throwing, so the catch below does not see it.
      ADD_FAILURE() << "merged a changed shard";
    } catch (const BadInput& error) {
      EXPECT_STREQ(error.what(), "s.jsonl: changed while it was merged");
    }
  }
}

}  // namespace
}  // namespace kelp_host::sweep
