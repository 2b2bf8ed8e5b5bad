// The library through the bridge as the page calls it, with real folders of
// archives, a real index and the real web view: its state, listing, search
// and opening, the folder list across a restart, the watch on the folders,
// a second instance and an index that goes while the library runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/dialog_texts.h"
#include "gtk/services/library_host.h"
#include "harness.h"
#include "library/index_database.h"
#include "library/indexer.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds the JSON text of a two-turn archive: the prompt as the user's turn, then the answer as
// the model's. The answer is therefore message number 2 in each archive made here, which the
// search test relies on. The brace depth matters: a list of pairs that start with a string becomes
// a JSON object, and one more pair of braces makes it an array.
std::string archive(const std::string& prompt, const std::string& answer) {
  return json{{"contents",
               {{{"role", "user"}, {"parts", {{{"text", prompt}}}}},
                {{"role", "model"}, {"parts", {{{"text", answer}}}}}}}}
      .dump();
}

// gtest builds a new fixture for each test, so each starts from the same tree: chats/ with a.json,
// sub/b and notes.txt, and outside/ with c.json. Indexing chats/ gives 2 archives and 1 other
// file. sub/b has no .json ending and still has to count as an archive.
class Library : public testing::Test {
 protected:
  Library() {
    fs::create_directories(folder() / "sub");
    fs::create_directories(outside());
    // Holds the folder list, which some tests write before the library starts. The index's folder,
    // cache, is not made here.
    fs::create_directories(temp_.path() / "data");
    writeFile(folder() / "a.json", archive("how steep is the cut", "the cut angle is 45 degrees"));
    writeFile(folder() / "sub/b", archive("another question", "the cut angle again"));
    writeFile(folder() / "notes.txt", "no archive");
    // Uses the same phrase as the archives in chats/, so a search that strayed outside the
    // library's folder would show a third result.
    writeFile(outside() / "c.json", archive("outside", "the cut angle outside"));
  }

  fs::path folder() const { return temp_.path() / "chats"; }
  fs::path outside() const { return temp_.path() / "outside"; }
  std::string foldersFile() const { return (temp_.path() / "data/library-folders.json").string(); }
  std::string indexFolder() const { return (temp_.path() / "cache").string(); }

  // Each call makes a new host over the same two paths, so a second call in one test acts as a
  // restart. A test that prepares the folder list or the index must do so before calling this.
  std::unique_ptr<gtk::LibraryHost> startLibrary() {
    auto library = std::make_unique<gtk::LibraryHost>(foldersFile(), indexFolder());
    library->start();
    return library;
  }

  // Waits until the library is at rest with `archives` archives counted.
  static void waitForIdle(const gtk::LibraryHost& library, int archives) {
    // A wait that throws gets the library's last state added to the test's output. The exception
    // then goes on, so that the test doesn't continue on a library that never came to rest.
    try {
      spinUntil(
          [&] {
            // One snapshot serves both checks. "idle" alone is already true of a library that
            // hasn't begun, and the count alone could match in the middle of a refresh. A count
            // that already holds ends the wait at once, so after a change the caller should wait
            // for a different number.
            const json state = library.state();
            return state["indexing"]["state"] == "idle" && state["counts"]["archives"] == archives;
          },
          "the library at rest with " + std::to_string(archives) + " archives");
    } catch (const std::exception&) {
      ADD_FAILURE() << "the state is " << library.state().dump();
      throw;
    }
  }

  // The entries' paths below the library's folder, as files() gives them now.
  std::vector<std::string> listed(const gtk::LibraryHost& library) {
    // Empty until the callback has run, which tells "no answer yet" from an answer that is an
    // error.
    std::optional<Result<json>> answer;
    library.files([&](Result<json> result) { answer = std::move(result); });
    spinUntil([&] { return answer.has_value(); }, "the library's files");
    if (const Error* error = std::get_if<Error>(&*answer)) {
      ADD_FAILURE() << error->message;
      return {};
    }
    std::vector<std::string> paths;
    for (const json& entry : std::get<json>(*answer)) {
      // Works on the path's text without touching the disk: <temp>/chats/sub/b becomes sub/b, even
      // if the file has gone since.
      paths.push_back(
          fs::path(entry["path"].get<std::string>()).lexically_relative(folder()).string());
    }
    // Lets callers compare with a fixed list, whatever order the library answers in.
    std::ranges::sort(paths);
    return paths;
  }

