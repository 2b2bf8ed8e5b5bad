/*
 * Compares a walk of the folders with the rows the index already holds and writes the difference
 * to SQLite. `refreshIndex` takes the writer lock, opens the database and hands both folder lists
 * to a `Refresh`, whose `run` loads the known rows, visits each found file and last drops the rows
 * with no file left. A visit goes from the cheapest test to the dearest: size and time, first
 * bytes, content hash, extraction. Changes gather in a shared transaction, `batch_`, which
 * `writing` opens on demand. SQLite and loading failures travel as exceptions up to
 * `refreshIndex`, which returns them as an `Error`.
 */
#include "library/indexer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "convert/file_descriptor.h"
#include "core/text_decoding.h"
#include "glib/handles.h"
#include "library/archive_reader.h"
#include "library/index_database.h"
#include "library/sqlite.h"

namespace qm::library {
namespace {

using convert::FileDescriptor;

// What a look at a file found, before any extraction.
// `gone`: deleted since the walk listed it; never written to the index.
enum class Kind { archive, other, tooLarge, unreadable, gone };

// These strings are stored in the `files` table and compared again in `count`, `visit` and `run`,
// so a changed spelling must change there too and would no longer match rows already written.
// `gone` has no string of its own, since `visit` returns before it writes such a file.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::archive:
      return "archive";
    case Kind::other:
      return "other";
    case Kind::tooLarge:
      return "too-large";
    case Kind::unreadable:
      return "unreadable";
    case Kind::gone:
      break;
  }
  return "other";
}

// `size` and `modified` (nanoseconds since the epoch) go into the file's row, where the next
// refresh compares them with what its walk finds.
struct Looked {
  Kind kind;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::string bytes;   // the whole file, for an archive only
  std::string reason;  // why it is unreadable
};

// Enough to tell JSON's first character after a byte-order mark and some
// white space.
constexpr std::size_t kSniffBytes = 1024;
// A batch is committed after this many archives or bytes of them, so that
// searches see the index grow and a reader never waits long.
constexpr std::size_t kBatchArchives = 64;
// 32 << 20 is 33,554,432 bytes, or 32 MiB: three archives of 12 MiB each reach it at the third,
// long before the count of 64.
constexpr std::size_t kBatchBytes = std::size_t{32} << 20;

// Size and time stay 0 in the row; `visit` tries a file of this kind again whatever they are.
Looked unreadable(std::string reason) { return {Kind::unreadable, 0, 0, {}, std::move(reason)}; }

// Reads up to `size` more bytes onto `bytes`; false on a read error.
bool readMore(int fd, std::string& bytes, std::size_t size) {
  // Grows the string first, reads into the new part, then cuts it to what arrived. As short reads
  // are continued, a result shorter than asked for means the end of the file, which `look` relies
  // on. After an error the string keeps its padded length, so the caller must discard it.
  const std::size_t start = bytes.size();
  bytes.resize(start + size);
  std::size_t filled = start;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return true;
}

// Opens without following the walk's word for it: the file may have become
// a FIFO since, and O_NONBLOCK keeps the open from waiting for a writer.
Looked look(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // A file deleted since the walk is no problem to report, so it is told apart from, say, a
  // refused permission, which makes the file unreadable.
  if (file.get() < 0 && errno == ENOENT) return {Kind::gone, 0, 0, {}, {}};
  if (file.get() < 0) return unreadable(std::string("cannot read: ") + g_strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return unreadable(std::string("cannot read: ") + g_strerror(errno));
  }
  // Size and time are taken before the content is read. If the file changes during the read, the
  // row holds the earlier values, and the next walk sees a difference and has the file read again.
  Looked looked{
      Kind::other,
      status.st_size,
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
      {},
      {}};
  if (!S_ISREG(status.st_mode)) return looked;
  // A file of exactly 2 GiB (2,147,483,648 bytes) still passes. The same limit is tested after
  // each read below, for a file that grows meanwhile.
  if (status.st_size > kLargestArchive) {
    looked.kind = Kind::tooLarge;
    return looked;
  }
  std::string bytes;
  if (!readMore(file.get(), bytes, kSniffBytes)) {
    return unreadable(std::string("cannot read: ") + g_strerror(errno));
  }
  if (!looksLikeArchive(bytes)) return looked;
  // Read to its end, however it has grown since the fstat.
  bool more = bytes.size() == kSniffBytes;
  // Asks for the rest by the fstat, but at least 64 KiB, and goes on while requests are filled
  // completely. A file of 5,000 bytes has 1,024 after the sniff; the next request is for 65,536,
  // gets 3,976 and ends the loop. One of 1 MiB fills its request for 1,047,552 exactly, so one
  // more read is needed to meet the end.
  while (more) {
    const std::size_t before = bytes.size();
    const auto want = static_cast<std::size_t>(std::max<std::int64_t>(
        status.st_size - static_cast<std::int64_t>(before), std::int64_t{1} << 16));
    if (!readMore(file.get(), bytes, want)) {
      return unreadable(std::string("cannot read: ") + g_strerror(errno));
    }
    if (static_cast<std::int64_t>(bytes.size()) > kLargestArchive) {
      looked.kind = Kind::tooLarge;
      return looked;
    }
    more = bytes.size() == before + want;
  }
  looked.kind = Kind::archive;
  looked.bytes = std::move(bytes);
  return looked;
}

