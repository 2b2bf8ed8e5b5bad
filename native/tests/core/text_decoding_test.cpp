/*
 * Decodes raw bytes and compares the result with the expected UTF-8 text, both written as hex in
 * the table so that marks, NULs and broken sequences stay visible. The archive decoder reads
 * UTF-16 after a feff or fffe mark and UTF-8 otherwise, and drops one leading mark. The file name
 * decoder, tested last, knows only UTF-8 and keeps a mark.
 */
#include "core/text_decoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qm {
namespace {

// Takes two digits at a time: "e282" gives the bytes E2 and 82. Writing the bound as i + 1 < size
// keeps it valid for an empty string, where size - 1 would wrap around. An odd digit at the end is
// dropped silently, so rows need an even number of digits.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

struct DecodingCase {
  const char* name;
  // Hex rather than the bytes themselves, because a C string would end at the first zero byte,
  // which nearly every UTF-16 row contains.
  const char* bytes;     // hex
  const char* expected;  // the text as UTF-8, hex
};

void PrintTo(const DecodingCase& c, std::ostream* os) { *os << c.name; }

class ArchiveDecoding : public testing::TestWithParam<DecodingCase> {};

// The expected texts are what Chromium 156 gives for the same bytes through
// the page's own choice of decoder (`new TextDecoder(encoding).decode`), so
// the converter reads an archive exactly as the window's page does.
TEST_P(ArchiveDecoding, MatchesTheBrowsersDecoder) {
  const DecodingCase& c = GetParam();
  EXPECT_EQ(decodeArchiveBytes(fromHex(c.bytes)), fromHex(c.expected));
}

// efbfbd is the replacement character U+FFFD, and how many of them appear matters. "e282" is a
// valid start cut short and gives one; in "e080af" the 80 may not follow e0, so all three bytes
// fail separately and give three. In "fffe3dd83dd800de" the first lead surrogate is replaced
// alone, and the second still pairs with de00 to give f09f9880.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ArchiveDecoding,
    testing::Values(DecodingCase{"Ascii", "616263", "616263"}, DecodingCase{"Empty", "", ""},
                    DecodingCase{"Utf8MarkDropped", "efbbbf61", "61"},
                    DecodingCase{"OnlyTheFirstMarkDropped", "efbbbfefbbbf61", "efbbbf61"},
                    DecodingCase{"Utf8MarkAlone", "efbbbf", ""},
                    DecodingCase{"CutUtf8Mark", "efbb", "efbfbd"},
                    DecodingCase{"Utf16BigEndian", "feff00610062", "6162"},
                    DecodingCase{"Utf16LittleEndian", "fffe61006200", "6162"},
                    DecodingCase{"Utf16MarkAlone", "fffe", ""},
                    DecodingCase{"Utf16SecondMarkKept", "fffefffe6100", "efbbbf61"},
                    DecodingCase{"Utf16OddByteAtEnd", "fffe610062", "61efbfbd"},
                    DecodingCase{"Utf16BigEndianOddByte", "feff00", "efbfbd"},
                    DecodingCase{"Utf16LeadSurrogateAtEnd", "fffe3dd8", "efbfbd"},
                    DecodingCase{"Utf16LeadSurrogateAndOddByteAtEnd", "fffe3dd861", "efbfbd"},
                    DecodingCase{"Utf16LoneTrailSurrogate", "fffe00dc6100", "efbfbd61"},
                    DecodingCase{"Utf16LeadBeforeNonTrail", "fffe3dd86100", "efbfbd61"},
                    DecodingCase{"Utf16LeadBeforeLead", "fffe3dd83dd800de", "efbfbdf09f9880"},
                    DecodingCase{"Utf16Pair", "fffe3dd800de", "f09f9880"},
                    DecodingCase{"Utf16BigEndianPair", "feffd83dde00", "f09f9880"},
                    DecodingCase{"LoneContinuationByte", "80", "efbfbd"},
                    DecodingCase{"CutThreeByteSequence", "e282", "efbfbd"},
                    DecodingCase{"CutSequenceBeforeAscii", "e28241", "efbfbd41"},
                    DecodingCase{"OverlongTwoBytes", "c0af", "efbfbdefbfbd"},
                    DecodingCase{"OverlongThreeBytes", "e080af", "efbfbdefbfbdefbfbd"},
                    DecodingCase{"EncodedSurrogate", "eda080", "efbfbdefbfbdefbfbd"},
                    DecodingCase{"PastU10FFFF", "f4908080", "efbfbdefbfbdefbfbdefbfbd"},
                    DecodingCase{"ByteF5", "f5", "efbfbd"},
                    DecodingCase{"CutFourByteAtEnd", "f09f98", "efbfbd"},
                    DecodingCase{"CutFourByteBeforeAscii", "f09f41", "efbfbd41"},
                    DecodingCase{"ByteFFAlone", "ff", "efbfbd"},
                    DecodingCase{"ByteFEAlone", "fe", "efbfbd"}, DecodingCase{"Nul", "00", "00"},
                    DecodingCase{"NoBreakSpaceAndCarriageReturn", "c2a00d", "c2a00d"},
                    DecodingCase{"FourByteWhole", "f09f9880", "f09f9880"},
                    DecodingCase{"ContinuationAfterWhole", "c3a980", "c3a9efbfbd"}),
    [](const testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

TEST(FileNameDecoding, ReplacesEachMalformedSequenceAndKeepsAMark) {
  // E2 82 starts a three-byte sequence that the dot breaks off: the two bytes become one
  // replacement character and the dot survives.
  EXPECT_EQ(decodeUtf8("chat\xE2\x82.json"), "chat\xEF\xBF\xBD.json");
  // The literal is split because a hex escape takes in all hex digits that follow; "\xBFa" would
  // be read as a single escape too large for a char.
  EXPECT_EQ(decodeUtf8("\xEF\xBB\xBF"
                       "a"),
            "\xEF\xBB\xBF"
            "a");
  EXPECT_EQ(decodeUtf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qm
