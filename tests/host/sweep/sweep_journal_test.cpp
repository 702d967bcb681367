// SweepJournal on its own: lines taken in any order and flushed in rounds come out of commit()
// whole and ordered, from the journal and from a kept OUT with blank lines between; and a
// journal changed behind the runner's back (a line altered, added, lost or cut) breaks the
// commit off, naming the file and the line, with both files kept as they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "host/sweep/bench_failure.h"
#include "host/sweep/stop_signals.h"
#include "host/sweep/sweep_journal.h"
#include "host/sweep/sweep_plan.h"

namespace {

using kelp_host::sweep::BenchFailure;
using kelp_host::sweep::SweepJournal;
using kelp_host::sweep::SweepPlan;

const char* const kTrack = "variable_count=100,clauses_per_thousand_variables=450";

const nlohmann::ordered_json& sweep() {
  static const nlohmann::ordered_json value = {{"plugin", "p.so"}, {"track", kTrack}, {"seeds", "0..6"}, {"runs", 6}};
  return value;
}

std::string line(uint64_t seed) {
  return nlohmann::ordered_json{{"seed_index", seed}, {"track", kTrack}, {"outcome", "solved"}, {"sweep", sweep()}}
             .dump() +
         "\n";
}

// The lines of seeds 0 .. count - 1, in order: a whole sweep's file.
std::string lines_up_to(uint64_t count) {
  std::string lines;
  for (uint64_t seed = 0; seed < count; ++seed) lines += line(seed);
  return lines;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SweepJournalTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::path(testing::TempDir()) / ("sweep_journal_" + std::to_string(getpid()) + "_" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    out_ = (folder_ / "sweep.jsonl").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::unique_ptr<SweepJournal> open(bool resume) {
    return std::make_unique<SweepJournal>(out_, resume, plan_, sweep(), [](const nlohmann::ordered_json&) {});
  }

  SweepPlan plan_{0, 6, {{100, 450}}, 0, 1};
  std::filesystem::path folder_;
  std::string out_;
};

TEST_F(SweepJournalTest, LinesTakenInAnyOrderGoToTheJournalInTheSweepsOrderAndItBecomesTheFile) {
  auto journal = open(false);
  for (uint64_t seed : {2, 0, 1}) journal->append(seed, line(seed));
  EXPECT_EQ(journal->kept_count(), 0U) << "taken, not yet written";
  EXPECT_EQ(read_file(journal->path()), "");
  journal->flush();
  EXPECT_EQ(journal->kept_count(), 3U);
  EXPECT_EQ(read_file(journal->path()), line(0) + line(1) + line(2)) << "2 waited for 0 and 1";
  journal->append(4, line(4));
  journal->hand_over();
  EXPECT_EQ(journal->kept_count(), 3U) << "4 waits for 3";
  for (uint64_t seed : {3, 5}) journal->append(seed, line(seed));
  journal->commit();
  EXPECT_EQ(read_file(out_), lines_up_to(6));
  EXPECT_FALSE(std::filesystem::exists(out_ + ".journal"));
}

// A line that waits too long for an earlier one, or is there when the lines are flushed (a
// stop), goes to the journal out of order; from then on lines go in the order they come, and the
// commit writes them ordered into a new file.
TEST_F(SweepJournalTest, ALineThatCannotWaitGoesOutOfOrderAndTheCommitOrdersTheLines) {
  struct Case {
    const char* what;
    std::function<void(SweepJournal&)> after_first;
  };
  const Case cases[] = {
      {"it waited past its time",
       [](SweepJournal& journal) {
         usleep(SweepJournal::kHoldNs / 1000 + 20'000);
         journal.hand_over();
       }},
      {"the lines were flushed", [](SweepJournal& journal) { journal.flush(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(out_);
    auto journal = open(false);
    journal->append(1, line(1));
    c.after_first(*journal);
    EXPECT_EQ(read_file(journal->path()), line(1));
    for (uint64_t seed : {3, 0, 2}) journal->append(seed, line(seed));
    journal->flush();
    EXPECT_EQ(read_file(journal->path()), line(1) + line(3) + line(0) + line(2));
    for (uint64_t seed : {5, 4}) journal->append(seed, line(seed));
    journal->commit();
    EXPECT_EQ(read_file(out_), lines_up_to(6));
    EXPECT_FALSE(std::filesystem::exists(out_ + ".journal"));
  }
}

// A stop while the files are read back ends the reading at once and changes neither file. In a
// child: a stop that has come stays caught for the process.
TEST_F(SweepJournalTest, AStopDuringTheReadBackLeavesBothFilesAsTheyWere) {
  std::string lines;
  for (uint64_t seed : {1, 0}) lines += line(seed);
  std::ofstream(out_ + ".journal", std::ios::binary) << lines;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    kelp_host::sweep::StopSignals signals;
    raise(SIGTERM);
    int status = 3;
    try {
      open(true);
    } catch (const kelp_host::sweep::ReadBackStopped& stopped) {
      status = stopped.signal() == SIGTERM && std::string(stopped.what()) == "interrupted while reading back " + out_ +
                                                                                 ".journal; nothing was changed"
                   ? 0
                   : 2;
    } catch (...) {
      status = 4;
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(out_ + ".journal"), lines);
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// A worker's line is taken by its fields; one that does not parse whole never reaches OUT.
TEST_F(SweepJournalTest, ALineThatDoesNotParseWholeIsNotCommitted) {
  auto journal = open(false);
  std::string broken = line(1);
  broken.replace(broken.find(",\"track\""), 1, ",,");
  for (uint64_t seed : {2, 0}) journal->append(seed, line(seed));
  journal->append(1, broken);
  try {
    journal->commit();
    ADD_FAILURE() << "committed";
  } catch (const BenchFailure& error) {
    EXPECT_EQ(std::string(error.what()), "--out " + out_ + ": the line of seed index 1 in " + journal->path() +
                                             " is not a JSON line of `kelp bench` (kept as it is)");
  }
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_EQ(read_file(journal->path()), line(0) + broken + line(2));
}

// The journal's writer and the threads that check (and copy) a large sweep's lines in parts,
// run under ThreadSanitizer too.
class SweepJournalConcurrencyTest : public SweepJournalTest {};

TEST_F(SweepJournalConcurrencyTest, ALargeSweepIsCheckedInPartsAtOnceAndAChangeInAnyIsCaught) {
  // Enough lines for several parts, taken out of order, in small rounds (which the runner writes
  // itself) and large ones (which its writer thread takes) by turns; the journal either becomes
  // the file or (its first line flushed out of order) is copied.
  constexpr uint64_t kRuns = 12000;
  plan_ = SweepPlan(0, kRuns, {{100, 450}}, 0, 1);
  const std::string whole = lines_up_to(kRuns);
  for (bool copied : {false, true}) {
    for (uint64_t changed : {UINT64_MAX, uint64_t{10}, kRuns / 2 + 3, kRuns - 10}) {
      SCOPED_TRACE(std::to_string(changed) + (copied ? ", copied" : ", in place"));
      std::filesystem::remove(out_);
      std::filesystem::remove(out_ + ".journal");
      auto journal = open(false);
      std::string taken;
      for (uint64_t k = 0; k < kRuns; ++k) {
        uint64_t seed = k ^ 5;  // swaps neighbours within each group of eight
        journal->append(seed, line(seed));
        taken += line(seed);
        if (copied && k == 0) journal->flush();
        bool small_rounds = (k / 700) % 2 == 0;
        if ((small_rounds && k % 7 == 0) || k % 700 == 699) journal->hand_over();
      }
      journal->flush();
      EXPECT_EQ(read_file(journal->path()), copied ? taken : whole);
      if (changed != UINT64_MAX) {
        int fd = ::open(journal->path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "X", 1, static_cast<off_t>(changed * line(0).size() + 20)), 1);
        close(fd);
        EXPECT_THROW(journal->commit(4), BenchFailure);
        EXPECT_FALSE(std::filesystem::exists(out_));
        continue;
      }
      journal->commit(4);
      EXPECT_EQ(read_file(out_), whole);
    }
  }
}

TEST_F(SweepJournalConcurrencyTest, AWriteThatFailsOnTheWriterKeepsTheWholeLinesBeforeItAndBreaksTheSweepOff) {
  // In a child whose files cannot grow past 20000 bytes: one large round, for the writer.
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    int status = 0;
    try {
      auto journal = open(false);
      for (uint64_t k = 0; k < 300; ++k) journal->append(k % 6, line(k % 6));
      journal->hand_over();
      journal->flush();
      status = 1;  // written past the limit
    } catch (const BenchFailure& error) {
      std::string said = error.what();
      if (said.find("cannot write " + out_ + ".journal: File too large") == std::string::npos) status = 2;
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string journal = read_file(out_ + ".journal");
  uint64_t whole = 20000 / line(0).size();  // the lines are alike but for their seed's digit
  EXPECT_EQ(journal.size(), whole * line(0).size()) << "ends with the last whole line";
}

TEST_F(SweepJournalTest, AResumedSweepKeepsBothFilesLinesAroundBlankOnesAndRunsOnlyTheRest) {
  // OUT with a blank line and a part line at its end (cut by hand), a journal with a blank line
  // and the same line for one run as OUT (a runner that ended between the rename and the removal).
  std::ofstream(out_, std::ios::binary) << line(0) << "\n" << line(1) << line(3).substr(0, 10);
  std::ofstream(out_ + ".journal", std::ios::binary) << line(1) << "  \n" << line(2);
  auto journal = open(true);
  EXPECT_EQ(journal->kept_count(), 3U);
  for (uint64_t seed = 0; seed < 6; ++seed) EXPECT_EQ(journal->kept(seed), seed < 3) << seed;
  for (uint64_t seed : {4, 3, 5}) journal->append(seed, line(seed));
  journal->flush();
  journal->commit();
  EXPECT_EQ(read_file(out_), lines_up_to(6));
}

TEST_F(SweepJournalTest, AJournalChangedDuringTheSweepBreaksTheCommitOffAndIsKept) {
  // The journal as it is when it becomes the file (in sweep order) and when its lines are
  // copied (a line flushed out of order first), each changed in each way. `o` is the order.
  struct Case {
    const char* what;
    std::function<void(int fd, const std::string& written)> change;
    std::function<std::string(const uint64_t* o)> said;
  };
  auto seed_index = [](uint64_t seed) { return "seed index " + std::to_string(seed); };
  const Case cases[] = {
      {"a line altered in place",
       [](int fd, const std::string& written) {
         ASSERT_EQ(pwrite(fd, "X", 1, static_cast<off_t>(written.find("solved"))), 1);
       },
       [&](const uint64_t* o) {
         return "line 1 is not the line of " + seed_index(o[0]) +
                " that this sweep wrote there; it changed during the sweep";
       }},
      {"a line added",
       [](int fd, const std::string& written) {
         ASSERT_GT(pwrite(fd, line(4).data(), line(4).size(), static_cast<off_t>(written.size())), 0);
       },
       [](const uint64_t*) { return std::string("line 4 holds a line that this sweep did not write"); }},
      {"a line lost",
       [](int fd, const std::string&) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(2 * line(2).size())), 0); },
       [&](const uint64_t* o) { return "has lost the line of " + seed_index(o[2]); }},
      {"a part line added",
       [](int fd, const std::string& written) {
         ASSERT_EQ(pwrite(fd, "{\"seed", 6, static_cast<off_t>(written.size())), 6);
       },
       [](const uint64_t*) { return std::string("ends in a part line that this sweep did not write"); }},
      {"a blank line between",
       [](int fd, const std::string& written) {
         std::string changed = written.substr(0, line(2).size()) + "\n" + written.substr(line(2).size());
         ASSERT_EQ(pwrite(fd, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
       },
       [&](const uint64_t* o) {
         return "line 3 is not the line of " + seed_index(o[1]) +
                " that this sweep wrote there; it changed during the sweep";
       }},
  };
  const uint64_t in_order[] = {0, 1, 2};
  const uint64_t out_of_order[] = {2, 0, 1};
  for (const uint64_t* order : {in_order, out_of_order}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (order == in_order ? ", in order" : ", out of order"));
      std::filesystem::remove(out_ + ".journal");
      auto journal = open(false);
      for (int k = 0; k < 3; ++k) {
        journal->append(order[k], line(order[k]));
        if (k == 0) journal->flush();
      }
      journal->flush();
      std::string written = read_file(journal->path());
      ASSERT_EQ(written, line(order[0]) + line(order[1]) + line(order[2]));
      int fd = ::open(journal->path().c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      c.change(fd, written);
      close(fd);
      std::string changed = read_file(journal->path());
      try {
        journal->commit();
        ADD_FAILURE() << "committed";
      } catch (const BenchFailure& error) {
        std::string said = error.what();
        EXPECT_NE(said.find("--out " + out_ + ": " + journal->path() + " " + c.said(order) + " (kept as it is)"),
                  std::string::npos)
            << said;
      }
      EXPECT_FALSE(std::filesystem::exists(out_));
      EXPECT_EQ(read_file(journal->path()), changed);
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
      }
    }
  }
}

}  // namespace