// Returns the 32 raw bytes, not hexadecimal. They may include zero bytes, so the hash is bound as
// a blob and compared as a string with its length.
std::string sha256(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &size);
  g_checksum_free(checksum);
  return {reinterpret_cast<const char*>(digest), size};
}

// A file name on Linux is bytes in no certain encoding; the title is stored as text, so it is
// decoded, while the path itself is stored as a blob.
std::string titleOf(const std::string& path) {
  const glib::CharPtr name(g_path_get_basename(path.c_str()));
  return decodeUtf8(name.get());
}

// The first message's time, else the file's, in milliseconds since the epoch.
std::int64_t dateOf(const ArchiveContent& content, std::int64_t modified) {
  // Messages without a time are passed over; the first time present decides, and if it does not
  // parse, the file's time is used. A time without a zone is read as UTC. "1970-01-01T00:00:01.5Z"
  // gives 1 * 1000 + 500000 / 1000 = 1500.
  for (const ArchiveMessage& message : content.messages) {
    if (message.time.empty()) continue;
    GTimeZone* utc = g_time_zone_new_utc();
    GDateTime* time = g_date_time_new_from_iso8601(message.time.c_str(), utc);
    g_time_zone_unref(utc);
    if (time == nullptr) break;
    const std::int64_t milliseconds =
        g_date_time_to_unix(time) * 1000 + g_date_time_get_microsecond(time) / 1000;
    g_date_time_unref(time);
    return milliseconds;
  }
  return modified / 1000000;
}

// The snippet markers the search asks FTS5 for; in a message they are
// spaces, so no text can forge a mark.
std::string searchable(std::string text) {
  for (char& c : text) {
    if (c == '\x02' || c == '\x03') c = ' ';
  }
  return text;
}

// A file's row as it stood when the refresh began; `hash` is what recognises touched and renamed
// files.
struct Known {
  std::int64_t id;
  std::int64_t size;
  std::int64_t modified;
  std::string kind;
  std::string hash;
};

// A type of its own, so that it passes the corruption handler in `refreshIndex` and ends the
// refresh instead of causing a rebuild.
class CoreUnavailable : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Good for one `run`, which moves the report out and leaves the maps filled; a second attempt
// needs a new object. The folder lists and the callback are borrowed and must outlive it. When an
// exception leaves `run`, destroying `batch_` rolls back what was not yet committed.
class Refresh {
 public:
  Refresh(sqlite3* database, std::span<const std::string> folders,
          std::span<const std::string> excluded, const ProgressCallback& progress,
          std::stop_token stop)
      : database_(database),
        folders_(folders),
        excluded_(excluded),
        progress_(progress),
        stop_(std::move(stop)) {}

