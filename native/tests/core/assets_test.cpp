/*
 * Checks findAsset from both sides: known paths must give the bytes of the page folder's files,
 * read from disk while the test runs, with the right type, and paths that only resemble them must
 * give nothing. Two tables of cases feed two parameterised tests.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace qm {
namespace {

// A file that cannot be opened is recorded as a failure and the test goes on with what was read;
// ASSERT_TRUE cannot be used here, since it returns without a value.
std::vector<unsigned char> readPageFile(const std::string& name) {
  std::ifstream in(std::string(QM_PAGE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FoundCase {
  const char* name;
  const char* path;
  const char* file;
  const char* mimeType;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class FoundAssetTest : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundAssetTest, ServesTheFileBytesWithItsType) {
  const FoundCase& c = GetParam();
  const auto asset = findAsset(c.path);
  // Has to end the test on failure, as the lines below read through the optional.
  ASSERT_TRUE(asset.has_value());
  EXPECT_EQ(asset->mimeType, c.mimeType);
  const std::vector<unsigned char> embedded(asset->bytes.begin(), asset->bytes.end());
  EXPECT_EQ(embedded, readPageFile(c.file));
}

// Root and Page expect the same file, so "/" is a second name for "/index.html".
INSTANTIATE_TEST_SUITE_P(
    Assets, FoundAssetTest,
    testing::Values(FoundCase{"Root", "/", "index.html", "text/html; charset=utf-8"},
                    FoundCase{"Page", "/index.html", "index.html", "text/html; charset=utf-8"},
                    FoundCase{"QrCode", "/qrcode.jpg", "qrcode.jpg", "image/jpeg"},
                    FoundCase{"Donate", "/donate.png", "donate.png", "image/png"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
  const char* name;
  const char* path;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingAssetTest : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingAssetTest, IsNotFound) { EXPECT_FALSE(findAsset(GetParam().path).has_value()); }

// A path must match as it stands: "/index%2ehtml" is not decoded, "/../index.html" not resolved,
// "/INDEX.HTML" not lower-cased and "?x=1" not cut off, though each change would lead to a real
// file.
INSTANTIATE_TEST_SUITE_P(
    Assets, MissingAssetTest,
    testing::Values(
        MissingCase{"Empty", ""}, MissingCase{"NoLeadingSlash", "index.html"},
        MissingCase{"UnknownFile", "/favicon.ico"}, MissingCase{"SourceFileOfTheHost", "/main.cpp"},
        MissingCase{"Traversal", "/../index.html"},
        MissingCase{"TraversalOut", "/../../etc/passwd"},
        MissingCase{"DotSegment", "/./index.html"},
        MissingCase{"EncodedTraversal", "/%2e%2e/index.html"},
        MissingCase{"EncodedName", "/index%2ehtml"}, MissingCase{"DoubleSlash", "//index.html"},
        MissingCase{"Query", "/index.html?x=1"}, MissingCase{"Fragment", "/qrcode.jpg#top"},
        MissingCase{"TrailingSlash", "/index.html/"}, MissingCase{"Backslash", "\\index.html"},
        MissingCase{"UpperCase", "/INDEX.HTML"}, MissingCase{"Folder", "/src/index.html"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
