/*
 * Feeds raw message texts to decodeRequest and checks that each becomes either a Request or an
 * Error with a fitting text, then checks the way back, where encodeResult turns a JSON value into
 * text. One table holds messages that must be refused, the other messages that must decode, with
 * the kind, name and arguments expected. Single tests cover what a row cannot show well: the size
 * limit, the length and encoding of rejection texts, and very deep nesting. Both directions share
 * one rule for text that is not proper Unicode: U+FFFD takes the place of an unpaired surrogate
 * escape on the way in and of an invalid byte on the way out.
 */
#include "core/envelope.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/utf8.h"

namespace qm {
namespace {

using nlohmann::json;
using namespace std::string_literals;

struct BadMessageCase {
  const char* name;
  // A std::string and not a C string, because some rows contain NUL bytes that belong to the
  // message.
  std::string message;
  const char* expectedText;  // a part of the rejection text
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const BadMessageCase& c, std::ostream* os) { *os << c.name; }

class BadMessageTest : public testing::TestWithParam<BadMessageCase> {};

TEST_P(BadMessageTest, IsRejectedWithAText) {
  const BadMessageCase& c = GetParam();
  const auto result = decodeRequest(c.message);
  ASSERT_TRUE(isError(result));
  // Looks for a part of the text, so the parser's own details after "malformed message: " may
  // vary. The streamed message shows the real text on failure.
  EXPECT_NE(std::get<Error>(result).message.find(c.expectedText), std::string::npos)
      << std::get<Error>(result).message;
}

// Byte positions count from zero: in InvalidUtf8Byte the 26 bytes up to and including the opening
// quote of the name are 0 to 25, so the bad one is at 26. In BytesAfterANul the JSON object fills
// bytes 0 to 32 and the NUL is at 33. The s suffix on the rows with \0 keeps the bytes after it;
// without it that row would shrink to a valid message. 1e999 is correct JSON grammar but does not
// fit a double, so it is refused too.
INSTANTIATE_TEST_SUITE_P(
    Envelope, BadMessageTest,
    testing::Values(
        BadMessageCase{"Empty", "", "malformed message: "},
        BadMessageCase{"NotJson", "greet Ada", "malformed message: "},
        BadMessageCase{"Truncated", R"({"kind":"command","name":"gr)", "malformed message: "},
        BadMessageCase{"TrailingText", R"({"kind":"command","name":"greet"} x)",
                       "malformed message: "},
        BadMessageCase{"BrokenEscape", R"({"kind":"command","name":"\u12"})",
                       "malformed message: "},
        BadMessageCase{"NumberTooLarge", R"({"kind":"command","name":"greet","args":{"n":1e999}})",
                       "malformed message: "},
        BadMessageCase{"Array", R"(["command","greet"])", "expected a JSON object, not array"},
        BadMessageCase{"Text", R"("greet")", "expected a JSON object, not string"},
        BadMessageCase{"Null", "null", "expected a JSON object, not null"},
        BadMessageCase{"MissingKind", R"({"name":"greet"})", "missing \"kind\""},
        BadMessageCase{"UnknownKind", R"({"kind":"event","name":"greet"})",
                       "\"kind\" must be \"command\" or \"service\""},
        BadMessageCase{"KindNotText", R"({"kind":1,"name":"greet"})",
                       "\"kind\" must be \"command\" or \"service\""},
        BadMessageCase{"MissingName", R"({"kind":"command"})", "missing \"name\""},
        BadMessageCase{"NameNotText", R"({"kind":"command","name":3})",
                       "\"name\" must be text, not integer 3"},
        BadMessageCase{"ArgsArray", R"({"kind":"command","name":"greet","args":["Ada"]})",
                       "\"args\" must be an object, not array"},
        BadMessageCase{"ArgsText", R"({"kind":"command","name":"greet","args":"Ada"})",
                       "\"args\" must be an object, not string"},
        BadMessageCase{"InvalidUtf8Byte", "{\"kind\":\"command\",\"name\":\"\xff\"}",
                       "not valid UTF-8 (at byte 26)"},
        BadMessageCase{"OverlongUtf8", "{\"kind\":\"command\",\"name\":\"\xc0\xaf\"}",
                       "not valid UTF-8"},
        BadMessageCase{"EncodedSurrogateUtf8", "{\"kind\":\"command\",\"name\":\"\xed\xa0\x80\"}",
                       "not valid UTF-8"},
        BadMessageCase{"CutUtf8Sequence", "{\"kind\":\"command\",\"name\":\"\xe4\xbd",
                       "not valid UTF-8"},
        BadMessageCase{"NulOutsideString", "{\"kind\":\"command\",\0\"name\":\"greet\"}"s,
                       "malformed message: "},
        BadMessageCase{"BytesAfterANul", "{\"kind\":\"command\",\"name\":\"greet\"}\0junk"s,
                       "malformed message: a NUL byte at byte 33"},
        BadMessageCase{"DeepNestingNotAnObject", std::string(200000, '['), "malformed message: "}),
    [](const auto& info) { return std::string(info.param.name); });

// One message that must decode, with the three parts of the Request it must give. The expected
// args are an empty object when the message has none or has null there.
struct GoodMessageCase {
  const char* name;
  std::string message;
  Request::Kind kind;
  std::string callName;
  json args;
};

void PrintTo(const GoodMessageCase& c, std::ostream* os) { *os << c.name; }

class GoodMessageTest : public testing::TestWithParam<GoodMessageCase> {};

TEST_P(GoodMessageTest, DecodesIntoARequest) {
  const GoodMessageCase& c = GetParam();
  const auto result = decodeRequest(c.message);
  // Fatal, because std::get<Request> below would throw on an Error; the streamed text tells why
  // the message was refused.
  ASSERT_FALSE(isError(result)) << std::get<Error>(result).message;
  const Request& request = std::get<Request>(result);
  EXPECT_EQ(request.kind, c.kind);
  EXPECT_EQ(request.name, c.callName);
  EXPECT_EQ(request.args, c.args);
}

// U+FFFD as UTF-8, what an unpaired surrogate becomes.
const std::string kReplacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Envelope, GoodMessageTest,
    testing::Values(
        GoodMessageCase{"Command",
                        R"({"kind":"command","name":"greet","args":{"name":"Ada"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", "Ada"}}},
        GoodMessageCase{"ServiceWithoutArgs", R"({"kind":"service","name":"openLink"})",
                        Request::Kind::Service, "openLink", json::object()},
        GoodMessageCase{"NullArgs", R"({"kind":"command","name":"greet","args":null})",
                        Request::Kind::Command, "greet", json::object()},
        GoodMessageCase{"OtherFieldsIgnored", R"({"id":7,"kind":"command","name":"greet"})",
                        Request::Kind::Command, "greet", json::object()},
        GoodMessageCase{"Whitespace", " \n{ \"kind\" : \"command\" , \"name\" : \"greet\" }\n",
                        Request::Kind::Command, "greet", json::object()},
        GoodMessageCase{"LoneHighSurrogate",
                        R"({"kind":"command","name":"greet","args":{"name":"a\ud800b"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", "a" + kReplacement + "b"}}},
        GoodMessageCase{"LoneLowSurrogate",
                        R"({"kind":"command","name":"greet","args":{"name":"\uDC00"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", kReplacement}}},
        GoodMessageCase{"HighSurrogateAtEnd",
                        R"({"kind":"command","name":"greet","args":{"name":"a\ud83d"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", "a" + kReplacement}}},
        GoodMessageCase{"HighSurrogateBeforeLetter",
                        R"({"kind":"command","name":"greet","args":{"name":"\ud83d\u0041"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", kReplacement + "A"}}},
        GoodMessageCase{"TwoHighSurrogates",
                        R"({"kind":"command","name":"greet","args":{"name":"\ud83d\ud83d"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", kReplacement + kReplacement}}},
        GoodMessageCase{"SurrogatePairKept",
                        R"({"kind":"command","name":"greet","args":{"name":"\ud83d\ude00"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", "\xf0\x9f\x98\x80"}}},
        GoodMessageCase{"EscapedBackslashIsNoEscape",
                        R"({"kind":"command","name":"greet","args":{"name":"\\ud800"}})",
                        Request::Kind::Command,
                        "greet",
                        {{"name", "\\ud800"}}},
        GoodMessageCase{"SurrogateInKey",
                        R"({"kind":"command","name":"greet","args":{"\ud800":1}})",
                        Request::Kind::Command,
                        "greet",
                        {{kReplacement, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive. The message has 33 bytes, so a limit of 32 refuses it and a limit of 33
// lets it through. Passing the limit as an argument spares the test a message of the default size.
TEST(Envelope, RejectsAMessageOverTheLimitAndAcceptsOneAtIt) {
  const std::string message = R"({"kind":"command","name":"greet"})";
  const auto over = decodeRequest(message, message.size() - 1);
  ASSERT_TRUE(isError(over));
  EXPECT_TRUE(std::get<Error>(over).message.starts_with("message too large: "));
  EXPECT_FALSE(isError(decodeRequest(message, message.size())));
}

// 512 * 1024 * 1024 is 536,870,912 bytes.
TEST(Envelope, LimitIsHalfAGibibyte) { EXPECT_EQ(kMaxMessageBytes, 512u * 1024 * 1024); }

TEST(Envelope, RejectionOfAHugeBrokenTokenStaysShort) {
  // The name is never closed, so the parser reads all 1,048,576 letters as one token before it
  // fails. An error text that quoted the token in full would be over a megabyte long.
  const std::string message = R"({"kind":"command","name":")" + std::string(1 << 20, 'a');
  const auto result = decodeRequest(message);
  ASSERT_TRUE(isError(result));
  EXPECT_LT(std::get<Error>(result).message.size(), 1000u);
}

// The parser quotes what it read up to the failing byte, which here is the
// first of the two bytes of U+0711; the page must still get a UTF-8 text.
TEST(Envelope, RejectionQuotingHalfACharacterIsStillUtf8) {
  // The literal is split because a hex escape takes as many hex digits as follow: \x91 directly
  // before "ame" would swallow the a.
  const std::string message = "{\"kind\":\"command\",\xdc\x91"
                              "ame\":\"greet\"}";
  const auto result = decodeRequest(message);
  ASSERT_TRUE(isError(result));
  const std::string& text = std::get<Error>(result).message;
  EXPECT_TRUE(text.starts_with("malformed message: ")) << text;
  // findInvalidUtf8 gives something that tests as true when it finds a bad byte, so false means
  // the whole text is valid.
  EXPECT_FALSE(findInvalidUtf8(text)) << text;
}

TEST(Envelope, DeeplyNestedArgsDecodeWithoutExhaustingTheStack) {
  // Any step that called itself once per level would need 200,000 stack frames here. The decoded
  // result is a temporary, so destroying the nested value is part of the test as well.
  const std::size_t depth = 200000;
  // Opening and closing brackets match, so unlike the DeepNestingNotAnObject row this is valid
  // JSON and must be accepted.
  const std::string message = R"({"kind":"command","name":"greet","args":{"x":)" +
                              std::string(depth, '[') + std::string(depth, ']') + "}}";
  EXPECT_FALSE(isError(decodeRequest(message)));
}

TEST(EncodeResult, WritesJsonText) {
  EXPECT_EQ(encodeResult(nullptr), "null");
  // The expected raw literal holds a backslash and an n: the line feed must come out escaped, not
  // as a real line break.
  EXPECT_EQ(encodeResult("say \"hi\"\n"), R"("say \"hi\"\n")");
  EXPECT_EQ(encodeResult("路径"), "\"路径\"");
}

// The JSON library's dump throws on invalid UTF-8 by default, so encodeResult has to ask for
// replacement; the letters around the bad byte must survive.
TEST(EncodeResult, ReplacesInvalidUtf8InsteadOfThrowing) {
  // Split for the same reason as above: b is a hex digit and would be read as part of \xff.
  EXPECT_EQ(encodeResult(json("a\xff"
                              "b")),
            "\"a" + kReplacement + "b\"");
}

}  // namespace
}  // namespace qm