  RefreshReport run() {
    WalkResult walk = walkFolders(folders_, stop_, excluded_);
    report_.problems = std::move(walk.problems);
    report_.folders = std::move(walk.folders);
    report_.others = walk.notRegular;
    loadKnown();
    std::set<std::string> found;
    for (const FoundFile& file : walk.files) found.insert(file.path);
    // Must be complete before the first visit, as a renamed file may come up at any point of the
    // walk. A copy whose original still exists finds no entry here and is extracted like any new
    // file.
    for (const auto& [path, known] : known_) {
      if (!found.contains(path) && known.kind == "archive" && !known.hash.empty()) {
        vanishedByHash_.emplace(known.hash, path);
      }
    }

    for (std::size_t index = 0; index < walk.files.size(); ++index) {
      if (stop_.stop_requested()) break;
      const FoundFile& file = walk.files[index];
      if (progress_) progress_({index, walk.files.size(), file.path});
      visit(file);
    }
    // After a stop the list of found files may be incomplete, and files that still exist would be
    // dropped as missing.
    if (!stop_.stop_requested()) {
      // If a.json became b.json, the row of a.json now belongs to b.json under the same id, so
      // dropping it would delete the renamed archive; `renamedFrom_` prevents that. Files in
      // `gone_` were listed by the walk but are dropped all the same.
      for (const auto& [path, known] : known_) {
        if ((found.contains(path) && !gone_.contains(path)) || renamedFrom_.contains(path))
          continue;
        writing();
        dropFile(known.id);
        ++report_.removed;
      }
    }
    // Commits the last, partly filled batch, also after a stop, so the files already done need no
    // second reading.
    if (batch_) batch_->commit();
    return std::move(report_);
  }

 private:
  void loadKnown() {
    Statement below(database_,
                    "SELECT id, path, size, modified, kind, hash FROM files "
                    "WHERE path >= ?1 AND path < ?2");
    for (const std::string& folder : folders_) {
      // Every path below the folder starts with it and a slash; '0' follows '/'.
      const std::string base = folder == "/" ? "" : folder;
      // For "/a/b" the range runs from "/a/b/" up to "/a/b0": it holds "/a/b/x" but neither
      // "/a/b-old" nor "/a/bc/x". Paths are blobs, which SQLite compares byte by byte, and the
      // bounds must be blobs too, as it sorts all text before any blob.
      below.bindBlob(1, base + "/").bindBlob(2, base + "0");
      while (below.step()) {
        known_.insert_or_assign(below.text(1),
                                Known{below.integer(0), below.integer(2), below.integer(3),
                                      below.text(4), below.text(5)});
      }
      // SQLite refuses new values on a statement that has been stepped and not reset.
      below.reset();
    }
  }

  // Unreadable files are not counted here; `visit` counts them together with the problem it
  // reports.
  void count(std::string_view kind) {
    if (kind == "archive")
      ++report_.archives;
    else if (kind == "too-large")
      ++report_.tooLarge;
    else if (kind == "other")
      ++report_.others;
  }

  void visit(const FoundFile& file) {
    const auto known = known_.find(file.path);
    // An unreadable file is tried again: a change of its rights leaves its
    // time as it was.
    if (known != known_.end() && known->second.size == file.size &&
        known->second.modified == file.modified && known->second.kind != "unreadable") {
      count(known->second.kind);
      return;
    }
    const std::optional<std::int64_t> id =
        known == known_.end() ? std::nullopt : std::optional(known->second.id);
    Looked looked = look(file.path);
    if (looked.kind == Kind::gone) {
      // What the index held under this name goes at the end, with the rest not found.
      gone_.insert(file.path);
      return;
    }
    if (looked.kind == Kind::unreadable) {
      ++report_.unreadable;
      report_.problems.push_back({file.path, looked.reason});
      // With no content given, this also removes the messages the index held for the file from an
      // earlier refresh.
      writeFile(file.path, id, looked, {}, nullptr);
      return;
    }
    if (looked.kind != Kind::archive) {
      count(kindName(looked.kind));
      writeFile(file.path, id, looked, {}, nullptr);
      return;
    }
    const std::string hash = sha256(looked.bytes);
    if (known != known_.end() && known->second.hash == hash) {
      // Touched, not changed: the index holds this content already.
      count(known->second.kind);
      writing();
      Statement touch(database_, "UPDATE files SET size = ?1, modified = ?2 WHERE id = ?3");
      touch.bind(1, looked.size).bind(2, looked.modified).bind(3, *id).run();
      return;
    }
    // Tested before extraction, since a match saves it. Each entry is used once: two vanished
    // files of equal content can account for two new names, and a third is extracted.
    if (const auto vanished = vanishedByHash_.find(hash); vanished != vanishedByHash_.end()) {
      rename(vanished->second, file.path, id, looked);
      vanishedByHash_.erase(vanished);
      return;
    }
    extract(file.path, id, looked, hash);
  }

