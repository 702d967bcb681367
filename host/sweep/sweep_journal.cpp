#include "host/sweep/sweep_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/results/fields.h"
#include "host/sweep/bench_failure.h"
#include "host/sweep/file_digest.h"
#include "host/sweep/identity_hash.h"
#include "host/sweep/stop_signals.h"
#include "host/sweep/sweep_line_reader.h"
#include "host/sweep/sweep_run.h"
#include "host/text/bounded_json.h"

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

// The process holding a write lock on the file, 0 when none does (or it is not visible here).
pid_t lock_holder(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

std::string held_by(const std::string& out, const std::string& journal, pid_t holder) {
  std::string who = holder > 0 ? "another kelp bench (PID " + std::to_string(holder) + ")" : "another kelp bench";
  return "--out " + out + ": " + who + " is running this sweep (it holds " + journal +
         "); wait for it to end, or stop it, before resuming";
}

// What a line's bytes are known by between its reading (or writing) and the end: any change
// of them shows.
uint64_t line_hash(std::string_view text) { return hash_identity(text).low; }

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Reads `fd` from its start in large pieces, handing each whole line (without its '\n') and
// its offset to `take`; returns the offset after the last whole line. `before_read` comes
// before each read (a stop's check).
uint64_t read_lines(int fd, const std::string& name, const std::function<void()>& before_read,
                    const std::function<void(std::string_view line, uint64_t at)>& take) {
  std::string pending;
  size_t searched = 0;  // bytes of `pending` known to hold no line end
  uint64_t offset = 0;  // of `pending`'s first byte
  std::vector<char> buffer(1 << 20);
  while (true) {
    if (before_read) before_read();
    ssize_t n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset + pending.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BenchFailure("cannot read " + name + ": " + reason());
    if (n == 0) break;
    pending.append(buffer.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', std::max(start, searched))) != std::string::npos; start = end + 1) {
      take(std::string_view(pending).substr(start, end - start), offset + start);
    }
    pending.erase(0, start);
    offset += start;
    searched = pending.size();
  }
  return offset;
}

// The journal of this process's sweep, for abandon_empty_journal(); there is one at a time.
SweepJournal* open_journal = nullptr;

}  // namespace

