/*
 * Renders a sweep's progress as one text line, either a bar redrawn in place on a terminal or a
 * new log line per tenth of the runs. Every output goes through `draw`, which formats the counts
 * with `line`, remembers the tenth shown and, on the last drawing, sets `closed_`. Once that is
 * set nothing more is printed, so late ticks or a second close are harmless.
 */
#include "host/sweep/bench_progress.h"

#include <cmath>
#include <cstdio>

namespace kelp_host::sweep {

std::string format_duration(double seconds) {
  char text[64];
  if (!(seconds < 60)) {
    // The cap keeps the cast in range for huge or infinite estimates. Seconds are dropped from an
    // hour up: 3725 gives 1h02m.
    auto whole = static_cast<uint64_t>(std::min(seconds, 1e15));
    if (whole < 3600) {
      std::snprintf(text, sizeof text, "%llum%02llus", static_cast<unsigned long long>(whole / 60),
                    static_cast<unsigned long long>(whole % 60));
    } else {
      std::snprintf(text, sizeof text, "%lluh%02llum", static_cast<unsigned long long>(whole / 3600),
                    static_cast<unsigned long long>(whole / 60 % 60));
    }
  } else {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  }
  return text;
}

BenchProgress::BenchProgress(std::ostream& out, bool tty, uint64_t total, uint64_t done_before)
    : out_(out), tty_(tty), total_(total), done_before_(done_before), done_(done_before) {}

// A sweep with nothing left to run gets its final line here.
void BenchProgress::start(const BenchSummary& summary) { draw(summary, done_ == total_); }

void BenchProgress::finished(uint64_t done, const BenchSummary& summary) {
  done_ = done;
  if (done_ == total_) return draw(summary, true);
  if (tty_) return;  // the timer redraws
  // With 50 runs in total, 4 done is tenth 0 and 5 done is tenth 1, which prints.
  uint64_t tenth = done_ * 10 / total_;
  if (tenth != last_tenth_) draw(summary, false);
}

void BenchProgress::tick(const BenchSummary& summary) {
  if (tty_ && !closed_) draw(summary, false);
}

void BenchProgress::close(const BenchSummary& summary) {
  // Drawing must come before `closed_` is set, since `draw` does nothing afterwards.
  if (closed_) return;
  // A plain log already has this line when the last run ended, or the tenth it reached.
  if (tty_) draw(summary, true);
  closed_ = true;
}

std::string BenchProgress::line(const BenchSummary& summary) const {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string bar;
  if (tty_) {
    constexpr uint64_t kWidth = 30;
    // Rounds down: 7 of 20 runs fill 10 of 30 cells. `done_` must not exceed `total_`, or the
    // unsigned padding below wraps.
    uint64_t filled =
        total_ == 0 ? kWidth : static_cast<uint64_t>(static_cast<double>(done_) / static_cast<double>(total_) * kWidth);
    bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
  }
  uint64_t solved = summary.count(results::Outcome::kSolved) + summary.count(results::Outcome::kRefuted);
  uint64_t unsolved = summary.count(results::Outcome::kUnsolved);
  uint64_t runs = summary.runs();
  char text[320];
  std::snprintf(text, sizeof text, "%s%llu/%llu runs, solved %llu, unsolved %llu, other %llu, %s", bar.c_str(),
                static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
                static_cast<unsigned long long>(solved), static_cast<unsigned long long>(unsolved),
                static_cast<unsigned long long>(runs - solved - unsolved), format_duration(seconds).c_str());
  std::string result = text;
  // Runs kept from before took no time here, so they don't count towards the rate: 40 kept and 100
  // of 160 done after 30 s gives 2.0 runs/s and 30.0 s left.
  uint64_t done_now = done_ - done_before_;
  if (done_now != 0 && seconds > 0) {
    double rate = static_cast<double>(done_now) / seconds;
    std::snprintf(text, sizeof text, ", %.1f runs/s", rate);
    result += text;
    if (done_ < total_) result += ", about " + format_duration(static_cast<double>(total_ - done_) / rate) + " left";
  }
  return result;
}

void BenchProgress::draw(const BenchSummary& summary, bool last) {
  if (closed_) return;
  if (total_ != 0) last_tenth_ = done_ * 10 / total_;
  if (tty_) {
    // Erasing to the line's end leaves no remains of a longer previous line.
    out_ << "\r\033[K" << line(summary) << (last ? "\n" : "") << std::flush;
    if (last) closed_ = true;
  } else {
    out_ << line(summary) << "\n" << std::flush;
    if (last) closed_ = true;
  }
}

}  // namespace kelp_host::sweep