  void rename(const std::string& from, const std::string& to, std::optional<std::int64_t> id,
              const Looked& looked) {
    writing();
    // Must come before the update: `path` is unique in `files`, and the old row would clash with
    // the new name. The moved row keeps its id, so its messages and their search text stay valid
    // untouched.
    if (id) dropFile(*id);  // the file it replaced under this name
    Statement move(
        database_,
        "UPDATE files SET path = ?1, title = ?2, size = ?3, modified = ?4 WHERE id = ?5");
    move.bindBlob(1, to).bindText(2, titleOf(to)).bind(3, looked.size).bind(4, looked.modified);
    move.bind(5, known_.at(from).id).run();
    renamedFrom_.insert(from);
    ++report_.renamed;
    count("archive");
  }

  void extract(const std::string& path, std::optional<std::int64_t> id, Looked& looked,
               const std::string& hash) {
    // Loaded at the first archive that needs it, so a refresh with nothing to extract does
    // without; later archives share the one reader.
    if (!reader_) {
      auto loaded = ArchiveReader::load();
      if (isError(loaded)) {
        throw CoreUnavailable("cannot load the page's conversion: " +
                              std::get<Error>(loaded).message);
      }
      reader_.emplace(std::get<ArchiveReader>(std::move(loaded)));
    }
    const std::string text = decodeArchiveBytes(looked.bytes);
    // Frees the raw bytes, up to 2 GiB, before the conversion needs memory of its own.
    looked.bytes = std::string();
    Result<ArchiveContent> content = reader_->read(text);
    if (isError(content) || std::get<ArchiveContent>(content).messages.empty()) {
      looked.kind = Kind::other;
      looked.reason = isError(content) ? std::get<Error>(content).message : "no conversation in it";
      count("other");
      // The hash is kept although the file is no archive, so that a later change of its time alone
      // is recognised in `visit` and does not cost another extraction.
      writeFile(path, id, looked, hash, nullptr);
      return;
    }
    count("archive");
    ++report_.read;
    writeFile(path, id, looked, hash, &std::get<ArchiveContent>(content));
    // Added after `writeFile`, because the `writing` call in there sets both counters to 0 when it
    // opens a new batch.
    batchBytes_ += text.size();
    if (++batchArchives_ >= kBatchArchives || batchBytes_ >= kBatchBytes) {
      batch_->commit();
      batch_.reset();
    }
  }

  // The file's row as it is now, and its messages when it is an archive.
  void writeFile(const std::string& path, std::optional<std::int64_t> id, const Looked& looked,
                 const std::string& hash, const ArchiveContent* content) {
    writing();
    if (id) dropMessages(*id);
    // On a known path the row is updated in place and keeps its id. Values left unbound are NULL
    // and overwrite the old ones, so a file that stops being an archive loses its model and
    // counts.
    Statement upsert(database_, R"SQL(
      INSERT INTO files(path, size, modified, kind, reason, hash, title, date, model, messages,
                        images, attachments, branches, errors)
      VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)
      ON CONFLICT(path) DO UPDATE SET size = excluded.size, modified = excluded.modified,
        kind = excluded.kind, reason = excluded.reason, hash = excluded.hash,
        title = excluded.title, date = excluded.date, model = excluded.model,
        messages = excluded.messages, images = excluded.images,
        attachments = excluded.attachments, branches = excluded.branches,
        errors = excluded.errors
      RETURNING id)SQL");
    upsert.bindBlob(1, path).bind(2, looked.size).bind(3, looked.modified);
    upsert.bindText(4, kindName(looked.kind)).bindText(7, titleOf(path));
    if (!looked.reason.empty()) upsert.bindText(5, looked.reason);
    if (!hash.empty()) upsert.bindBlob(6, hash);
    if (content != nullptr) {
      upsert.bind(8, dateOf(*content, looked.modified)).bindText(9, content->model);
      upsert.bind(10, static_cast<std::int64_t>(content->messages.size()));
      upsert.bind(11, content->marks.images).bind(12, content->marks.attachments);
      upsert.bind(13, content->marks.branches).bind(14, content->marks.errors);
    } else {
      upsert.bind(8, looked.modified / 1000000);
    }
    upsert.step();
    // The id comes from RETURNING because `sqlite3_last_insert_rowid` does not report a row that
    // was updated instead of inserted. It must be read before the reset, which ends the row.
    const std::int64_t fileId = upsert.integer(0);
    upsert.reset();
    if (content == nullptr) return;