  // Initialised before the constructor's body, which already writes below it, and destroyed after
  // the hosts, which are locals of the tests.
  TempFolder temp_{"quillmark-library"};
};

// What a rejected call in the page says; "(resolved)" when it resolved.
std::string rejection(TestPage& page, const std::string& call) {
  // `call` is pasted into the script as it stands, so callers turn paths into quoted, escaped
  // literals with json(...).dump(). String() of an ordinary Error would begin with "Error: ", so
  // the exact comparisons below also require the page to get the bare message.
  return page
      .run("try { await " + call + "; return '(resolved)'; } catch (e) { return String(e); }")
      .get<std::string>();
}

// One continuous story: each step builds on the folders, index and chooser answer left by the one
// before, so steps can't be reordered freely.
TEST_F(Library, ServesThePageThroughTheBridge) {
  // Declared before the page and so destroyed after it, since page.services is given a plain
  // pointer to it.
  auto library = startLibrary();
  TestPage page(true);
  page.services.setLibrary(library.get());
  const auto told = gtk::tellPageOfChanges(*library, page.view());
  page.open("index.html");
  // Stands in for the page's own handler, which would redraw.
  page.run("window.libraryChanged = (state) => { window.heard = state; };");

  EXPECT_EQ(page.run("return await quillmark.library.state()"), json::parse(R"({"folders": [],
                            "indexing": {"state": "idle", "done": 0, "total": 0, "error": null},
                            "counts": {"archives": 0, "others": 0, "tooLarge": 0, "unreadable": 0},
                            "problems": []})"));
  // A cancelled chooser resolves with null; it is not a rejection.
  EXPECT_EQ(page.run("return await quillmark.library.addFolder()"), nullptr) << "cancelled";

  page.services.folderAnswer = std::optional<std::string>(folder().string());
  const json added = page.run("return await quillmark.library.addFolder()");
  EXPECT_EQ(added["folders"],
            json::parse(R"([{"path": ")" + folder().string() + R"(", "excluded": []}])"));
  ASSERT_EQ(page.services.folderRequests.back().first, kLibraryFolderTitle);
  waitForIdle(*library, 2);
  // The library being at rest doesn't mean the page knows yet, so its copy is awaited separately.
  // window.heard is undefined until the first change arrives, hence the "?.".
  spinUntil(
      [&] {
        return page.run(
            "return window.heard?.indexing.state === 'idle' && "
            "window.heard.counts.archives === 2");
      },
      "the page to hear of the end of the refresh");
  EXPECT_EQ(library->state()["counts"]["others"], 1);

  const json files = page.run(
      "return (await quillmark.library.files()).sort((a, b) => a.name.localeCompare(b.name))");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["name"], "a.json");
  EXPECT_EQ(files[0]["kind"], "archive");
  EXPECT_EQ(files[0]["messages"], 2);
  EXPECT_EQ(files[0]["reason"], nullptr);
  EXPECT_EQ(files[0]["marks"],
            json::parse(R"({"images": 0, "attachments": 0, "branches": 0, "errors": 0})"));
  EXPECT_EQ(files[1]["name"], "b");

  // The quotes ask for the words as a phrase. Both archives match, and in either one only the
  // answer holds the phrase, so one hit with number 2 is right whichever archive the limit keeps.
  const json found = page.run("return await quillmark.library.search('\"cut angle\"', {limit: 1})");
  ASSERT_EQ(found.size(), 1u) << "the limit holds";
  ASSERT_EQ(found[0]["hits"].size(), 1u);
  EXPECT_EQ(found[0]["hits"][0]["number"], 2);
  EXPECT_EQ(found[0]["hits"][0]["role"], "Model");
  std::string matched;
  for (const json& piece : found[0]["hits"][0]["pieces"]) {
    if (piece["match"] == true) matched += piece["text"].get<std::string>() + "|";
  }
  // The phrase comes back as a single matched piece; marking each word separately would give
  // "cut|angle|".
  EXPECT_EQ(matched, "cut angle|");
  EXPECT_EQ(page.run("return (await quillmark.library.search('cut')).length"), 2)
      << "the archive outside the folder is never a result";
  EXPECT_EQ(page.run("return await quillmark.library.search('NEAR(\"cut\" -angle:* ^')"),
            json::array())
      << "FTS syntax is searched as text";
  EXPECT_EQ(page.run("return await quillmark.library.search('cut '.repeat(2500))").size(), 2u)
      << "a query of 10,000 characters";
  // A query with no word in it finds nothing and is not an error.
  EXPECT_EQ(page.run("return await quillmark.library.search('…!?')"), json::array());

  // Only what the library lists may be named.
  const std::string c = (outside() / "c.json").string();
  EXPECT_EQ(rejection(page, "quillmark.library.open(" + json(c).dump() + ")"),
            "refused to open " + c + ": not an archive the library lists");
  const std::string notes = (folder() / "notes.txt").string();
  EXPECT_EQ(rejection(page, "quillmark.library.open(" + json(notes).dump() + ")"),
            "refused to open " + notes + ": not an archive the library lists");
  // Begins with the library folder's own path but leads out of it, so comparing prefixes alone
  // would let it through. The message repeats the path as it was given.
  const std::string escape = folder().string() + "/../outside/c.json";
  EXPECT_EQ(rejection(page, "quillmark.library.open(" + json(escape).dump() + ")"),
            "refused to open " + escape + ": not an archive the library lists");
  EXPECT_TRUE(rejection(page, "quillmark.library.removeFolder('/etc')")
                  .starts_with("cannot remove /etc: it is neither a library folder"));
  // The chooser now answers with a folder that isn't below the one being edited, which can't be
  // left out of it.
  page.services.folderAnswer = std::optional<std::string>(outside().string());
  EXPECT_TRUE(rejection(page, "quillmark.library.excludeFolder(" + json(folder()).dump() + ")")
                  .starts_with("cannot leave out " + outside().string()));
  EXPECT_EQ(page.services.folderRequests.back(),
            std::make_pair(std::string(kExcludeFolderTitle), folder().string()));
  // The refused choice must leave the list as it was.
  EXPECT_EQ(library->state()["folders"][0]["excluded"], json::array());

  // Opening imports the archive into this window, as the chooser would.
  EXPECT_EQ(page.run("return await quillmark.library.open(" +
                     json((folder() / "a.json").string()).dump() + ")"),
            nullptr);
  // The call's promise may resolve before the page has taken the archive in, so the preview is
  // awaited.
  spinUntil([&] { return page.run("return conversationFileName()") == "a.json"; },
            "the opened archive in the preview");

  // A sub-folder left out, then included again.
  page.services.folderAnswer = std::optional<std::string>((folder() / "sub").string());
  const json excluded =
      page.run("return await quillmark.library.excludeFolder(" + json(folder()).dump() + ")");
  EXPECT_EQ(excluded["folders"][0]["excluded"], json::array({(folder() / "sub").string()}));
  waitForIdle(*library, 1);
  EXPECT_EQ(listed(*library), std::vector<std::string>{"a.json"});
  const std::string b = (folder() / "sub/b").string();
  EXPECT_TRUE(rejection(page, "quillmark.library.open(" + json(b).dump() + ")")
                  .starts_with("refused to open"));
  // removeFolder also takes back an exclusion when given a left-out sub-folder, so the count
  // returns from 1 to 2.
  page.run("return await quillmark.library.removeFolder(" + json(folder() / "sub").dump() + ")");
  waitForIdle(*library, 2);

  const json removed =
      page.run("return await quillmark.library.removeFolder(" + json(folder()).dump() + ")");
  EXPECT_EQ(removed["folders"], json::array());
  EXPECT_EQ(page.run("return await quillmark.library.files()"), json::array());
  EXPECT_EQ(page.run("return window.heard.folders"), json::array());
}

