// What the library finds below its folders, and how the index keeps up with
// them: real files, a real database, the real page's extraction.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include "library/index_database.h"
#include "library_fixture.h"

namespace qm::library {
namespace {

// Every file below `folder` with its bytes' size and modification time.
std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> listing(const fs::path& folder) {
  std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().string()] = {entry.file_size(),
                                    entry.last_write_time().time_since_epoch().count()};
  }
  return files;
}

// Turns index entries into short "path kind" lines, in the order given, with paths relative to a
// folder by text alone. The tests here follow one path: write archives into a temporary folder,
// refresh the index, then open it again to list files or search. What a refresh did is judged by
// the counts in its report, and what the index holds by those reads.
std::vector<std::string> listed(const std::vector<IndexedFile>& files, const fs::path& below) {
  std::vector<std::string> lines;
  for (const IndexedFile& file : files) {
    lines.push_back(fs::path(file.path).lexically_relative(below).string() + " " + file.kind);
  }
  return lines;
}

TEST_F(LibraryTest, FindsEveryArchiveBelowTheFoldersByItsContent) {
  write(archives() / "chat", conversation({"no extension", "found"}));
  write(archives() / "b/deep/deeper/x.json", conversation({"deep", "found"}));
  write(archives() / ".hidden/secret.json", conversation({"hidden", "never"}));
  write(archives() / "b/.cache/kept.json", conversation({"hidden below", "never"}));
  write(archives() / "notes.txt", "plain text, no JSON");
  write(archives() / "package.json", R"({"name": "no conversation"})");
  write(archives() / "quoted.json", R"("a JSON text, no object")");
  // Opening a FIFO for reading normally waits for a writer, so a walk that opened it like a file
  // would hang the test.
  ASSERT_EQ(::mkfifo((archives() / "pipe.json").c_str(), 0600), 0);
  // Followed once: a link back up the tree, and a second road to a folder.
  fs::create_directory_symlink("..", archives() / "b/up");
  // "c" leads to the same folder as "b", yet x.json must be counted and listed once, under "b".
  fs::create_directory_symlink("b", archives() / "c");
  fs::create_symlink("nowhere", archives() / "dangling.json");
  // Listed, never read: a sparse file costs no disk.
  write(archives() / "huge.json", "");
  // One byte over the limit is the smallest size that must be turned away.
  fs::resize_file(archives() / "huge.json", kLargestArchive + 1);

  const RefreshReport report = refresh();
  // Only "chat" and "b/deep/deeper/x.json" count. The two files in hidden folders appear in no
  // count at all, not even among the others.
  EXPECT_EQ(report.archives, 2u);
  EXPECT_EQ(report.read, 2u);
  // notes.txt, package.json, quoted.json, the FIFO and the dangling link.
  EXPECT_EQ(report.others, 5u);
  EXPECT_EQ(report.tooLarge, 1u);
  EXPECT_TRUE(report.problems.empty());
  const auto files = index().files();
  ASSERT_FALSE(isError(files));
  // The oversized file keeps an entry with a kind of its own, while the five others leave none.
  EXPECT_EQ(listed(std::get<std::vector<IndexedFile>>(files), archives()),
            (std::vector<std::string>{"b/deep/deeper/x.json archive", "chat archive",
                                      "huge.json too-large"}));
}

TEST_F(LibraryTest, KeepsWhatTheExtractionGivesOfEachArchive) {
  const fs::path layouts = fs::path(QM_LAYOUTS_DIR);
  fs::create_directories(archives());
  fs::copy_file(layouts / "workspace.json", archives() / "workspace");
  write(archives() / "plain.json", conversation({"question", "answer"}));
  // Access and modification time, each as seconds and microseconds. The index keeps milliseconds,
  // so 1700000000 is expected back as 1700000000000.
  const timeval then[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes((archives() / "plain.json").c_str(), then), 0);
  refresh();

  const auto files = index().files();
  ASSERT_FALSE(isError(files));
  const auto& list = std::get<std::vector<IndexedFile>>(files);
  ASSERT_EQ(list.size(), 2u);
  // The positions rely on files() giving plain.json before workspace.
  const IndexedFile& plain = list[0];
  EXPECT_EQ(plain.title, "plain.json");
  EXPECT_EQ(plain.messages, 2);
  EXPECT_EQ(plain.date, 1700000000000) << "no message has a time: the file's";
  EXPECT_EQ(plain.size, static_cast<std::int64_t>(fs::file_size(archives() / "plain.json")));
  const IndexedFile& workspace = list[1];
  EXPECT_EQ(workspace.title, "workspace");
  EXPECT_EQ(workspace.model, "gemini-2.5-pro");
  EXPECT_EQ(workspace.date, 1740821400000) << "the first message's time, 2025-03-01T09:30:00Z";
  EXPECT_EQ(workspace.messages, 12);
  EXPECT_EQ(workspace.marks.images, 2);
  EXPECT_EQ(workspace.marks.attachments, 6);
  EXPECT_EQ(workspace.marks.branches, 2) << "a branch's parent and its children";
  EXPECT_EQ(workspace.marks.errors, 1);
}