SweepJournal::SweepJournal(std::string out, bool resume, const SweepPlan& plan, const nlohmann::ordered_json& sweep,
                           const std::function<void(const nlohmann::ordered_json& line)>& on_kept)
    : plan_(plan), sweep_(sweep), out_path_(std::move(out)), journal_path_(out_path_ + ".journal") {
  // The rename at the end would fail on a folder; say so before any work is done.
  struct stat target {};
  if (stat(out_path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    throw JournalRefused("--out " + out_path_ + ": is a folder; expected a file name");
  }
  open_locked(resume);
  open_journal = this;
  if (!resume) {
    journal_known_ = true;
    in_order_ = true;
    awaited_ = plan_.first_place();
    return;
  }
  try {
    Places places;
    journal_size_ = scan(0, places, on_kept);
    journal_known_ = true;
    old_out_.reset(open(out_path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (old_out_) {
      scan(1, places, on_kept);
    } else if (errno != ENOENT) {
      throw BenchFailure("--resume: cannot read " + out_path_ + ": " + reason());
    }
    resumed_.reserve(places.size());
    for (const auto& [place, where] : places) resumed_.push_back(place);
    // Only a journal that starts empty can become the file itself.
    in_order_ = lines_.empty() && !old_out_;
    if (in_order_) awaited_ = plan_.first_place();
    // A line cut short by a crash is not a finished run: drop it, so the next append starts clean.
    struct stat journal {};
    if (fstat(journal_.get(), &journal) == 0 && static_cast<uint64_t>(journal.st_size) != journal_size_ &&
        ftruncate(journal_.get(), static_cast<off_t>(journal_size_)) != 0) {
      throw BenchFailure("--resume: cannot cut the unfinished last line of " + journal_path_ + ": " + reason());
    }
  } catch (...) {
    open_journal = nullptr;
    remove_if_empty();  // a refused --out must not leave a journal that blocks the next sweep
    throw;
  }
}

void SweepJournal::open_locked(bool resume) {
  int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (resume ? 0 : O_EXCL);
  // A runner that held the journal may end, and remove it, between the opening and the lock:
  // then the lock is on a file no longer there, and the path is opened again.
  for (int attempt = 0;; ++attempt) {
    journal_.reset(open(journal_path_.c_str(), flags, 0644));
    if (!journal_) {
      if (errno == EEXIST) {
        process::UniqueFd existing(open(journal_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (existing) {
          if (pid_t holder = lock_holder(existing.get()); holder != 0) {
            throw JournalRefused(held_by(out_path_, journal_path_, holder));
          }
        }
        throw JournalRefused("--out " + out_path_ + ": " + journal_path_ +
                             " holds the lines of an unfinished sweep: add --resume to continue it, or remove it");
      }
      throw JournalRefused("--out " + out_path_ + ": cannot create " + journal_path_ + ": " + reason());
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(journal_.get(), F_SETLK, &lock) != 0) {
      if (errno == EACCES || errno == EAGAIN) {
        throw JournalRefused(held_by(out_path_, journal_path_, lock_holder(journal_.get())));
      }
      throw JournalRefused("--out " + out_path_ + ": cannot lock " + journal_path_ + ": " + reason() +
                           " (the sweep's file must be on a file system with record locks)");
    }
    struct stat by_fd {};
    struct stat by_path {};
    if (fstat(journal_.get(), &by_fd) == 0 && lstat(journal_path_.c_str(), &by_path) == 0 &&
        by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino) {
      return;
    }
    if (attempt >= 8) throw JournalRefused("--out " + out_path_ + ": " + journal_path_ + " keeps being replaced");
  }
}

void abandon_empty_journal() {
  if (open_journal != nullptr) open_journal->abandon();
}

void SweepJournal::abandon() { remove_if_empty(); }

SweepJournal::~SweepJournal() {
  stop_writer();
  if (open_journal == this) open_journal = nullptr;
  remove_if_empty();
}

void SweepJournal::remove_if_empty() {
  if (!committed_ && journal_known_ && journal_size_ == 0) unlink(journal_path_.c_str());
}

bool SweepJournal::kept(uint64_t place) const { return std::binary_search(resumed_.begin(), resumed_.end(), place); }

uint64_t SweepJournal::scan(int source, Places& places,
                            const std::function<void(const nlohmann::ordered_json& line)>& on_kept) {
  const std::string& name = name_of(source);
  uint64_t line_number = 0;
  auto take = [&](std::string_view line, uint64_t at) {
    ++line_number;
    if (blank(line)) return;
    auto refuse = [&](const std::string& why) {
      throw JournalRefused("--resume: " + name + " line " + std::to_string(line_number) + " " + why);
    };
    bool too_deep = false;
    nlohmann::ordered_json parsed = text::parse_bounded_json(line, &too_deep);
    if (too_deep) refuse("nests deeper than " + std::to_string(text::kMaxJsonDepth) + " levels");
    if (parsed.is_discarded() || !parsed.is_object()) refuse("is not a line of kelp bench");
    try {
      (void)read_sweep_run(parsed);
    } catch (const std::invalid_argument& error) {
      refuse(std::string("is not a line of kelp bench (") + error.what() + ")");
    }
    auto theirs = parsed.find("sweep");
    if (theirs == parsed.end() || *theirs != sweep_) {
      refuse("was made with other options (" +
             difference(theirs == parsed.end() ? nlohmann::ordered_json() : *theirs, sweep_) + ")");
    }
    std::optional<uint64_t> place = plan_.place_of(parsed);
    if (!place) refuse("names no run of this sweep");
    if (!plan_.in_shard(*place)) refuse("is " + plan_.label(*place) + ", not of this shard");
    Where here{source, line_number, sha256_hex(line)};
    auto [found, added] = places.emplace(*place, here);
    if (!added) {
      const Where& first = found->second;
      if (first.source == source) {
        refuse("repeats the run of line " + std::to_string(first.line_number) + " (" + plan_.label(*place) + ")");
      }
      // A runner that ended between renaming OUT into place and removing the journal leaves the
      // same line in both; any other difference is a conflict no one can settle here.
      if (first.digest != here.digest) {
        refuse("differs from line " + std::to_string(first.line_number) + " of " + name_of(first.source) + " (" +
               plan_.label(*place) + ")");
      }
    }
    lines_.push_back(Line{*place, at, line.size() + 1, line_hash(line), source});
    if (added) on_kept(parsed);
  };
  auto stop = [&] {
    if (StopSignals::caught() != 0) {
      throw ReadBackStopped("interrupted while reading back " + name + "; nothing was changed", StopSignals::caught());
    }
  };
  // A last line without its end is not a finished run (in OUT, which is only ever renamed into
  // place whole, it was cut by hand): it runs again.
  return read_lines(source == 0 ? journal_.get() : old_out_.get(), name, stop, take);
}

void SweepJournal::verify(int source) const {
  const std::string& name = name_of(source);
  auto fail = [&](const std::string& why) {
    throw BenchFailure("--out " + out_path_ + ": " + name + " " + why + " (kept as it is)");
  };
  const char* whose = source == 0 ? "wrote" : "read";
  auto expected = lines_.begin();
  auto next_expected = [&] {
    while (expected != lines_.end() && expected->source != source) ++expected;
  };
  next_expected();
  uint64_t line_number = 0;
  auto take = [&](std::string_view line, uint64_t at) {
    ++line_number;
    if (blank(line)) return;
    std::string where = "line " + std::to_string(line_number);
    if (expected == lines_.end())
      fail(where + " holds a line that this sweep did not " + (source == 0 ? "write" : "read"));
    if (expected->offset != at || expected->size != line.size() + 1 || expected->hash != line_hash(line)) {
      fail(where + " is not the line of " + plan_.label(expected->place) + " that this sweep " + whose +
           " there; it changed during the sweep");
    }
    ++expected;
    next_expected();
  };
  int fd = source == 0 ? journal_.get() : old_out_.get();
  uint64_t end = read_lines(fd, name, {}, take);
  if (expected != lines_.end()) fail("has lost the line of " + plan_.label(expected->place));
  // The runner's own appends are whole, so at the end of the journal a part line is a write
  // that was not the runner's.
  struct stat file {};
  if (source == 0 && (fstat(fd, &file) != 0 || static_cast<uint64_t>(file.st_size) != end)) {
    fail("ends in a part line that this sweep did not write");
  }
}

void SweepJournal::append(uint64_t place, std::string_view line) {
  if (in_order_ && awaited_ && place > *awaited_) {
    auto [where, added] = held_.emplace(place, line);
    if (added) {
      held_bytes_ += line.size();
      held_since_.emplace_back(place, process::monotonic_ns());
      return;
    }
  }
  if (in_order_ && (!awaited_ || place != *awaited_)) release_held(true);  // not a place it awaits
  pending_.append(line);
  pending_lines_.emplace_back(place, line.size());
  if (!in_order_) return;
  // The lines that waited for this one follow it.
  awaited_ = plan_.next_place(place);
  for (auto first = held_.begin(); first != held_.end() && awaited_ && first->first == *awaited_;
       first = held_.erase(first)) {
    pending_.append(first->second);
    pending_lines_.emplace_back(first->first, first->second.size());
    held_bytes_ -= first->second.size();
    awaited_ = plan_.next_place(first->first);
  }
}

void SweepJournal::release_held(bool all) {
  if (!in_order_ || held_.empty()) return;
  // A line that waits on is not kept: one waits as long as a run's line before it may reasonably
  // take, and they take as much memory as a round's lines may.
  constexpr uint64_t kMostHeldBytes = uint64_t{16} << 20;
  while (!held_since_.empty() && !held_.contains(held_since_.front().first)) held_since_.pop_front();
  if (!all && held_bytes_ <= kMostHeldBytes &&
      (held_since_.empty() || process::monotonic_ns() - held_since_.front().second < kHoldNs)) {
    return;
  }
  for (const auto& [place, line] : held_) {
    pending_.append(line);
    pending_lines_.emplace_back(place, line.size());
  }
  held_.clear();
  held_bytes_ = 0;
  held_since_.clear();
  in_order_ = false;
}

std::string SweepJournal::write_lines(const std::string& bytes,
                                      const std::vector<std::pair<uint64_t, uint64_t>>& sizes) {
  uint64_t sent = process::write_until_failure(journal_.get(), bytes.data(), bytes.size());
  std::string why = sent == bytes.size() ? std::string() : "cannot write " + journal_path_ + ": " + reason();
  // The lines that went out whole are kept; a part of one that did not is not a line, and the
  // journal ends with the last whole one.
  uint64_t whole = 0;
  size_t count = 0;
  uint64_t size_before = journal_size_;
  for (; count < sizes.size() && whole + sizes[count].second <= sent; ++count) {
    auto [place, size] = sizes[count];
    std::string_view line(bytes.data() + whole, size - 1);
    lines_.push_back(Line{place, size_before + whole, size, line_hash(line), 0});
    whole += size;
  }
  if (whole != sent && ftruncate(journal_.get(), static_cast<off_t>(size_before + whole)) != 0) {
  }
  journal_size_ = size_before + whole;
  written_ += count;
  // The pages written so far start on their way to the disk a few MiB at a time (whole pages,
  // which no later append touches), so that the sync at the end has little left to wait for.
  constexpr uint64_t kStartWriteback = uint64_t{8} << 20;
  if (uint64_t ready = journal_size_ / 4096 * 4096; ready - writeback_from_ >= kStartWriteback) {
    sync_file_range(journal_.get(), static_cast<off_t>(writeback_from_), static_cast<off_t>(ready - writeback_from_),
                    SYNC_FILE_RANGE_WRITE);
    writeback_from_ = ready;
  }
  return why;
}

void SweepJournal::write_on() {
  std::string bytes;
  std::vector<std::pair<uint64_t, uint64_t>> sizes;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return !queued_.empty() || ending_; });
    if (queued_.empty()) return;
    bytes.swap(queued_);
    sizes.swap(queued_lines_);
    writing_ = true;
    bool failed = !failure_.empty();
    lock.unlock();
    std::string why = failed ? std::string() : write_lines(bytes, sizes);
    bytes.clear();
    sizes.clear();
    lock.lock();
    writing_ = false;
    if (failure_.empty()) failure_ = why;
    changed_.notify_all();
  }
}

void SweepJournal::hand_over() {
  release_held(false);
  if (pending_.empty()) return;
  // The writer may fall behind a disk slower than the runs; the runner then waits for it,
  // rather than keep an unbounded backlog.
  constexpr size_t kMostQueued = size_t{64} << 20;
  // A small round, while the writer has nothing to do, is written here at once: waking a thread
  // would cost more than the write. Large ones (the runner has fallen behind) go to the writer.
  constexpr size_t kSmallRound = size_t{16} << 10;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.size() < kMostQueued || !failure_.empty(); });
  if (!failure_.empty()) throw BenchFailure(failure_);
  bool idle = queued_.empty() && !writing_;
  bool here = idle && pending_.size() < kSmallRound;
  if (!here && !writer_.joinable()) {
    try {
      writer_ = std::thread([this] { write_on(); });
    } catch (const std::system_error&) {
      here = true;  // without a thread of its own (nothing is queued then), the runner writes
    }
  }
  if (here) {
    writing_ = true;
    lock.unlock();
    std::string why = write_lines(pending_, pending_lines_);
    pending_.clear();
    pending_lines_.clear();
    lock.lock();
    writing_ = false;
    if (failure_.empty()) failure_ = why;
    if (!failure_.empty()) throw BenchFailure(failure_);
    return;
  }
  if (queued_.empty()) {
    queued_.swap(pending_);
    queued_lines_.swap(pending_lines_);
  } else {
    queued_.append(pending_);
    queued_lines_.insert(queued_lines_.end(), pending_lines_.begin(), pending_lines_.end());
  }
  pending_.clear();
  pending_lines_.clear();
  changed_.notify_all();
}

