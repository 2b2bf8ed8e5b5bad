/*
 * Sends named commands with JSON arguments through a command table and checks the answer, which is
 * either a JSON value or an Error with a text. The case table covers greet with usable and
 * unusable arguments, and names that the built-in table does not know. Two single tests add what
 * the cases leave open: the whole greeting, and a handler that throws.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace qm {
namespace {

using nlohmann::json;

struct DispatchCase {
  const char* name;
  const char* command;
  // Braces such as {{"name", "Ada"}} make an object with one key. Empty braces would make null, so
  // the rows without arguments spell out json::object().
  json args;
  bool rejected;
  std::string expected;  // the rejection text, or the beginning of the result
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class DispatchTest : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, AnswersAsTheTableSays) {
  const DispatchCase& c = GetParam();
  const auto result = builtinCommands().dispatch(c.command, c.args);
  if (c.rejected) {
    ASSERT_TRUE(isError(result));
    EXPECT_EQ(std::get<Error>(result).message, c.expected);
  } else {
    // The streamed text is evaluated when the assertion fails, and then the result does hold an
    // Error; on a success std::get<Error> would throw.
    ASSERT_FALSE(isError(result)) << std::get<Error>(result).message;
    const json& value = std::get<json>(result);
    // Must come first and be fatal, because get<std::string> throws on a JSON value of another
    // type.
    ASSERT_TRUE(value.is_string());
    EXPECT_TRUE(value.get<std::string>().starts_with(c.expected)) << value;
  }
}

// Shared start of the errors about the name argument. For {"name": 42} the whole text is this
// prefix followed by "invalid type: integer 42, expected a string".
const std::string kNameArgError = "invalid args `name` for command `greet`: ";

// An empty command name leaves two spaces in "command  not found". Arguments that are an array
// instead of an object are reported as a missing key, not as a wrong type.
INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchTest,
    testing::Values(
        DispatchCase{"GreetAda", "greet", {{"name", "Ada"}}, false, "Hello, Ada!"},
        DispatchCase{"GreetNonAsciiName", "greet", {{"name", "李雷"}}, false, "Hello, 李雷!"},
        DispatchCase{"GreetEmptyName", "greet", {{"name", ""}}, false, "Hello, !"},
        DispatchCase{
            "GreetIgnoresOtherArgs", "greet", {{"name", "Ada"}, {"age", 36}}, false, "Hello, Ada!"},
        DispatchCase{"UnknownCommand", "foo", json::object(), true, "command foo not found"},
        DispatchCase{
            "NamesAreCaseSensitive", "Greet", {{"name", "Ada"}}, true, "command Greet not found"},
        DispatchCase{"EmptyCommandName", "", json::object(), true, "command  not found"},
        DispatchCase{"PageServiceIsNoCommand",
                     "openLink",
                     {{"url", "https://a.b"}},
                     true,
                     "command openLink not found"},
        DispatchCase{"GreetWithoutName", "greet", json::object(), true,
                     kNameArgError + "command greet missing required key name"},
        DispatchCase{"GreetWithNumber",
                     "greet",
                     {{"name", 42}},
                     true,
                     kNameArgError + "invalid type: integer 42, expected a string"},
        DispatchCase{"GreetWithNull",
                     "greet",
                     {{"name", nullptr}},
                     true,
                     kNameArgError + "invalid type: null, expected a string"},
        DispatchCase{"GreetWithBoolean",
                     "greet",
                     {{"name", true}},
                     true,
                     kNameArgError + "invalid type: boolean true, expected a string"},
        DispatchCase{"GreetWithArray",
                     "greet",
                     {{"name", json::array({"Ada"})}},
                     true,
                     kNameArgError + "invalid type: array, expected a string"},
        DispatchCase{"GreetWithNonObjectArgs", "greet", json::array(), true,
                     kNameArgError + "command greet missing required key name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Greet, EndsWithTheSentenceFromTheNativeSide) {
  EXPECT_EQ(greet("Ada"), "Hello, Ada! This greeting was sent from the native side.");
}

TEST(CommandTable, AHandlerThatThrowsIsRejectedNotPropagated) {
  CommandTable table;
  // The return type has to be written out: the body just throws, so the deduced type would be void
  // instead of Result<json>.
  table.add("boom", [](const json&) -> Result<json> { throw std::runtime_error("bang"); });
  const auto result = table.dispatch("boom", json::object());
  ASSERT_TRUE(isError(result));
  EXPECT_EQ(std::get<Error>(result).message, "command boom failed: bang");
}

}  // namespace
}  // namespace qm