// Sets a file's modification time back to what it was, as a tool that
// keeps times would.
void keepTime(const fs::path& path, const struct stat& before) {
  // utimensat takes the access time first, then the modification time. Both carry nanoseconds, so
  // the old time comes back whole where the file system keeps them.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(LibraryTest, RefreshReadsOnlyWhatChangedAndFollowsRenames) {
  write(archives() / "one.json", conversation({"alpha", "reply"}));
  write(archives() / "two.json", conversation({"bravo", "reply"}));
  EXPECT_EQ(refresh().read, 2u);

  // The same size and time: taken as unchanged and not read, which a content
  // swapped behind the index's back shows.
  struct stat before {};
  ASSERT_EQ(::stat((archives() / "one.json").c_str(), &before), 0);
  // "gamma" is as long as "alpha", so the file keeps its size; with the time put back, nothing in
  // size or time tells of the change.
  write(archives() / "one.json", conversation({"gamma", "reply"}));
  keepTime(archives() / "one.json", before);
  RefreshReport report = refresh();
  EXPECT_EQ(report.read, 0u);
  EXPECT_EQ(report.archives, 2u);
  // Still found by its old text, under message 1, the prompt: the index answers from what it
  // stored, not from the file.
  EXPECT_EQ(hits("alpha"), std::vector<std::string>{"one.json:1"});
  EXPECT_TRUE(hits("gamma").empty());

  // The longer text changes the size, so the change shows even if both writes fall on the same
  // clock tick.
  write(archives() / "one.json", conversation({"changed delta", "reply"}));
  report = refresh();
  EXPECT_EQ(report.read, 1u);
  EXPECT_EQ(hits("delta"), std::vector<std::string>{"one.json:1"});
  EXPECT_TRUE(hits("alpha").empty());

  fs::create_directories(archives() / "moved");
  // A rename keeps size and modification time. The refresh must see one file moved, not one
  // removed and another to read.
  fs::rename(archives() / "two.json", archives() / "moved/renamed.json");
  report = refresh();
  EXPECT_EQ(report.renamed, 1u);
  EXPECT_EQ(report.read, 0u);
  EXPECT_EQ(report.removed, 0u);
  EXPECT_EQ(hits("bravo"), std::vector<std::string>{"moved/renamed.json:1"});
  const auto files = std::get<std::vector<IndexedFile>>(index().files());
  // The title came from the file name, so it has to follow the rename although the content is not
  // read again.
  EXPECT_TRUE(
      std::ranges::any_of(files, [](const IndexedFile& f) { return f.title == "renamed.json"; }));

  fs::remove(archives() / "moved/renamed.json");
  report = refresh();
  EXPECT_EQ(report.removed, 1u);
  EXPECT_EQ(report.archives, 1u);
  EXPECT_TRUE(hits("bravo").empty());
}

TEST_F(LibraryTest, RefreshLeavesOtherFoldersOfTheIndexAlone) {
  write(temp_.path() / "elsewhere/kept.json", conversation({"kept", "reply"}));
  const std::vector<std::string> elsewhere{(temp_.path() / "elsewhere").string()};
  ASSERT_FALSE(isError(refreshIndex(indexFolder(), elsewhere, {})));
  // A folder whose name starts like the other's is no folder below it.
  write(temp_.path() / "elsewhere-too/x.json", conversation({"other", "reply"}));
  // Only the sibling is refreshed now. Files outside the folders given must not count as gone
  // merely because this walk did not meet them.
  const std::vector<std::string> sibling{(temp_.path() / "elsewhere-too").string()};
  const auto report = refreshIndex(indexFolder(), sibling, {});
  ASSERT_FALSE(isError(report));
  EXPECT_EQ(std::get<RefreshReport>(report).removed, 0u);
  // Only the count is checked, as the file lies outside the archives folder that hits() makes its
  // paths relative to.
  EXPECT_EQ(hits("kept").size(), 1u);
}