void SweepJournal::flush() {
  release_held(true);
  hand_over();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty() && !writing_; });
  if (!failure_.empty()) throw BenchFailure(failure_);
}

void SweepJournal::stop_writer() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

SweepJournal::Copied SweepJournal::copy_lines(std::span<const Line* const> lines, int out, uint64_t at) const {
  // Lines next to each other in a file and in the sweep (most of them: runs end about in order)
  // are read back in one piece, and checked again as they are copied.
  constexpr uint64_t kPiece = uint64_t{1} << 20;
  SweepLineReader reader;
  std::string chunk;
  uint64_t chunk_at = at;
  auto write_chunk = [&] {
    if (out < 0) {
      chunk.clear();
      return true;
    }
    if (!process::write_all_at(out, chunk.data(), chunk.size(), chunk_at)) return false;
    // Its way to the disk starts now, so that the sync at the end has little left to wait for.
    sync_file_range(out, static_cast<off_t>(chunk_at), static_cast<off_t>(chunk.size()), SYNC_FILE_RANGE_WRITE);
    chunk_at += chunk.size();
    chunk.clear();
    return true;
  };
  for (size_t first = 0; first < lines.size();) {
    size_t last = first + 1;
    uint64_t size = lines[first]->size;
    while (last < lines.size() && lines[last]->source == lines[first]->source &&
           lines[last]->offset == lines[last - 1]->offset + lines[last - 1]->size && size < kPiece) {
      size += lines[last++]->size;
    }
    int source = lines[first]->source == 0 ? journal_.get() : old_out_.get();
    size_t used = chunk.size();
    chunk.resize(used + size);
    if (pread(source, chunk.data() + used, size, static_cast<off_t>(lines[first]->offset)) !=
        static_cast<ssize_t>(size)) {
      return Copied{lines[first], false, false, EIO, "read back the line of " + plan_.label(lines[first]->place)};
    }
    for (size_t k = first; k < last; ++k) {
      std::string_view line(chunk.data() + used, lines[k]->size);
      if (line.back() != '\n' || line_hash(line.substr(0, line.size() - 1)) != lines[k]->hash) {
        return Copied{lines[k], true, false, EIO, {}};
      }
      // A worker's line was taken by its fields alone (the process that wrote it loaded the
      // plugin): the file is written only of lines that parse whole.
      if (!reader.parses_whole(line.substr(0, line.size() - 1))) return Copied{lines[k], false, true, 0, {}};
      used += lines[k]->size;
    }
    first = last;
    if (chunk.size() >= kPiece && !write_chunk()) return Copied{lines[first - 1], false, false, errno, {}};
  }
  if (!chunk.empty() && !write_chunk()) return Copied{lines.back(), false, false, errno, {}};
  return {};
}

