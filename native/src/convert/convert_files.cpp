/*
 * Turns each requested archive into one document on disk. An archive is read whole, decoded, run
 * through a PageConversion that was loaded once before the loop, and written by way of a temporary
 * file that is moved into place. When one archive fails, its reason is printed and counted and the
 * loop goes on with the next. The writer and the signal handler share pendingTemporary and its
 * flag, so the handler is installed before the first write, and archives are handled one after
 * another because there is room for one pending path.
 */
#include "convert/convert_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "convert/file_descriptor.h"
#include "convert/page_conversion.h"
#include "convert/progress_bar.h"
#include "core/assets.h"
#include "core/printable.h"
#include "core/text_decoding.h"

namespace qm::convert {
namespace {

namespace fs = std::filesystem;

std::string errnoText(int error) { return std::strerror(error); }


// The archive's bytes. Only a regular file is read: a FIFO or a device
// could block or never end. O_NONBLOCK keeps the open itself from waiting
// for a FIFO's writer.
Result<std::string> readArchive(const std::string& path) {
  // O_NOCTTY keeps a terminal given as an archive from becoming the process's controlling terminal
  // before the file type test below refuses it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    // Copied at once, because building the message may call library code that changes errno.
    const int error = errno;
    if (error == ENOENT) return Error{"not found"};
    if (error == ENOTDIR) return Error{"not found (a folder on its path is a file)"};
    return Error{"cannot read: " + errnoText(error)};
  }
  struct stat status {};
  // Asks the open descriptor rather than the path, so the type that is tested belongs to the very
  // file that is read, even if the path is replaced meanwhile.
  if (::fstat(file.get(), &status) != 0) return Error{"cannot read: " + errnoText(errno)};
  if (S_ISDIR(status.st_mode)) return Error{"is a directory"};
  if (!S_ISREG(status.st_mode)) return Error{"not a regular file"};
  std::string bytes;
  try {
    // The reported size is only a first guess; the loop ends when read returns 0. A 10-byte file
    // fills the buffer, which grows to 65546 bytes, the next read gives 0, and the last resize
    // cuts it back to 10. A file that shrank is cut the same way.
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (true) {
      if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // it grew meanwhile
      const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Error{"cannot read: " + errnoText(errno)};
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    return Error{"too large to read into memory"};
  }
  return bytes;
}

// The temporary file being written, so that an interrupt removes it rather
// than leaving part of a document behind. Only what is async-signal-safe is
// touched in the handler.
char pendingTemporary[4096];
volatile std::sig_atomic_t hasPendingTemporary = 0;

// Puts the default action back and raises the signal again, so the process ends by that signal and
// its parent sees the real cause. The signal is blocked while its handler runs, so the raised one
// takes effect on return.
extern "C" void removePendingAndDie(int signal) {
  if (hasPendingTemporary != 0) ::unlink(pendingTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// SIGPIPE is in the list because a vanished reader of the output ends the run just as an interrupt
// does.
void removeTemporaryOnInterrupt() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// The mask can only be read by setting it, so it is zero for a moment for the whole process. A
// mask of 022 gives 0644. The mode is needed because mkostemp creates its file as 0600.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes `bytes` as `target` in `folder` whole or not at all: into a
// temporary file beside it, then renamed into place. Without `replace`, an
// existing target is never touched, even one that appears meanwhile: the
// rename refuses to replace (or, where a file system cannot do that, a hard
// link does the same).
std::optional<std::string> writeWhole(const fs::path& folder, const fs::path& target,
                                      std::string_view bytes, bool replace, mode_t mode) {
  const std::string folderText = folder.string();
  std::string temporary = (folder / ".quillmark-reader-XXXXXX").string();
  // The comparison leaves room for the closing NUL: a path of 4095 characters fits the 4096-byte
  // buffer, one of 4096 is refused.
  if (temporary.size() >= sizeof pendingTemporary)
    return "cannot write: the folder's path is too long";
  // Replaces the X's within `temporary`, which from here on names the real file. The file lies in
  // the target's folder because a rename cannot cross file systems.
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return "cannot write into " + printable(folderText) + ": " + errnoText(errno);
  std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
  // Raised only after the full path and its NUL are in the buffer, since the handler unlinks
  // whatever the buffer names once this is nonzero.
  hasPendingTemporary = 1;
  // The reason is built by the caller before the unlink can change errno. The flag drops after the
  // unlink, so an interrupt in between still finds the path.
  const auto failWith = [&](std::string reason) {
    ::unlink(temporary.c_str());
    hasPendingTemporary = 0;
    return std::optional<std::string>(std::move(reason));
  };
  ::fchmod(fd.get(), mode);

  std::size_t written = 0;
  // One write may take fewer bytes than asked, so the rest is offered again from `written` on.
  while (written < bytes.size()) {
    const ssize_t done = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return failWith("cannot write: " + errnoText(errno));
    written += static_cast<std::size_t>(done);
  }
  // A replaced document must not be lost to a crash before the new one is on disk.
  if (replace && ::fsync(fd.get()) != 0) return failWith("cannot write: " + errnoText(errno));
  // Closed before the rename, so an error reported this late still leaves the target as it was.
  if (fd.close() != 0) return failWith("cannot write: " + errnoText(errno));

  const std::string targetText = target.string();
  if (replace) {
    if (::rename(temporary.c_str(), targetText.c_str()) != 0) {
      return failWith("cannot write " + printable(targetText) + ": " + errnoText(errno));
    }
  } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, targetText.c_str(),
                         RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      // link fails with EEXIST when the target is there, which keeps the promise not to replace
      // it. On success the file has two names, so the temporary one is removed; an error of 0 then
      // passes both tests below.
      error = ::link(temporary.c_str(), targetText.c_str()) == 0 ? 0 : errno;
      ::unlink(temporary.c_str());
    }
    if (error == EEXIST)
      return failWith(printable(targetText) + " exists (use --force to replace it)");
    if (error != 0)
      return failWith("cannot write " + printable(targetText) + ": " + errnoText(error));
  }
  hasPendingTemporary = 0;
  return std::nullopt;
}

struct Converted {
  std::string outputShown;
};

}  // namespace

int convertFiles(const AppSettings& settings, const ConvertFiles& request, std::FILE* out,
                 std::FILE* err) {
  const std::string program(settings.productName);
  const auto page = findAsset("/index.html");
  if (!page) {
    std::fprintf(err, "%s: the packaged page is missing\n", program.c_str());
    return 1;
  }
  auto loaded = PageConversion::load(
      std::string_view(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size()));
  if (isError(loaded)) {
    std::fprintf(err, "%s: cannot load the page's conversion: %s\n", program.c_str(),
                 std::get<Error>(loaded).message.c_str());
    return 1;
  }
  // Refers into `loaded`, which therefore has to live until the loop is done.
  const PageConversion& conversion = std::get<PageConversion>(loaded);

  removeTemporaryOnInterrupt();
  const mode_t mode = newFileMode();
  const std::string& suffix = conversion.suffix(request.format);
  const bool onTerminal = ::isatty(::fileno(err)) != 0 && request.paths.size() > 1;
  ProgressBar progress(onTerminal ? err : nullptr, request.paths.size());
  // Which archive each output of this run came from: two archives of one
  // name would otherwise write one document over the other.
  std::map<std::string, std::string> written;
  std::size_t failed = 0;

  for (std::size_t index = 0; index < request.paths.size(); ++index) {
    const std::string& path = request.paths[index];
    progress.show(index, path);
    std::optional<std::string> failure;
    std::string outputShown;
    auto bytes = readArchive(path);
    if (isError(bytes)) {
      failure = std::get<Error>(bytes).message;
    } else {
      const fs::path input(path);
      const fs::path folder = request.outputFolder
                                  ? fs::path(*request.outputFolder)
                                  : (input.has_parent_path() ? input.parent_path() : fs::path("."));
      const std::string baseName = input.filename().string();
      const fs::path target = folder / (baseName + suffix);
      // Leaves out the "./" that the folder adds: for `notes.json` the target is `./notes.json`
      // plus the suffix, but the user sees it without the dot.
      outputShown = (request.outputFolder || input.has_parent_path())
                        ? target.string()
                        : baseName + suffix;
      // Makes different spellings of one path equal, so `a.json` and `./a.json` share a key. It
      // works on the text alone and does not look at the disk.
      const std::string key = target.lexically_normal().string();
      // Filled by lstat, which does not follow links, so even a dangling symbolic link counts as
      // an existing target.
      struct stat existing {};
      // Comes before the test of `force`, so --force does not let one archive replace another's
      // document from the same run. With an output folder, `one/a.json` and `two/a.json` collide
      // here.
      if (const auto earlier = written.find(key); earlier != written.end()) {
        failure = "same output as " + printable(earlier->second) + ": " + printable(outputShown);
      } else if (!request.force && ::lstat(target.c_str(), &existing) == 0) {
        // Checked first only to spare the conversion; the write checks again.
        failure = printable(outputShown) + " exists (use --force to replace it)";
      } else {
        Result<std::string> document = Error{};
        try {
          std::string text = decodeArchiveBytes(std::get<std::string>(bytes));
          std::get<std::string>(bytes) = std::string();
          document = conversion.convert(text, decodeUtf8(baseName), request.format, request.choices);
        } catch (const std::bad_alloc&) {
          document = Error{"too large to convert in memory"};
        }
        if (isError(document)) {
          failure = std::get<Error>(document).message;
        } else if (auto writeFailure = writeWhole(folder, target, std::get<std::string>(document),
                                                  request.force, mode)) {
          failure = std::move(writeFailure);
        } else {
          // Recorded only after a successful write, so an archive that failed does not block a
          // later one with the same output.
          written.emplace(key, path);
        }
      }
    }
    // Cleared before the result line is printed, so that bar and line do not mix on the terminal.
    progress.clear();
    if (failure) {
      ++failed;
      std::fprintf(err, "✗ %s: %s\n", printable(path).c_str(), failure->c_str());
      std::fflush(err);
    } else {
      std::fprintf(out, "✓ %s → %s\n", printable(path).c_str(), printable(outputShown).c_str());
      std::fflush(out);
    }
  }
  progress.clear();
  const std::size_t converted = request.paths.size() - failed;
  std::fprintf(out, "%zu converted, %zu failed\n", converted, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace qm::convert
