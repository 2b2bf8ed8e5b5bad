// The library's folder list: which changes it takes, which paths it covers,
// and its file, which survives a restart and is never overwritten unread.

#include "library/folder_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../gtk/temp_folder.h"

namespace qm::library {
namespace {

namespace fs = std::filesystem;

// Gives the tests one starting point: two library folders, one exclusion below the first, and a
// failure recorded if that exclusion is refused. The list is built anew on each call, so a test
// may change its copy and compare it with a fresh one. The file tests save this same list and read
// it back, or watch the save fail.
FolderList chats() {
  FolderList list;
  list.add("/home/u/chats");
  list.add("/srv/vault");
  EXPECT_FALSE(isError(list.exclude("/home/u/chats/old")));
  return list;
}

TEST(FolderList, TakesOnlyChangesToWhatItHolds) {
  struct Case {
    const char* name;
    // One signature for the three operations: add's outcome is wrapped by hand, while exclude and
    // remove give a Result<bool> themselves.
    std::function<Result<bool>(FolderList&)> change;
    std::string outcome;  // "changed", "unchanged" or the start of the refusal
  };
  const Case cases[] = {
      {"a new folder joins", [](FolderList& l) { return Result<bool>(l.add("/data")); }, "changed"},
      {"a listed folder stays once",
       [](FolderList& l) { return Result<bool>(l.add("/srv/vault")); }, "unchanged"},
      {"a folder below a library folder is left out",
       [](FolderList& l) { return l.exclude("/srv/vault/drafts"); }, "changed"},
      {"an exclusion is taken once", [](FolderList& l) { return l.exclude("/home/u/chats/old"); },
       "unchanged"},
      {"a library folder itself is no sub-folder",
       [](FolderList& l) { return l.exclude("/home/u/chats"); }, "cannot leave out /home/u/chats"},
      {"a way out is not below", [](FolderList& l) { return l.exclude("/srv/vault/../etc"); },
       "cannot leave out"},
      {"a look-alike name is not below",
       [](FolderList& l) { return l.exclude("/home/u/chatsx/a"); }, "cannot leave out"},
      {"a folder outside is refused", [](FolderList& l) { return l.exclude("/etc"); },
       "cannot leave out /etc: it lies below none"},
      {"a library folder is removed", [](FolderList& l) { return l.remove("/srv/vault"); },
       "changed"},
      {"an exclusion is removed", [](FolderList& l) { return l.remove("/home/u/chats/old"); },
       "changed"},
      {"a path below a folder is no folder to remove",
       [](FolderList& l) { return l.remove("/home/u/chats/a"); }, "cannot remove /home/u/chats/a"},
      {"an unlisted path is refused", [](FolderList& l) { return l.remove("/"); },
       "cannot remove /:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderList list = chats();
    const Result<bool> result = c.change(list);
    // A refusal is matched by the start of its message, a success by the exact word. A change that
    // succeeds where a refusal was expected fails too, since "changed" is not "cannot ...".
    if (const Error* error = std::get_if<Error>(&result)) {
      EXPECT_TRUE(error->message.starts_with(c.outcome)) << error->message;
      // A refused change must leave no trace, so both halves of the list are compared with an
      // untouched one.
      EXPECT_EQ(list.roots(), chats().roots());
      EXPECT_EQ(list.excluded(), chats().excluded());
    } else {
      EXPECT_EQ(std::get<bool>(result) ? "changed" : "unchanged", c.outcome);
    }
  }
}

TEST(FolderList, CoversWhatLiesBelowAFolderAndNoExclusion) {
  const FolderList list = chats();
  EXPECT_TRUE(list.covers("/home/u/chats/a.json"));
  // "older" begins with the excluded "old", so exclusions have to match whole path components, not
  // leading text.
  EXPECT_TRUE(list.covers("/home/u/chats/older/a"));
  EXPECT_TRUE(list.covers("/srv/vault/x/y"));
  EXPECT_FALSE(list.covers("/home/u/chats/old/a.json"));
  // The folder itself is not below itself, so it is not covered.
  EXPECT_FALSE(list.covers("/home/u/chats"));
  EXPECT_FALSE(list.covers("/home/u/chats/../secret"));
  // Compared as plain text, "/home/u/chats/./old" would miss the exclusion "/home/u/chats/old";
  // the dot must not open a way round it.
  EXPECT_FALSE(list.covers("/home/u/chats/./old/a.json"));
  EXPECT_TRUE(list.covers("/home/u/chats/..a/b")) << "a name that starts with dots is a name";
  EXPECT_FALSE(list.covers("/home/u/chatsx/a"));
  EXPECT_FALSE(list.covers("/etc/passwd"));
}

// Reads the file whole; one that cannot be opened gives an empty string.
std::string contents(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

TEST(FolderListFile, SurvivesARestartInTheOrderAdded) {
  const test::TempFolder temp("quillmark-folders");
  // The test does not create data/app, so the save that follows has to make the folders itself.
  const std::string file = (temp.path() / "data/app/library-folders.json").string();
  EXPECT_TRUE(loadFolderList(file).list.folders().empty()) << "a missing file is an empty list";
  EXPECT_FALSE(loadFolderList(file).problem);

  const FolderList saved = chats();
  ASSERT_FALSE(isError(saveFolderList(file, saved)));
  const LoadedFolders loaded = loadFolderList(file);
  EXPECT_FALSE(loaded.problem);
  EXPECT_EQ(loaded.list.roots(), (std::vector<std::string>{"/home/u/chats", "/srv/vault"}));
  EXPECT_EQ(loaded.list.excluded(), std::vector<std::string>{"/home/u/chats/old"});
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FolderListFile, AnUnreadableFileIsReportedAndLeftAsItIs) {
  const test::TempFolder temp("quillmark-folders");
  const std::string file = (temp.path() / "library-folders.json").string();
  // In turn: JSON cut short, an array where an object belongs, a path that is a number, and an
  // exclusion that is a number. The last has a usable "/a" beside the bad value, and still nothing
  // of it is taken.
  const std::string cases[] = {"{\"folders\": [", "[]", R"({"folders": [{"path": 1}]})",
                               R"({"folders": [{"path": "/a", "excluded": [2]}]})"};
  for (const std::string& broken : cases) {
    SCOPED_TRACE(broken);
    // The temporary stream truncates the previous case's text and closes at the end of the
    // statement, so the load sees the full content.
    std::ofstream(file) << broken;
    const LoadedFolders loaded = loadFolderList(file);
    EXPECT_TRUE(loaded.list.folders().empty());
    // Stops here when no problem is reported, because the lines below dereference it.
    ASSERT_TRUE(loaded.problem);
    EXPECT_EQ(loaded.problem->path, file);
    EXPECT_TRUE(loaded.problem->reason.starts_with("cannot read the library's folders: "))
        << loaded.problem->reason;
    EXPECT_EQ(contents(file), broken);
  }
}

TEST(FolderListFile, AFailedSaveSaysWhy) {
  const test::TempFolder temp("quillmark-folders");
  // A folder where the file should be: no replacement can take its place,
  // whoever runs the test.
  const fs::path file = temp.path() / "library-folders.json";
  // The folder is given content so that it cannot be removed as an empty one either.
  fs::create_directories(file / "inside");
  const Result<bool> saved = saveFolderList(file.string(), chats());
  ASSERT_TRUE(isError(saved));
  EXPECT_TRUE(std::get<Error>(saved).message.starts_with("cannot save the library's folders: "))
      << std::get<Error>(saved).message;
  EXPECT_TRUE(fs::is_directory(file / "inside"));
}

}  // namespace
}  // namespace qm::library