bool SweepJournal::tiled(int source) const {
  uint64_t end = 0;
  for (const Line& line : lines_) {
    if (line.source != source) continue;
    if (line.offset != end) return false;
    end += line.size;
  }
  struct stat file {};
  return fstat(source == 0 ? journal_.get() : old_out_.get(), &file) == 0 && static_cast<uint64_t>(file.st_size) == end;
}

SweepJournal::Copied SweepJournal::copy_in_parts(std::span<const Line* const> lines, int out, size_t parts) const {
  constexpr size_t kLinesPerPart = 2048;
  parts = std::clamp<size_t>(lines.size() / kLinesPerPart, 1, std::max<size_t>(parts, 1));
  std::vector<Copied> copied(parts);
  std::vector<std::thread> helpers;
  uint64_t at = 0;
  size_t first = 0;
  for (size_t part = 0; part < parts; ++part) {
    size_t last = lines.size() * (part + 1) / parts;
    std::span<const Line* const> these = lines.subspan(first, last - first);
    bool started = false;
    if (part + 1 < parts) {
      try {
        helpers.emplace_back([this, these, out, at, &result = copied[part]] { result = copy_lines(these, out, at); });
        started = true;
      } catch (const std::system_error&) {
        // Then this thread copies the part itself.
      }
    }
    if (!started) copied[part] = copy_lines(these, out, at);
    for (const Line* line : these) at += line->size;
    first = last;
  }
  for (std::thread& helper : helpers) helper.join();
  for (const Copied& part : copied) {
    if (part.failed != nullptr) return part;
  }
  return {};
}

