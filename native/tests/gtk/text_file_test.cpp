/*
 * Calls the atomic text writer directly, without a page or a dialog, on real files in a temporary
 * folder that each test gets anew. The first tests check that a successful write leaves exactly
 * the given bytes and no other entry. The later ones make the write fail and check two things
 * together: the error text begins with the refusal and names the path, and what was on disk before
 * is unchanged.
 */
#include "gtk/services/text_file.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"

namespace qm::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A file that cannot be opened reads as empty, so tests that expect no file ask `fs::exists`
// instead.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// the next line runs.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Turns success into a text too, so a failed comparison prints the writer's own error.
std::string errorOf(const Result<std::monostate>& result) {
  return isError(result) ? std::get<Error>(result).message : "(written)";
}

class TextFileTest : public testing::Test {
 protected:
  const test::TempFolder temp_{"quillmark-text-file"};
  const fs::path folder_ = temp_.path();
};

// Mixed scripts, an emoji, CRLF and a NUL: every byte must land as given.
const std::string kText = "# 标题 ✅\r\nline\0two\n"s;

TEST_F(TextFileTest, CreatesANewFileWithExactlyTheBytes) {
  const fs::path path = folder_ / "chat.json_restored.md";
  EXPECT_EQ(errorOf(writeTextFileAtomically(path.string(), kText)), "(written)");
  EXPECT_EQ(readFile(path), kText) << "no BOM, nothing added or lost";
}

TEST_F(TextFileTest, ReplacesAnExistingFileWhole) {
  const fs::path path = folder_ / "out.html";
  writeFile(path, std::string(4096, 'x'));
  // Five bytes over 4096: writing in place without cutting the file would leave 4091 old ones
  // behind.
  EXPECT_EQ(errorOf(writeTextFileAtomically(path.string(), "short")), "(written)");
  EXPECT_EQ(readFile(path), "short");
}

TEST_F(TextFileTest, WritesAnEmptyText) {
  const fs::path path = folder_ / "empty.md";
  writeFile(path, "old");
  EXPECT_EQ(errorOf(writeTextFileAtomically(path.string(), "")), "(written)");
  EXPECT_EQ(readFile(path), "");
}

TEST_F(TextFileTest, LeavesNoTemporaryFileBehind) {
  writeTextFileAtomically((folder_ / "a.md").string(), kText);
  int entries = 0;
  // The iterator lists hidden files as well, so a temporary file with a leading dot would be
  // counted.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1);
}

// Root ignores folder permissions, so the refusal is checked under another
// file-system user; setfsuid switches only that, for this thread, and back.
class AsUnprivilegedUser {
 public:
  // `setfsuid` returns the previous id, which is kept for the way back. Leaving id 0 also drops
  // root's override of file permissions. For any other user -1 means nothing was switched.
  AsUnprivilegedUser() : previous_(geteuid() == 0 ? setfsuid(kNobody) : -1) {}
  ~AsUnprivilegedUser() {
    if (previous_ >= 0) setfsuid(previous_);
  }

 private:
  static constexpr uid_t kNobody = 65534;
  int previous_;
};

TEST_F(TextFileTest, ReadOnlyFolderIsAnErrorNamingThePathAndKeepsTheOldContent) {
  const fs::path readOnly = folder_ / "read-only";
  fs::create_directory(readOnly);
  const fs::path path = readOnly / "out.md";
  writeFile(path, "old content");
  // The other user needs search rights on both folders to reach the target. Without them the write
  // would fail on the way there, not at the missing write permission.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                                fs::perms::others_exec);

  Result<std::monostate> result = std::monostate{};
  {
    // Lives only for the write, so the checks and the removal of the folder run with the original
    // rights.
    const AsUnprivilegedUser unprivileged;
    result = writeTextFileAtomically(path.string(), "new content");
  }
  const std::string error = errorOf(result);
  EXPECT_TRUE(error.starts_with("could not write " + path.string() + ": ")) << error;
  EXPECT_EQ(readFile(path), "old content");
}

TEST_F(TextFileTest, MissingFolderIsAnErrorNamingThePath) {
  const fs::path path = folder_ / "missing" / "out.md";
  const std::string error = errorOf(writeTextFileAtomically(path.string(), "x"));
  EXPECT_TRUE(error.starts_with("could not write " + path.string() + ": ")) << error;
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(TextFileTest, PathThatIsAFolderIsAnErrorAndTheFolderStays) {
  const fs::path path = folder_ / "folder.md";
  fs::create_directory(path);
  writeFile(path / "inside.txt", "kept");
  const std::string error = errorOf(writeTextFileAtomically(path.string(), "x"));
  EXPECT_TRUE(error.starts_with("could not write " + path.string() + ": ")) << error;
  EXPECT_EQ(readFile(path / "inside.txt"), "kept");
}

TEST_F(TextFileTest, PathWithANulIsRefusedRatherThanCut) {
  // The `s` suffix keeps the NUL in the string. Handed on as a C string, the path would end at
  // `a.md` and that file would be written, which the last check rules out.
  const std::string path = (folder_ / "a.md").string() + "\0b"s;
  EXPECT_TRUE(errorOf(writeTextFileAtomically(path, "x")).starts_with("could not write "));
  EXPECT_FALSE(fs::exists(folder_ / "a.md"));
}

}  // namespace
}  // namespace qm::gtk