TEST_F(Library, KeepsItsFoldersAcrossARestart) {
  {
    // The inner scope destroys this host before the next one starts on the same files.
    auto library = startLibrary();
    ASSERT_FALSE(isError(library->addFolder(folder().string())));
    ASSERT_FALSE(isError(library->excludeFolder((folder() / "sub").string())));
    waitForIdle(*library, 1);
  }
  auto library = startLibrary();
  // Read before any wait: the saved folders have to be there as soon as start() returns.
  EXPECT_EQ(library->state()["folders"],
            json::array({{{"path", folder().string()},
                          {"excluded", json::array({(folder() / "sub").string()})}}}));
  waitForIdle(*library, 1);
  EXPECT_EQ(listed(*library), std::vector<std::string>{"a.json"});
}

TEST_F(Library, SaysItsListCannotBeReadAndLeavesItUntilChanged) {
  // JSON cut off in the middle, as a list that can't be parsed.
  writeFile(foldersFile(), "{\"folders\": [{\"path\": ");
  auto library = startLibrary();
  const json state = library->state();
  EXPECT_EQ(state["folders"], json::array());
  ASSERT_EQ(state["problems"].size(), 1u);
  EXPECT_EQ(state["problems"][0]["path"], foldersFile());
  EXPECT_EQ(readFile(foldersFile()), "{\"folders\": [{\"path\": ");

  // The first change replaces the unreadable file with a complete list and clears the problem.
  ASSERT_FALSE(isError(library->addFolder(folder().string())));
  EXPECT_EQ(library->state()["problems"], json::array());
  EXPECT_EQ(json::parse(readFile(foldersFile()))["folders"][0]["path"], folder().string());
}

