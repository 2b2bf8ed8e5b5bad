#include "core/link_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

namespace qm {
namespace {

using namespace std::string_literals;

struct LinkCase {
  const char* name;
  // Holds its own length, so a row written with the s suffix keeps a NUL and what follows it.
  std::string address;
  bool allowed;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkPolicyTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkPolicyTest, FollowsThePattern) {
  EXPECT_EQ(isLinkAllowed(GetParam().address), GetParam().allowed);
}

// Far longer than the few thousand characters after which a recursive regex
// engine runs out of stack.
const std::string kLong(4 << 20, 'b');

INSTANTIATE_TEST_SUITE_P(
    LinkPolicy, LinkPolicyTest,
    testing::Values(LinkCase{"Http", "http://example.com", true},
                    LinkCase{"Https", "https://veskar.example/channel?x=1", true},
                    LinkCase{"Mailto", "mailto:someone@example.com", true},
                    LinkCase{"Tel", "tel:0123456", true},
                    LinkCase{"DigitAfterPrefix", "http://127.0.0.1/", true},
                    LinkCase{"UnderscoreAfterPrefix", "https://_a", true},
                    LinkCase{"WordCharThenOneMore", "http://ab", true},
                    LinkCase{"WordCharThenPunctuation", "mailto:a@", true},
                    LinkCase{"WordCharThenSpace", "https://a b", true},
                    LinkCase{"WordCharThenTab", "https://a\tb", true},
                    LinkCase{"WordCharThenNonAscii", "https://a中文", true},
                    LinkCase{"WordCharThenNul", "http://a\0b"s, true},
                    LinkCase{"HttpWithoutWordChar", "http:///etc/passwd", false},
                    LinkCase{"HttpsWithoutWordChar", "https://-example.com", false},
                    LinkCase{"MailtoWithoutWordChar", "mailto:@example.com", false},
                    LinkCase{"TelWithoutWordChar", "tel:+49123", false},
                    LinkCase{"NonAsciiLetterIsNoWordChar", "https://éxample.com", false},
                    LinkCase{"OnlyTheWordChar", "http://a", false},
                    LinkCase{"TelOnlyTheWordChar", "tel:1", false},
                    LinkCase{"OnlyThePrefix", "https://", false},
                    LinkCase{"Javascript", "javascript:void(0);", false},
                    LinkCase{"JavascriptWithHttpInside", "javascript:'http://ab'", false},
                    LinkCase{"File", "file:///home/user/chat.json", false},
                    LinkCase{"AppScheme", "quillmark://app/index.html", false},
                    LinkCase{"Ftp", "ftp://example.com", false},
                    LinkCase{"Data", "data:text/html,<b>x</b>", false},
                    LinkCase{"Relative", "donate.png", false},
                    LinkCase{"RootRelative", "/index.html", false},
                    LinkCase{"SchemeRelative", "//example.com", false},
                    LinkCase{"Empty", "", false},
                    LinkCase{"LeadingSpace", " https://example.com", false},
                    LinkCase{"UpperCaseHttp", "HTTP://example.com", false},
                    LinkCase{"MixedCaseHttps", "Https://example.com", false},
                    LinkCase{"UpperCaseMailto", "MAILTO:someone@example.com", false},
                    LinkCase{"UpperCaseTel", "TEL:0123", false},
                    LinkCase{"SingleSlash", "https:/example.com", false},
                    LinkCase{"LineFeedAfterWordChar", "https://a\nexample.com", false},
                    LinkCase{"CarriageReturnAfterWordChar", "https://a\rb", false},
                    LinkCase{"LineSeparatorAfterWordChar", "https://a\u2028b", false},
                    LinkCase{"ParagraphSeparatorAfterWordChar", "https://a\u2029", false},
                    LinkCase{"LineFeedLaterIsFine", "https://ab\ncd", true},
                    LinkCase{"InvalidUtf8", "https://ab\xff", false},
                    LinkCase{"VeryLongAllowed", "https://a" + kLong, true},
                    LinkCase{"VeryLongWithoutWordChar", "https://-" + kLong, false},
                    LinkCase{"VeryLongWithoutPrefix", kLong, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The hand-written matcher against std::regex with the ECMAScript grammar, on
// addresses short enough for it and free of UTF-8 (which it reads as bytes).
TEST(LinkPolicy, AgreesWithTheRegexOnShortAsciiAddresses) {
  // The reference for the hand-written matcher. Compiled once before the loop, since building a
  // std::regex is costly.
  const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
  // The list holds C strings that are converted one by one, so an address with a NUL would be cut
  // short here and cannot be tested this way.
  for (const std::string address : {"http://example.com",
                                    "https://_a",
                                    "http://ab",
                                    "mailto:a@",
                                    "https://a b",
                                    "http:///etc",
                                    "https://-x",
                                    "mailto:@x",
                                    "tel:+49",
                                    "http://a",
                                    "tel:1",
                                    "https://",
                                    "javascript:void(0);",
                                    "HTTP://example.com",
                                    "https://a\nb",
                                    "https://a\rb",
                                    "https://ab\ncd",
                                    "quillmark://app/",
                                    " https://x.y",
                                    "tel:12",
                                    "httpx://ab",
                                    "https://a\tb",
                                    "mailto:x\n"}) {
    EXPECT_EQ(isLinkAllowed(address), std::regex_search(address, pattern)) << address;
  }
}

// mayOpenLink is the stricter of the two: it wants the pattern to match and no NUL in the address.
TEST(LinkPolicy, OpensOnlyWhatThePatternAllowsAndNoNul) {
  using namespace std::string_literals;
  EXPECT_TRUE(mayOpenLink("https://example.com/a"));
  EXPECT_FALSE(mayOpenLink("javascript:alert(1)"));
  EXPECT_TRUE(isLinkAllowed("https://ab\0cd"s)) << "the pattern itself lets a NUL through";
  EXPECT_FALSE(mayOpenLink("https://ab\0cd"s));
}

}  // namespace
}  // namespace qm