TEST_F(LibraryTest, AnExcludedFolderIsNeitherWalkedNorShown) {
  write(archives() / "kept/a.json", conversation({"apple kept", "reply"}));
  write(archives() / "old/b.json", conversation({"apple old", "reply"}));
  write(archives() / "old/deeper/c.json", conversation({"apple deeper", "reply"}));
  write(archives() / "older/d.json", conversation({"apple older", "reply"}));
  // A second road to the left-out folder, walked before it by name.
  fs::create_directory_symlink("old", archives() / "also-old");
  const std::vector<std::string> folders{archives().string()};
  const std::vector<std::string> excluded{(archives() / "old").string()};
  // Indexed whole first, as the command line does: the exclusion takes out
  // what the index already holds.
  ASSERT_EQ(refresh().archives, 4u);

  const auto report = refreshIndex(indexFolder(), folders, {}, {}, excluded);
  ASSERT_FALSE(isError(report));
  EXPECT_EQ(std::get<RefreshReport>(report).archives, 2u);
  EXPECT_EQ(std::get<RefreshReport>(report).removed, 2u);
  const auto& walked = std::get<RefreshReport>(report).folders;
  EXPECT_EQ(std::ranges::count(walked, (archives() / "old").string()), 0);
  EXPECT_EQ(std::ranges::count(walked, (archives() / "also-old").string()), 0);
  EXPECT_EQ(std::ranges::count(walked, (archives() / "older").string()), 1);
  // A reader knows the left-out folders by their paths alone.
  fs::remove(archives() / "also-old");

  // A reader leaves them out too, whatever the index holds.
  ASSERT_FALSE(isError(refreshIndex(indexFolder(), folders, {})));
  const auto files = index().files(folders, excluded);
  ASSERT_FALSE(isError(files));
  EXPECT_EQ(listed(std::get<std::vector<IndexedFile>>(files), archives()),
            (std::vector<std::string>{"kept/a.json archive", "older/d.json archive"}));
  SearchOptions options;
  options.within = folders;
  options.without = excluded;
  auto found = hits("apple", options);
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"kept/a.json:1", "older/d.json:1"}));
}

