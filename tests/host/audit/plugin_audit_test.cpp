// The audit's findings on a table of tiny shared objects, each one thing away from a plugin that
// passes, and on files that are not plugins.
#include "host/audit/plugin_audit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using kelp_host::audit::audit_plugin;

std::string joined(const std::vector<std::string>& findings) {
  std::string text;
  // Each finding ends in a newline, so a part searched for in the result cannot match across two
  // findings.
  for (const std::string& finding : findings) text += finding + "\n";
  return text;
}

TEST(PluginAuditTest, EachTinyObjectHasExactlyTheFindingsOfWhatItAddsOrLacks) {
  struct Case {
    const char* path;
    std::vector<std::string> findings;  // each a part of one finding
  };
  const Case cases[] = {
      {KELP_AUDIT_committing, {}},
      {KELP_AUDIT_bare, {"has no __commit_tls"}},
      {KELP_AUDIT_extra_export, {"exports extra_export"}},
      {KELP_AUDIT_imports_malloc, {"imports free", "imports malloc"}},
      {KELP_AUDIT_no_help, {"does not export help"}},
      {KELP_AUDIT_uncommitted_helper, {"returns without committing: helper"}},
  };
  for (const Case& c : cases) {
    kelp_host::audit::AuditReport report = audit_plugin(c.path);
    SCOPED_TRACE(c.path);
    // A failed ASSERT leaves the whole test, so the cases after it in the table do not run.
    ASSERT_TRUE(report.is_plugin) << report.not_a_plugin;
    // The count catches findings nobody listed: for the malloc case a third finding fails here
    // even if both parts are present, and for the empty list of the first case this is the only
    // check on findings.
    ASSERT_EQ(report.findings.size(), c.findings.size()) << joined(report.findings);
    for (const std::string& part : c.findings) {
      EXPECT_NE(joined(report.findings).find(part), std::string::npos) << part;
    }
  }
}

TEST(PluginAuditTest, AFileThatIsNoSharedObjectIsNoPlugin) {
  const std::string text = testing::TempDir() + "/not-a-plugin.so";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the audit opens it.
  std::ofstream(text) << "just text\n";
  for (const std::string& path : {text, testing::TempDir() + "/missing.so"}) {
    kelp_host::audit::AuditReport report = audit_plugin(path);
    EXPECT_FALSE(report.is_plugin) << path;
    EXPECT_NE(report.not_a_plugin.find(path + " is not a plugin"), std::string::npos) << report.not_a_plugin;
  }
}

}  // namespace
