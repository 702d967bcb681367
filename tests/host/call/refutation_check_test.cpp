// The independent check of a claim of unsatisfiability: each verdict, the solver it falls back
// on, and the verdicts kept by the instance's content.
#include "host/call/refutation_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/text/dimacs.h"
#include "tests/fixtures/pigeonhole.h"

namespace {

using kelp_host::call::check_refutation;
using kelp_host::call::RefutationCheck;
using Verdict = RefutationCheck::Verdict;

kelp_host::Instance pigeonhole(int pigeons, int holes) {
  return kelp_host::text::read_dimacs(pigeonhole::dimacs(pigeons, holes));
}

// PATH for the length of a scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : saved_(std::getenv("PATH")) { setenv("PATH", path.c_str(), 1); }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
};

TEST(RefutationCheckTest, EachVerdictWithEitherSolver) {
  // A folder whose only solver is minisat, for the fallback.
  char folder[] = "/tmp/kelp-minisat-only-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string link = std::string(folder) + "/minisat";
  ASSERT_EQ(symlink("/usr/bin/minisat", link.c_str()), 0) << "is Debian's minisat installed?";
  struct Case {
    const char* name;
    kelp_host::Instance instance;
    double seconds;
    Verdict verdict;
    std::string detail;
  };
  for (const std::string& solver : {std::string("cadical"), std::string("minisat")}) {
    SCOPED_TRACE(solver);
    const bool fallback = solver == "minisat";
    // Instances of their own per solver: a verdict is kept once found.
    const int shift = fallback ? 1 : 0;
    const Case cases[] = {
        {"unsatisfiable", pigeonhole(5 + shift, 4 + shift), 60, Verdict::kConfirmed, ""},
        {"satisfiable", pigeonhole(4 + shift, 4 + shift), 60, Verdict::kSatisfiable, ""},
        {"beyond the time limit", pigeonhole(13 + shift, 12 + shift), 0.2, Verdict::kUnfinished,
         solver + " did not finish within 0.2 s"},
    };
    const ScopedPath path(fallback ? std::string(folder) : std::string(std::getenv("PATH")));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const RefutationCheck check = check_refutation(c.instance, c.seconds);
      EXPECT_EQ(check.verdict, c.verdict);
      EXPECT_EQ(check.checker, solver);
      EXPECT_EQ(check.detail, c.detail);
    }
  }
  unlink(link.c_str());
  rmdir(folder);
}

TEST(RefutationCheckTest, AVerdictIsKeptByContentAndAMissingCheckerSettlesNothing) {
  const kelp_host::Instance refuted = pigeonhole(7, 6);
  ASSERT_EQ(check_refutation(refuted, 60).verdict, Verdict::kConfirmed);
  const ScopedPath nowhere("/nonexistent");
  // The same clauses from another reading: the kept verdict, with no solver to ask.
  EXPECT_EQ(check_refutation(pigeonhole(7, 6), 60).verdict, Verdict::kConfirmed);
  const RefutationCheck missing = check_refutation(pigeonhole(8, 7), 60);
  EXPECT_EQ(missing.verdict, Verdict::kUnfinished);
  EXPECT_EQ(missing.detail, "no checker installed (cadical or minisat)");
}

}  // namespace
