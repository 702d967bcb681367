#include "host/sweep/sweep_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/process/fd_io.h"
#include "host/results/fields.h"
#include "host/sweep/bench_failure.h"

namespace kelp_host::sweep {

namespace {

std::string reason() { return std::strerror(errno); }

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The first field in which a line's sweep differs from this one's, for the refusal.
std::string difference(const nlohmann::ordered_json& theirs, const nlohmann::ordered_json& ours) {
  if (!theirs.is_object()) return "it names no sweep";
  for (const auto& [key, value] : ours.items()) {
    auto found = theirs.find(key);
    if (found == theirs.end()) return "its sweep has no " + key;
    if (*found != value) return key + " was " + found->dump() + ", now " + value.dump();
  }
  return "its sweep has other fields";
}

}  // namespace

namespace {
// The journal of this process's sweep, for abandon_empty_journal(); there is one at a time.
SweepJournal* open_journal = nullptr;
}  // namespace

SweepJournal::SweepJournal(std::string out, bool resume, const SweepPlan& plan, const nlohmann::ordered_json& sweep,
                           const std::function<void(const nlohmann::ordered_json& line)>& on_kept)
    : out_path_(std::move(out)), journal_path_(out_path_ + ".journal") {
  // The rename at the end would fail on a folder; say so before any work is done.
  struct stat target {};
  if (stat(out_path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    throw JournalRefused("--out " + out_path_ + ": is a folder; expected a file name");
  }
  int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (resume ? 0 : O_EXCL);
  journal_.reset(open(journal_path_.c_str(), flags, 0644));
  if (!journal_) {
    if (errno == EEXIST) {
      throw JournalRefused("--out " + out_path_ + ": " + journal_path_ +
                           " holds the lines of an unfinished sweep: add --resume to continue it, or remove it");
    }
    throw JournalRefused("--out " + out_path_ + ": cannot create " + journal_path_ + ": " + reason());
  }
  open_journal = this;
  if (!resume) {
    journal_known_ = true;
    return;
  }
  try {
    read_back(0, journal_path_, plan, sweep, on_kept);
    journal_known_ = true;
    old_out_.reset(open(out_path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (old_out_) {
      read_back(1, out_path_, plan, sweep, on_kept);
    } else if (errno != ENOENT) {
      throw BenchFailure("--resume: cannot read " + out_path_ + ": " + reason());
    }
  } catch (...) {
    open_journal = nullptr;
    remove_if_empty();  // a refused --out must not leave a journal that blocks the next sweep
    throw;
  }
}

void abandon_empty_journal() {
  if (open_journal != nullptr) open_journal->abandon();
}

void SweepJournal::abandon() { remove_if_empty(); }

SweepJournal::~SweepJournal() {
  if (open_journal == this) open_journal = nullptr;
  remove_if_empty();
}

void SweepJournal::remove_if_empty() {
  if (!committed_ && journal_known_ && journal_size_ == 0) unlink(journal_path_.c_str());
}

void SweepJournal::read_back(int source, const std::string& name, const SweepPlan& plan,
                             const nlohmann::ordered_json& sweep,
                             const std::function<void(const nlohmann::ordered_json& line)>& on_kept) {
  int fd = source == 0 ? journal_.get() : old_out_.get();
  std::string pending;
  uint64_t offset = 0;  // of `pending`'s first byte
  uint64_t line_number = 0;
  char buffer[1 << 16];
  auto take = [&](std::string_view line, uint64_t at) {
    ++line_number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    auto refuse = [&](const std::string& why) {
      throw JournalRefused("--resume: " + name + " line " + std::to_string(line_number) + " " + why);
    };
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) refuse("is not a line of kelp bench");
    auto theirs = parsed.find(results::field::kSweep);
    if (theirs == parsed.end() || *theirs != sweep) {
      refuse("was made with other options (" +
             difference(theirs == parsed.end() ? nlohmann::ordered_json() : *theirs, sweep) + ")");
    }
    std::optional<uint64_t> place = plan.place_of(parsed);
    if (!place) refuse("names no run of this sweep");
    if (!plan.in_shard(*place)) refuse("is " + plan.label(*place) + ", not of this shard");
    if (lines_.emplace(*place, Where{source, at, line.size() + 1}).second) on_kept(parsed);
  };
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BenchFailure("--resume: cannot read " + name + ": " + reason());
    if (n == 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      take(std::string_view(pending).substr(start, end - start), offset + start);
    }
    pending.erase(0, start);
    offset += start;
  }
  // A last line without its end is not a finished run (in OUT, which is only ever renamed into
  // place whole, it was cut by hand): it runs again.
  if (source == 0) {
    // A line cut short by a crash is not a finished run: drop it, so the next append starts clean.
    if (!pending.empty() && ftruncate(fd, static_cast<off_t>(offset)) != 0) {
      throw BenchFailure("--resume: cannot cut the unfinished last line of " + name + ": " + reason());
    }
    journal_size_ = offset;
  }
}

void SweepJournal::append(uint64_t place, const std::string& line) {
  if (!process::write_all(journal_.get(), line.data(), line.size())) {
    std::string why = reason();
    // Whatever part of the line went out is not a line; the journal ends with the last whole one.
    if (ftruncate(journal_.get(), static_cast<off_t>(journal_size_)) != 0) {
    }
    throw BenchFailure("cannot write " + journal_path_ + ": " + why);
  }
  lines_.emplace(place, Where{0, journal_size_, line.size()});
  journal_size_ += line.size();
}

void SweepJournal::commit() {
  std::string temporary = out_path_ + ".tmp-" + std::to_string(getpid());
  process::UniqueFd out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) throw BenchFailure("--out " + out_path_ + ": cannot create " + temporary + ": " + reason());
  auto fail = [&](const std::string& what) {
    std::string why = reason();
    unlink(temporary.c_str());
    throw BenchFailure("--out " + out_path_ + ": cannot " + what + ": " + why);
  };
  std::string chunk;
  std::string line;
  for (const auto& [place, where] : lines_) {
    line.resize(where.size);
    int source = where.source == 0 ? journal_.get() : old_out_.get();
    if (pread(source, line.data(), line.size(), static_cast<off_t>(where.offset)) !=
        static_cast<ssize_t>(line.size())) {
      fail("read back line " + std::to_string(place));
    }
    chunk += line;
    if (chunk.size() >= (1 << 20)) {
      if (!process::write_all(out.get(), chunk.data(), chunk.size())) fail("write " + temporary);
      chunk.clear();
    }
  }
  if (!process::write_all(out.get(), chunk.data(), chunk.size())) fail("write " + temporary);
  if (fsync(out.get()) != 0) fail("sync " + temporary);
  if (rename(temporary.c_str(), out_path_.c_str()) != 0) fail("rename " + temporary + " to it");
  committed_ = true;
  // The rename lasts only once the folder is on disk too; the journal goes after it.
  process::UniqueFd folder(open(folder_of(out_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.get());
  unlink(journal_path_.c_str());
}

}  // namespace kelp_host::sweep