TEST_F(Library, PicksUpFilesAddedToAWatchedFolderWhileRunning) {
  auto library = startLibrary();
  ASSERT_FALSE(isError(library->addFolder(folder().string())));
  waitForIdle(*library, 2);
  // Written one level down, so the watch has to cover sub-folders too. The count goes 2, 3, 2,
  // which keeps each wait from passing on the old state.
  writeFile(folder() / "sub/new chat", archive("added later", "the cut angle, later"));
  waitForIdle(*library, 3);
  EXPECT_EQ(listed(*library), (std::vector<std::string>{"a.json", "sub/b", "sub/new chat"}));
  fs::remove(folder() / "a.json");
  waitForIdle(*library, 2);
  EXPECT_EQ(listed(*library), (std::vector<std::string>{"sub/b", "sub/new chat"}));
}

TEST_F(Library, BuildsTheIndexAgainWhenItIsDeletedWhileRunning) {
  auto library = startLibrary();
  ASSERT_FALSE(isError(library->addFolder(folder().string())));
  waitForIdle(*library, 2);
  const std::string database = library::indexDatabasePath(indexFolder());
  // SQLite keeps recent writes in the -wal file beside the database, so all three go together.
  // fs::remove doesn't throw for a file that isn't there.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database + suffix);
  // waitForIdle could pass at once here, as the state may still show the 2 archives counted
  // before. Listing reads the index anew, and an error from it at any try fails the test.
  spinUntil([&] { return listed(*library).size() == 2; }, "the index built again");
  EXPECT_TRUE(fs::exists(database));
  waitForIdle(*library, 2);
}