TEST_F(LibraryTest, RebuildsAnIndexItCannotUse) {
  struct Case {
    const char* name;
    // Damages the database at the given path; it runs once the log has been emptied into that
    // file.
    std::function<void(const std::string& database)> spoil;
  };
  const Case cases[] = {
      {"not a database",
       [](const std::string& database) { write(database, std::string(8192, 'x')); }},
      {"cut short",
       [](const std::string& database) {
         const auto size = fs::file_size(database);
         fs::resize_file(database, size / 2);
         // A log left beside the halved file could still supply pages, so it goes too.
         fs::remove(database + "-wal");
       }},
      {"of an older version",
       [](const std::string& database) {
         sqlite3* old = nullptr;
         sqlite3_open(database.c_str(), &old);
         // Only the version number changes; the tables stay intact, so the number alone must cause
         // the rebuild.
         sqlite3_exec(old, "PRAGMA user_version = 0", nullptr, nullptr, nullptr);
         sqlite3_close(old);
       }},
  };
  write(archives() / "a.json", conversation({"survivor", "reply"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refresh();
    const std::string database = indexDatabasePath(indexFolder());
    // Everything in the main file, so that spoiling it spoils the index.
    { auto opened = index(); }
    sqlite3* checkpoint = nullptr;
    sqlite3_open(database.c_str(), &checkpoint);
    // Copies the write-ahead log into the main file and cuts the log to zero bytes.
    sqlite3_exec(checkpoint, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(checkpoint);
    c.spoil(database);

    {
      // A reader cannot rebuild while a writer holds the index...
      const auto writer = WriterLock::tryTake(indexFolder());
      // The lock is held to the end of this block, so opening must report an error rather than
      // replace the file under a writer.
      EXPECT_TRUE(isError(Index::open(indexFolder())));
    }
    // ...and can when none does.
    EXPECT_FALSE(isError(Index::open(indexFolder())));
    const RefreshReport report = refresh();
    // The archive has not changed since the last refresh, so a surviving entry would give 0 here.
    // Reading it once shows that the reader's rebuild left the index without it.
    EXPECT_EQ(report.read, 1u) << "built again from the file";
    EXPECT_EQ(hits("survivor"), std::vector<std::string>{"a.json:1"});
  }
}

// The disk full while the index is written, as a file size limit makes it:
// the refresh fails with the reason, no archive is touched, and with room
// again the next refresh completes the index.
TEST_F(LibraryTest, ADiskFullWhileWritingTheIndexFailsAndLosesNothing) {
  refresh();
  for (int i = 0; i < 50; ++i) {
    write(archives() / ("chat-" + std::to_string(i) + ".json"),
          conversation({"full disk " + std::to_string(i), std::string(20000, 'x')}));
  }
  const std::string before = nlohmann::json(listing(archives())).dump();

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past the limit a write fails with EFBIG, as on a full disk with ENOSPC,
  // rather than the process being killed.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<std::string> folders{archives().string()};
  auto failed = refreshIndex(indexFolder(), folders, {});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(isError(failed));
  EXPECT_FALSE(std::get<Error>(failed).message.empty());
  EXPECT_EQ(nlohmann::json(listing(archives())).dump(), before) << "the archives are only read";
  const RefreshReport report = refresh();
  EXPECT_EQ(report.archives, 50u);
  EXPECT_EQ(hits("full").size(), 50u);
}

TEST_F(LibraryTest, AnotherWriterMakesItSayIndexingGoesOnElsewhere) {
  write(archives() / "a.json", conversation({"first", "reply"}));
  refresh();
  write(archives() / "b.json", conversation({"second", "reply"}));
  {
    // Stands in for another process; the lock is released when the block ends.
    const auto other = WriterLock::tryTake(indexFolder());
    ASSERT_TRUE(other.has_value());
    const RefreshReport report = refresh();
    // A held lock is no error: refresh() would record a failure for one. The report comes back
    // marked, with nothing read.
    EXPECT_TRUE(report.elsewhere);
    EXPECT_EQ(report.read, 0u);
    // The index is still read as it stands.
    EXPECT_EQ(hits("first").size(), 1u);
    EXPECT_TRUE(hits("second").empty());
  }
  // With the lock free again, this refresh does the indexing itself and picks up b.json, which the
  // search below then finds.
  EXPECT_FALSE(refresh().elsewhere);
  EXPECT_EQ(hits("second").size(), 1u);
}

TEST_F(LibraryTest, AHundredThousandFilesInOneFolderAreCountedAndTheArchiveAmongThemFound) {
  write(archives() / "chat", conversation({"the one among many", "reply"}));
  for (int i = 0; i < 100000; ++i) {
    std::ofstream(archives() / ("note-" + std::to_string(i) + ".txt")) << "just a note";
  }
  RefreshReport report = refresh();
  EXPECT_EQ(report.archives, 1u);
  EXPECT_EQ(report.others, 100000u);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(hits("among"), std::vector<std::string>{"chat:1"});
  report = refresh();
  EXPECT_EQ(report.read, 0u);
  EXPECT_EQ(report.others, 100000u);
}

// Deleted between the walk and its reading: dropped, not listed as unreadable.
TEST_F(LibraryTest, AFileDeletedWhileTheRefreshRunsIsDropped) {
  write(archives() / "a.json", conversation({"kept", "reply"}));
  write(archives() / "b.json", conversation({"new and gone", "reply"}));
  const auto deleteBefore = [&](const char* name) {
    return [&, name](const RefreshProgress& step) {
      if (step.path == (archives() / name).string()) fs::remove(step.path);
    };
  };
  RefreshReport report = refresh(deleteBefore("b.json"));
  EXPECT_EQ(report.archives, 1u);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(hits("gone").empty());

  // Known to the index, changed, then deleted before it is read again.
  write(archives() / "c.json", conversation({"known then gone", "reply"}));
  ASSERT_EQ(refresh().archives, 2u);
  write(archives() / "c.json", conversation({"known, changed, then gone", "a longer reply"}));
  report = refresh(deleteBefore("c.json"));
  EXPECT_EQ(report.archives, 1u);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(hits("gone").empty());
  const auto files = index().files();
  ASSERT_FALSE(isError(files));
  EXPECT_EQ(listed(std::get<std::vector<IndexedFile>>(files), archives()),
            std::vector<std::string>{"a.json archive"});
}

TEST_F(LibraryTest, IndexesOnAnotherThreadReportingProgress) {
  for (const char* name : {"a.json", "b.json", "c.json"}) {
    write(archives() / name, conversation({name, "reply"}));
  }
  // Filled on the worker thread and read on this one without a lock, which holds only because the
  // join comes between.
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  std::jthread worker([&] {
    refresh([&](const RefreshProgress& step) { steps.emplace_back(step.done, step.total); });
  });
  // The destructor would join as well, but only at the end of the test, after the steps had been
  // read.
  worker.join();
  // A step is reported before each file with the number already done, so three files give 0, 1 and
  // 2, and no closing {3, 3}.
  EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}}));
  EXPECT_EQ(hits("reply").size(), 3u);
}

}  // namespace
}  // namespace qm::library
