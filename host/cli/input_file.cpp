/*
 * Reads the inputs named on the command line, either in pieces through stdio or as a LineStream
 * over a raw descriptor. Both ways refuse folders, refuse a regular file whose size already passes
 * the bound, and count bytes while reading, since a pipe has no size to check beforehand. They
 * share the text of --max-input-bytes and the mark that standard input is taken, so the option
 * must be parsed before an input is opened.
 */
#include "host/cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>

#include "host/cli/failures.h"
#include "host/process/unique_fd.h"
#include "host/text/decimal.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// One command runs per process, so its bound can live here.
std::string g_limit_text;

uint64_t input_limit() {
  if (g_limit_text.empty()) return kDefaultInputLimit;
  return kelp_host::text::parse_number_option("--max-input-bytes", g_limit_text, 1, UINT64_MAX);
}

bool stdin_taken = false;

// Both ways of reading call this before they touch standard input, so a second '-' in one command
// is an error rather than an input that is already drained.
void take_stdin(const std::string& what) {
  if (stdin_taken) throw BadInput(what + ": standard input ('-') can be read only once");
  stdin_taken = true;
}

std::string too_large(const std::string& what, const std::string& path, uint64_t limit) {
  return what + " '" + kelp_host::text::escaped_text(path) + "': too large: more than " + std::to_string(limit) +
         " bytes (raise the bound with --max-input-bytes)";
}

}  // namespace

void add_input_limit_option(CLI::App& command) {
  // Lines are read one at a time: only the whole of an input read at once needs a default bound.
  bool of_lines = command.get_name() == "summarize" || command.get_name() == "report";
  command
      .add_option("--max-input-bytes", g_limit_text,
                  of_lines ? std::string("Read at most this many bytes from each input file or standard input "
                                         "(default: no bound; each line is bounded by 1 GiB)")
                           : "Read at most this many bytes from each input file or standard input (default " +
                                 std::to_string(kDefaultInputLimit) + ", 1 GiB)")
      ->type_name("BYTES");
}

void read_input_pieces(const std::string& path, const std::string& what,
                       const std::function<void(std::string_view)>& take) {
  const uint64_t limit = input_limit();
  const std::string shown = kelp_host::text::escaped_text(path);
  bool from_stdin = path == "-";
  if (from_stdin) take_stdin(what);
  // For '-' the owner stays null and its deleter does not run, so standard input is not closed
  // here; a file opened by fopen is closed on every way out, exceptions included.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(from_stdin ? nullptr : std::fopen(path.c_str(), "rb"),
                                                        &std::fclose);
  std::FILE* file = from_stdin ? stdin : owned.get();
  if (file == nullptr) throw BadInput(what + " '" + shown + "': cannot open: " + std::strerror(errno));
  struct stat info {};
  // This refuses an oversized regular file before reading any of it. When fstat fails, or the file
  // grows later, the count in the loop still holds the bound.
  if (fstat(fileno(file), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw BadInput(what + " '" + shown + "': is a folder; expected a file");
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit)
      throw BadInput(too_large(what, path, limit));
  }
  uint64_t taken = 0;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    // `taken` never passes `limit`, so the subtraction cannot wrap, whereas `taken + n` could for
    // a bound near UINT64_MAX. With a bound of 100000, a pipe's first 65536 bytes go to `take`,
    // 34464 remain, and a second full piece throws before `take` sees it. A caller must therefore
    // drop what it has gathered when this throws.
    if (n > limit - taken) throw BadInput(too_large(what, path, limit));
    taken += n;
    take(std::string_view(buffer, n));
  }
  // The file opened, so a failing read is the system's failure (an I/O error), not the user's.
  if (std::ferror(file) != 0) {
    // Saved first, because building the message allocates and may change errno.
    int error = errno;
    throw SystemFailure(what + " '" + shown + "': cannot read: " + std::strerror(error));
  }
}

std::string read_input(const std::string& path, const std::string& what) {
  std::string content;
  read_input_pieces(path, what, [&](std::string_view piece) { content.append(piece); });
  return content;
}

kelp_host::sweep::LineStream open_input_lines(const std::string& path, const std::string& what) {
  // Without the option there is no bound on the total here, unlike input_limit, which falls back
  // to the default.
  const std::optional<uint64_t> limit = g_limit_text.empty() ? std::nullopt : std::optional<uint64_t>(input_limit());
  const std::string shown = kelp_host::text::escaped_text(path);
  std::shared_ptr<kelp_host::process::UniqueFd> owned;
  int fd = STDIN_FILENO;
  if (path == "-") {
    take_stdin(what);
  } else {
    // The reading callback holds a share of this descriptor's owner, so it stays open after this
    // function returns, for as long as the callback lives.
    owned = std::make_shared<kelp_host::process::UniqueFd>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!*owned) throw BadInput(what + " '" + shown + "': cannot open: " + std::strerror(errno));
    fd = owned->get();
  }
  struct stat info {};
  if (fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw BadInput(what + " '" + shown + "': is a folder; expected a file");
    if (limit && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > *limit)
      throw BadInput(too_large(what, path, *limit));
  }
  uint64_t taken = 0;
  // The callback carries its own `taken` and advances it from call to call, hence `mutable`. With
  // a bound of 100 and 100 bytes taken, `room` becomes 1: reading 0 bytes means the input ends
  // exactly at the bound, and reading 1 makes `taken` 101 and throws. The added 1 cannot overflow,
  // as it applies only when the remainder is below `room`.
  return kelp_host::sweep::LineStream(
      [owned, fd, limit, taken, what, path, shown](char* into, size_t room) mutable -> size_t {
        // One byte beyond the bound shows that the input passes it.
        if (limit && *limit - taken < room) room = static_cast<size_t>(*limit - taken + 1);
        ssize_t n = 0;
        // A signal can interrupt the read before any byte arrives; that is no error, so the read
        // is tried again.
        do {
          n = read(fd, into, room);
        } while (n < 0 && errno == EINTR);
        // The file opened, so a failing read is the system's failure (an I/O error), not the user's.
        if (n < 0) throw SystemFailure(what + " '" + shown + "': cannot read: " + std::strerror(errno));
        taken += static_cast<uint64_t>(n);
        if (limit && taken > *limit) throw BadInput(too_large(what, path, *limit));
        return static_cast<size_t>(n);
      },
      path);
}

}  // namespace kelp_cli