TEST_F(Library, SearchesTheIndexAsItStandsWhileAnotherInstanceWritesIt) {
  const std::vector<std::string> folders{folder().string()};
  // Fills the index before the library exists, so there is something to search while the lock is
  // held.
  ASSERT_FALSE(isError(library::refreshIndex(indexFolder(), folders, {})));
  writeFile(foldersFile(),
            json{{"folders", {{{"path", folder()}, {"excluded", json::array()}}}}}.dump());
  // Taken in this same process, the lock plays the part of the other instance.
  auto other = library::WriterLock::tryTake(indexFolder());
  ASSERT_TRUE(other);

  auto library = startLibrary();
  spinUntil([&] { return library->state()["indexing"]["state"] == "elsewhere"; },
            "the library to say another instance indexes");
  // This library has indexed nothing itself, so the counts must come from the index on disk.
  EXPECT_EQ(library->state()["counts"]["archives"], 2);
  EXPECT_EQ(library->state()["counts"]["others"], 1);
  std::optional<Result<json>> found;
  library->search({"angle", false, 20}, [&](Result<json> result) { found = std::move(result); });
  spinUntil([&] { return found.has_value(); }, "the search");
  ASSERT_FALSE(isError(*found));
  EXPECT_EQ(std::get<json>(*found).size(), 2u);

  // The other instance ends; the next change here takes over.
  other.reset();
  // Must follow the release above, because this change is what prompts the library to try again.
  // The third archive proves that it now writes the index.
  writeFile(folder() / "later.json", archive("later", "the cut angle"));
  waitForIdle(*library, 3);
}

TEST_F(Library, SaysWhyItCannotIndexWhenNothingCanBeDone) {
  // A plain file where the index's folder should be, so no index can be made there.
  writeFile(temp_.path() / "not a folder", "");
  gtk::LibraryHost library(foldersFile(), (temp_.path() / "not a folder").string());
  library.start();
  // Adding still succeeds: the folder list is stored apart from the index, whose failure shows
  // only in the state.
  ASSERT_FALSE(isError(library.addFolder(folder().string())));
  spinUntil([&] { return library.state()["indexing"]["state"] == "failed"; }, "the failure");
  const std::string error = library.state()["indexing"]["error"].get<std::string>();
  EXPECT_TRUE(
      error.starts_with("the library's index in " + (temp_.path() / "not a folder").string()))
      << error;
}

// The real folder chooser: modal to the window, in the app's language,
// cancelled with Esc and answered with its button.
TEST_F(Library, AddsTheFolderChosenInTheSystemsFolderChooser) {
  auto library = startLibrary();
  ParentWindow parent;
  gtk::GtkServices services;
  services.setParent(parent.window);
  services.setLibrary(library.get());
  std::optional<Result<json>> answer;

  services.libraryAddFolder([&](Result<json> result) { answer = std::move(result); });
  GtkWindow* dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(gtk_window_get_transient_for(dialog), parent.window);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_EQ(std::string(gtk_window_get_title(dialog)), kLibraryFolderTitle);
  // The keys go to whichever window has the focus, so the chooser must have it first.
  runTool("xdotool windowfocus --sync " + xid(dialog));
  runTool("xdotool key Escape");
  spinUntil([&] { return answer.has_value(); }, "the cancelled chooser's answer");
  EXPECT_EQ(std::get<json>(*answer), nullptr);
  // Otherwise the next waitForToplevel could find this closing dialog instead of the new one.
  spinUntil([] { return findToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; },
            "the chooser to go");

  // Without this the next wait would pass at once on the cancelled answer.
  answer.reset();
  services.libraryAddFolder([&](Result<json> result) { answer = std::move(result); });
  dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  // Typed as a user types a path: "/" opens the chooser's location entry.
  runTool("xdotool windowfocus --sync " + xid(dialog));
  // runTool takes a command line, so the path is quoted to reach xdotool as one argument.
  const gtk::CharPtr quoted(g_shell_quote(folder().c_str()));
  runTool("xdotool type --delay 20 " + std::string(quoted.get()));
  runTool("xdotool key Return");
  spinUntil([&] { return answer.has_value(); }, "the chooser's answer");
  // The message is only evaluated when the check fails; std::get<Error> would throw on a
  // successful answer.
  ASSERT_FALSE(isError(*answer)) << std::get<Error>(*answer).message;
  EXPECT_EQ(std::get<json>(*answer)["folders"][0]["path"], folder().string());
  spinUntil([] { return findToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; },
            "the chooser to go");
}

}  // namespace
}  // namespace qm::test
