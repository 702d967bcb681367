// The runs of a sweep's shard as SweepPlan walks them lazily, against the plain definition
// (every seed i in [first, last) with i mod N = K, each on every track, or every file p with
// p mod N = K), at the ends of the 64-bit range too; and each line's head names its place.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/sweep/sweep_plan.h"

namespace {

using kelp_host::sweep::SweepPlan;

std::vector<uint64_t> walk(const SweepPlan& plan, size_t at_most) {
  std::vector<uint64_t> places;
  for (auto place = plan.first_place(); place && places.size() < at_most; place = plan.next_place(*place)) {
    places.push_back(*place);
  }
  return places;
}

// The head's fields one by one, as the runner checks an answer against them, say what the
// head says.
void expect_fields_of_head(const SweepPlan& plan, uint64_t place) {
  nlohmann::ordered_json head = plan.head(place);
  auto number = [&](const char* key) {
    return head.contains(key) ? std::optional<uint64_t>(head[key].get<uint64_t>()) : std::nullopt;
  };
  EXPECT_EQ(plan.seed_index_of(place), number("seed_index")) << place;
  EXPECT_EQ(plan.instance_index_of(place), number("instance_index")) << place;
  const std::string* track = plan.track_of(place);
  EXPECT_EQ(track == nullptr ? nlohmann::ordered_json() : nlohmann::ordered_json(*track),
            head.value("track", nlohmann::ordered_json()))
      << place;
}

TEST(SweepPlanTest, ShardsWalkExactlyTheirPlacesAtAnyRange) {
  struct Case {
    uint64_t first, last, tracks, shard, of;
  };
  const uint64_t kMax = UINT64_MAX;
  const Case cases[] = {
      {0, 10, 1, 0, 1},
      {0, 10, 1, 3, 4},
      {7, 8, 2, 0, 2},
      {7, 8, 2, 1, 2},
      {5, 5, 1, 0, 1},
      {3, 17, 3, 2, 5},
      {kMax - 5, kMax, 1, 1, 3},
      {kMax - 5, kMax, 2, 0, kMax},
      {kMax - 1, kMax, 1, kMax - 2, kMax},
      {0, 4, 1, 3, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " x" + std::to_string(c.tracks) + " shard " +
                 std::to_string(c.shard) + "/" + std::to_string(c.of));
    std::vector<kelp_host::text::TrackValues> tracks;
    for (uint64_t t = 0; t < c.tracks; ++t) tracks.push_back({100 + t, 450});
    SweepPlan plan(c.first, c.last, tracks, c.shard, c.of);
    std::vector<uint64_t> expected;
    for (uint64_t seed = c.first; seed < c.last; ++seed) {
      if (seed % c.of != c.shard) continue;
      for (uint64_t t = 0; t < c.tracks; ++t) expected.push_back((seed - c.first) * c.tracks + t);
    }
    EXPECT_EQ(walk(plan, 1000), expected);
    EXPECT_EQ(plan.runs_in_shard(), expected.size());
    for (uint64_t place : expected) {
      EXPECT_TRUE(plan.in_shard(place));
      EXPECT_EQ(plan.place_of(plan.head(place)), place);
      expect_fields_of_head(plan, place);
    }
  }
  // The whole range, in one shard of all but one run: nothing is walked that is not run.
  SweepPlan widest(0, UINT64_MAX, {{100, 450}}, 0, UINT64_MAX);
  EXPECT_EQ(walk(widest, 10), std::vector<uint64_t>{0});
  EXPECT_EQ(widest.runs(), UINT64_MAX);
  EXPECT_THROW(SweepPlan(0, UINT64_MAX, {{100, 450}, {101, 450}}, 0, 1), std::invalid_argument);
}

TEST(SweepPlanTest, FilesAreTheirOwnPlacesAndALineOfAnotherFileHasNone) {
  const std::string zeros(64, '0');
  std::vector<kelp_host::instances::FileIdentity> identities;
  for (const char* hash : {"a0", "b0", "c0", "d0", "e0"}) identities.push_back({hash, zeros});
  SweepPlan plan({"a.cnf", "b.cnf", "c.cnf", "d.cnf", "e.cnf"}, identities, 1, 2);
  EXPECT_EQ(walk(plan, 10), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(plan.runs_in_shard(), 2U);
  for (uint64_t place = 0; place < 5; ++place) expect_fields_of_head(plan, place);
  EXPECT_EQ(plan.head(3),
            (nlohmann::ordered_json{{"instance_index", 3}, {"instance", "d.cnf"}, {"instance_hash", "d0"}}));
  // A line is known by its file's index, content and seed, not by the path it was found at.
  auto line = [&](uint64_t index, const char* path, const char* hash, const std::string& seed) {
    return nlohmann::ordered_json{
        {"instance_index", index}, {"instance", path}, {"instance_hash", hash}, {"seed", seed}};
  };
  EXPECT_EQ(plan.place_of(line(3, "d.cnf", "d0", zeros)), 3U);
  EXPECT_EQ(plan.place_of(line(3, "moved/d.cnf", "d0", zeros)), 3U);
  EXPECT_EQ(plan.place_of(line(3, "d.cnf", "c0", zeros)), std::nullopt);
  EXPECT_EQ(plan.place_of(line(3, "d.cnf", "d0", std::string(63, '0') + "1")), std::nullopt);
  EXPECT_EQ(plan.place_of(line(5, "f.cnf", "d0", zeros)), std::nullopt);
  EXPECT_EQ(plan.place_of({{"instance_index", 3}, {"instance", "d.cnf"}}), std::nullopt);
  EXPECT_EQ(plan.place_of({{"seed_index", 3}, {"track", "variable_count=100,clauses_per_thousand_variables=450"}}),
            std::nullopt);
}

TEST(SweepPlanTest, FilesOnSeedsAreNumberedFileByFileAndALineNeedsItsSeedIndex) {
  // Three files on seeds 4..7: place p is file p / 3 on seed 4 + p % 3; shard 1/2 takes the odd places.
  const std::string zeros(64, '0');
  std::vector<kelp_host::instances::FileIdentity> identities = {{"a0", zeros}, {"b0", zeros}, {"c0", zeros}};
  SweepPlan plan({"a.cnf", "b.cnf", "c.cnf"}, identities, 4, 7, 1, 2);
  EXPECT_EQ(plan.runs(), 9U);
  EXPECT_EQ(walk(plan, 20), (std::vector<uint64_t>{1, 3, 5, 7}));
  EXPECT_EQ(plan.runs_in_shard(), 4U);
  EXPECT_EQ(plan.head(5),
            (nlohmann::ordered_json{
                {"instance_index", 1}, {"instance", "b.cnf"}, {"instance_hash", "b0"}, {"seed_index", 6}}));
  EXPECT_EQ(plan.label(5), "instance b.cnf, seed index 6");
  for (uint64_t place = 0; place < 9; ++place) {
    EXPECT_EQ(plan.place_of(plan.head(place)), place);
    expect_fields_of_head(plan, place);
  }
  EXPECT_EQ(plan.place_of({{"instance_index", 1}, {"instance", "b.cnf"}, {"instance_hash", "b0"}}), std::nullopt)
      << "no seed index";
  EXPECT_EQ(plan.place_of({{"instance_index", 1}, {"instance", "b.cnf"}, {"instance_hash", "b0"}, {"seed_index", 7}}),
            std::nullopt);
  EXPECT_EQ(plan.place_of({{"instance_index", 1}, {"instance", "b.cnf"}, {"instance_hash", "c0"}, {"seed_index", 6}}),
            std::nullopt)
      << "another file's content";
  SweepPlan none({"a.cnf"}, {{"a0", zeros}}, 3, 3, 0, 1);
  EXPECT_EQ(none.runs(), 0U);
  EXPECT_EQ(walk(none, 5), std::vector<uint64_t>{});
  EXPECT_THROW(SweepPlan({"a.cnf", "b.cnf"}, {{"a0", zeros}, {"b0", zeros}}, 0, UINT64_MAX, 0, 1),
               std::invalid_argument);
}

}  // namespace