    Statement message(database_,
                      "INSERT INTO messages(file, number, role, time) VALUES(?1, ?2, ?3, ?4)");
    Statement text(database_, "INSERT INTO message_text(rowid, text, thinking) VALUES(?1, ?2, ?3)");
    std::int64_t number = 0;
    for (const ArchiveMessage& each : content->messages) {
      message.bind(1, fileId).bind(2, ++number).bindText(3, each.role);
      if (!each.time.empty()) message.bindText(4, each.time);
      message.run();
      // Ties the search text to the message just inserted; the id has to be fetched before the
      // insert into `message_text`, which sets the last rowid itself.
      text.bind(1, sqlite3_last_insert_rowid(database_));
      text.bindText(2, searchable(each.text)).bindText(3, searchable(each.thinking)).run();
    }
  }

  void dropMessages(std::int64_t id) {
    // The search text goes first, since its rows are found through `messages`.
    Statement text(
        database_,
        "DELETE FROM message_text WHERE rowid IN (SELECT id FROM messages WHERE file = ?1)");
    text.bind(1, id).run();
    Statement messages(database_, "DELETE FROM messages WHERE file = ?1");
    messages.bind(1, id).run();
  }

  void dropFile(std::int64_t id) {
    dropMessages(id);
    Statement file(database_, "DELETE FROM files WHERE id = ?1");
    file.bind(1, id).run();
  }

  // Every change happens inside the current batch's transaction.
  void writing() {
    // Called before each change, so a refresh that finds nothing new opens no write transaction.
    if (batch_) return;
    batch_.emplace(database_);
    batchArchives_ = 0;
    batchBytes_ = 0;
  }

  sqlite3* database_;
  std::span<const std::string> folders_;
  std::span<const std::string> excluded_;
  const ProgressCallback& progress_;
  std::stop_token stop_;
  RefreshReport report_;
  // Filled once by `loadKnown` and not updated as rows change, so it shows the index as it was
  // before this run.
  std::map<std::string, Known> known_;
  std::multimap<std::string, std::string> vanishedByHash_;  // hash to path
  std::set<std::string> renamedFrom_;
  std::set<std::string> gone_;  // listed by the walk, deleted before it was read
  std::optional<ArchiveReader> reader_;
  std::optional<Transaction> batch_;
  std::size_t batchArchives_ = 0;
  std::size_t batchBytes_ = 0;
};

}  // namespace

Result<RefreshReport> refreshIndex(const std::string& indexFolder,
                                   std::span<const std::string> folders,
                                   const ProgressCallback& progress, std::stop_token stop,
                                   std::span<const std::string> excluded) {
  try {
    // Declared before the connection, so it is destroyed after it: the database is closed before
    // another writer can take the lock.
    std::optional<WriterLock> lock = WriterLock::tryTake(indexFolder);
    if (!lock) {
      RefreshReport report;
      report.elsewhere = true;
      return report;
    }
    Connection database = openIndexDatabase(indexFolder, &*lock);
    try {
      return Refresh(database.get(), folders, excluded, progress, stop).run();
    } catch (const SqliteError& error) {
      // Corruption is the one error that leads to a second attempt. By now the first `Refresh` is
      // destroyed and its open batch rolled back, its report is lost, and progress will start from
      // 0 again. Corruption met in the second attempt is returned as an `Error`.
      if (!isCorruption(error)) throw;
    }
    // Closes the connection before the rebuild deletes the file under it.
    database.reset();
    database = rebuildIndexDatabase(indexFolder, *lock);
    return Refresh(database.get(), folders, excluded, progress, stop).run();
  } catch (const SqliteError& error) {
    return Error{error.what()};
  } catch (const CoreUnavailable& error) {
    return Error{error.what()};
  }
}

}  // namespace qm::library