void SweepJournal::copy_failed(const Copied& copied, const std::string& temporary) const {
  if (copied.malformed) {
    throw BenchFailure("--out " + out_path_ + ": the line of " + plan_.label(copied.failed->place) + " in " +
                       name_of(copied.failed->source) + " is not a JSON line of `kelp bench` (kept as it is)");
  }
  // The file changed: reading it through names the line.
  if (copied.changed) verify(copied.failed->source);
  std::string why = std::strerror(copied.error);
  if (copied.changed) {
    throw BenchFailure("--out " + out_path_ + ": cannot read back the line of " + plan_.label(copied.failed->place) +
                       " as it was checked: " + why);
  }
  throw BenchFailure("--out " + out_path_ + ": cannot " + (copied.what.empty() ? "write " + temporary : copied.what) +
                     ": " + why);
}

bool SweepJournal::journal_in_order() const {
  if (old_out_ || !tiled(0)) return false;
  for (size_t k = 0; k < lines_.size(); ++k) {
    if (lines_[k].source != 0 || (k != 0 && lines_[k].place <= lines_[k - 1].place)) return false;
  }
  return true;
}

void SweepJournal::commit(size_t copiers) {
  flush();
  std::vector<const Line*> ordered;
  ordered.reserve(lines_.size());
  for (const Line& line : lines_) ordered.push_back(&line);
  if (journal_in_order()) {
    // The journal is the file: its lines are read back and checked as a copy would check them,
    // and it is synced and renamed into place (nothing to write, and no pages to free).
    if (Copied copied = copy_in_parts(ordered, -1, copiers); copied.failed != nullptr) copy_failed(copied, "");
    if (fsync(journal_.get()) != 0)
      throw BenchFailure("--out " + out_path_ + ": cannot sync " + journal_path_ + ": " + reason());
    if (rename(journal_path_.c_str(), out_path_.c_str()) != 0) {
      throw BenchFailure("--out " + out_path_ + ": cannot rename " + journal_path_ + " to it: " + reason());
    }
    committed_ = true;
    process::UniqueFd folder(open(folder_of(out_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.get());
    stop_writer();
    return;
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const Line* a, const Line* b) { return a->place < b->place; });
  // A run in both files (a runner that ended between the rename and the journal's removal) has
  // the same line in both, as the opening checked: it is written once.
  bool dropped[2] = {false, false};
  auto kept_end = std::unique(ordered.begin(), ordered.end(), [&](const Line* a, const Line* b) {
    if (a->place != b->place) return false;
    dropped[b->source] = true;
    return true;
  });
  ordered.erase(kept_end, ordered.end());
  // What the files hold now, not what this process remembers writing: each line must stand
  // where it stood, as it was, and nothing else may have come. Every line written is checked as
  // it is copied below; a file whose lines lie end to end from its start to its end is thereby
  // checked whole, and any other (blank lines, a part line, a line written twice) is read
  // through first.
  for (int source = 0; source < (old_out_ ? 2 : 1); ++source) {
    if (dropped[source] || !tiled(source)) verify(source);
  }

  std::string temporary = out_path_ + ".tmp-" + std::to_string(getpid());
  process::UniqueFd out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) throw BenchFailure("--out " + out_path_ + ": cannot create " + temporary + ": " + reason());
  auto fail = [&](const std::string& what) {
    std::string why = reason();
    unlink(temporary.c_str());
    throw BenchFailure("--out " + out_path_ + ": cannot " + what + ": " + why);
  };
  if (Copied copied = copy_in_parts(ordered, out.get(), copiers); copied.failed != nullptr) {
    unlink(temporary.c_str());
    copy_failed(copied, temporary);
  }
  if (fsync(out.get()) != 0) fail("sync " + temporary);
  if (rename(temporary.c_str(), out_path_.c_str()) != 0) fail("rename " + temporary + " to it");
  committed_ = true;
  // The rename lasts only once the folder is on disk too; the journal goes after it.
  process::UniqueFd folder(open(folder_of(out_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.get());
  unlink(journal_path_.c_str());
  // The journal's last close frees its pages, which for a large sweep takes a while: nothing
  // waits for it (the lines are in OUT, and no one else can open the journal any more).
  stop_writer();
  try {
    std::thread closer([journal = journal_.get(), old_out = old_out_.get()] {
      close(journal);
      if (old_out >= 0) close(old_out);
    });
    journal_.release();
    old_out_.release();
    closer.detach();
  } catch (const std::system_error&) {
    // Then they are closed with the journal.
  }
}

}  // namespace kelp_host::sweep
