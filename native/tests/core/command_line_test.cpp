/*
 * Checks how a list of command-line arguments becomes one CommandLine value, and how the version,
 * help and usage error texts are worded. CommandLine is a variant: its alternatives say what the
 * program is to do, and UsageError stands for arguments that cannot be used. A table of named
 * cases feeds ParseTest, which parses the arguments and compares the result with the expected
 * value. The plain tests after the table build their texts from an AppSettings value.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qm {
namespace {

using Paths = std::vector<std::string>;

// One row of the table: the arguments as parseCommandLine gets them, with no program name in
// front, and the value they must produce. A new rule can be tested by adding a row, without a new
// test body.
struct ParseCase {
  // Becomes part of the generated test's name, so it has to be unique in the table and made of
  // letters, digits or underscores, as GoogleTest demands.
  const char* name;
  // The views point at string literals, which live as long as the program. A view of a temporary
  // std::string would dangle by the time the test runs.
  std::vector<std::string_view> arguments;
  CommandLine expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheArgumentsAsTheTableSays) {
  const ParseCase& c = GetParam();
  const CommandLine parsed = parseCommandLine(c.arguments);
  // This has to be the fatal ASSERT form: std::get below throws std::bad_variant_access if the
  // expected value holds another alternative than the parsed one.
  ASSERT_EQ(parsed.index(), c.expected.index());
  // Comparing the messages separately makes a failure show both texts; the comparison of whole
  // values below reports no more than false.
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    EXPECT_EQ(error->message, std::get<UsageError>(c.expected).message);
  }
  EXPECT_TRUE(parsed == c.expected);
}

// The fields of ConvertFiles in the table are, in order, the format, the output folder, the force
// flag, the paths and the typeset and thinking options. So a.json --to html -o out --force gives
// {html, "out", true, {"a.json"}, {}}.
const auto md = ExportFormat::markdown;
const auto html = ExportFormat::html;

// Help, version and faults compete from left to right: --bogus --help is an error about --bogus,
// while --version --bogus shows the version. What follows -- is a path, so -- -a.json --help opens
// two files. A repeated --to keeps the last format. The value of -o may start with a dash, so -o
// -out names the folder -out. Whether options fit together does not hang on their order:
// --no-thinking is accepted ahead of the --to it needs.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTest,
    testing::Values(
        ParseCase{"NothingOpensOneEmptyWindow", {}, OpenWindows{}},
        ParseCase{
            "FilesOpenWindows", {"a.json", "b c.json"}, OpenWindows{Paths{"a.json", "b c.json"}}},
        ParseCase{"LoneDashIsAFile", {"-"}, OpenWindows{Paths{"-"}}},
        ParseCase{"DashedNameAfterEndOfOptions",
                  {"--", "-a.json", "--help"},
                  OpenWindows{Paths{"-a.json", "--help"}}},
        ParseCase{"Help", {"--help"}, ShowHelp{}}, ParseCase{"ShortHelp", {"-h"}, ShowHelp{}},
        ParseCase{"Version", {"--version"}, ShowVersion{}},
        ParseCase{"HelpAmongFiles", {"a.json", "--help", "b.json"}, ShowHelp{}},
        ParseCase{"FirstOfHelpAndFaultWins",
                  {"--bogus", "--help"},
                  UsageError{"unknown option '--bogus'"}},
        ParseCase{"HelpBeforeFault", {"--version", "--bogus"}, ShowVersion{}},
        ParseCase{"UnknownLongOption", {"--print"}, UsageError{"unknown option '--print'"}},
        ParseCase{"UnknownShortOption", {"-x", "a.json"}, UsageError{"unknown option '-x'"}},
        ParseCase{"ToMarkdown",
                  {"--to", "markdown", "a.json"},
                  ConvertFiles{md, {}, false, Paths{"a.json"}, {}}},
        ParseCase{"ToHtmlWithEquals",
                  {"--to=html", "a.json", "b.json"},
                  ConvertFiles{html, {}, false, Paths{"a.json", "b.json"}, {}}},
        ParseCase{"OptionsAfterFiles",
                  {"a.json", "--to", "html", "-o", "out", "--force"},
                  ConvertFiles{html, "out", true, Paths{"a.json"}, {}}},
        ParseCase{"LongOutputAndShortForce",
                  {"--output=out dir", "-f", "--to", "markdown", "a"},
                  ConvertFiles{md, "out dir", true, Paths{"a"}, {}}},
        ParseCase{"OutputTakesADashedFolder",
                  {"--to", "html", "-o", "-out", "a"},
                  ConvertFiles{html, "-out", false, Paths{"a"}, {}}},
        ParseCase{"DashedFileToConvert",
                  {"--to", "markdown", "--", "-a.json", "--force"},
                  ConvertFiles{md, {}, false, Paths{"-a.json", "--force"}, {}}},
        ParseCase{"LastFormatCounts",
                  {"--to", "html", "--to", "markdown", "a"},
                  ConvertFiles{md, {}, false, Paths{"a"}, {}}},
        ParseCase{"FormatIsCaseSensitive",
                  {"--to", "Markdown", "a"},
                  UsageError{"unknown format 'Markdown' for --to: use markdown or html"}},
        ParseCase{"BadFormat",
                  {"--to", "pdf", "a"},
                  UsageError{"unknown format 'pdf' for --to: use markdown or html"}},
        ParseCase{"EmptyFormat",
                  {"--to=", "a"},
                  UsageError{"unknown format '' for --to: use markdown or html"}},
        ParseCase{"FormatMissing",
                  {"a.json", "--to"},
                  UsageError{"--to needs a format: markdown or html"}},
        ParseCase{"ConvertWithoutFiles",
                  {"--to", "markdown"},
                  UsageError{"--to needs at least one archive to convert"}},
        ParseCase{"ConvertWithOnlyEndOfOptions",
                  {"--to", "html", "--"},
                  UsageError{"--to needs at least one archive to convert"}},
        ParseCase{"OutputMissing", {"--to", "html", "a", "-o"}, UsageError{"-o needs a folder"}},
        ParseCase{"OutputEmpty",
                  {"--to", "html", "--output=", "a"},
                  UsageError{"--output needs a folder"}},
        ParseCase{"OutputWithoutTo", {"-o", "out", "a"}, UsageError{"-o only goes with --to"}},
        ParseCase{"ForceWithoutTo", {"--force", "a"}, UsageError{"--force only goes with --to"}},
        ParseCase{"TypesetAndNoThinking",
                  {"a", "--no-thinking", "--to", "html", "--typeset"},
                  ConvertFiles{html, {}, false, Paths{"a"}, {.typeset = true, .includeThinking = false}}},
        ParseCase{"NoThinkingInMarkdown",
                  {"--to", "markdown", "--no-thinking", "a"},
                  ConvertFiles{md, {}, false, Paths{"a"}, {.includeThinking = false}}},
        ParseCase{"TypesetMarkdownIsRefused",
                  {"--to", "markdown", "--typeset", "a"},
                  UsageError{"--typeset only goes with --to html"}},
        ParseCase{"TypesetWithoutTo", {"--typeset", "a"}, UsageError{"--typeset only goes with --to html"}},
        ParseCase{"NoThinkingWithoutTo",
                  {"a", "--no-thinking"},
                  UsageError{"--no-thinking only goes with --to"}},
        ParseCase{"SearchTheIndexAsItStands", {"--search", "模型"}, SearchLibrary{"模型", {}}},
        // The words are one argument, whatever they hold: a dash or an
        // option's name among them is searched for.
        ParseCase{"SearchWordsLookingLikeOptions",
                  {"--search=--to -o", "a", "--", "-b"},
                  SearchLibrary{"--to -o", Paths{"a", "-b"}}},
        ParseCase{"SearchWordsMissing", {"--search"},
                  UsageError{"--search needs the words to search for"}},
        ParseCase{"IndexFolders", {"--index", "a", "b c"}, IndexFolders{Paths{"a", "b c"}}},
        // --index takes no value: the arguments around it are all folders.
        ParseCase{"IndexAfterAFolder", {"a", "--index", "b"}, IndexFolders{Paths{"a", "b"}}},
        ParseCase{"IndexWithoutFolders", {"--index"},
                  UsageError{"--index needs at least one folder to index"}},
        ParseCase{"SearchAndIndex", {"--index", "--search", "x", "a"},
                  UsageError{"--search indexes the folders it is given: drop --index"}},
        ParseCase{"SearchWithTo", {"--search", "x", "--to", "html", "a"},
                  UsageError{"--to does not go with --search or --index"}},
        ParseCase{"IndexWithOutput", {"--index", "-o", "out", "a"},
                  UsageError{"-o only goes with --to"}},
        ParseCase{"SearchWithoutThinking", {"--search", "x", "--no-thinking"},
                  UsageError{"--no-thinking only goes with --to"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CommandLineTexts, NameTheProgramTheVersionAndTheWayToHelp) {
  // Works on a copy with a fixed version, so the expected texts stay the same when the program's
  // own version changes.
  AppSettings settings = kAppSettings;
  settings.version = "1.2.3";
  EXPECT_EQ(versionText(settings), "quillmark-reader 1.2.3\n");
  // The UsageError message is placed between the program name and the hint about --help, which is
  // why the messages in the table above carry neither a prefix nor a line feed.
  EXPECT_EQ(usageErrorText(settings, UsageError{"unknown option '-x'"}),
            "quillmark-reader: unknown option '-x'\n"
            "Try 'quillmark-reader --help' for more information.\n");
  // Just the first line and the conversion synopsis are pinned, so the rest of the help can be
  // reworded without touching this test.
  const std::string help = helpText(settings);
  EXPECT_TRUE(help.starts_with("Usage: quillmark-reader [FILE...]\n"));
  EXPECT_NE(help.find("--to markdown|html [-o DIR] [--force] [--typeset] [--no-thinking] FILE..."), std::string::npos);
}

// Ties the version in kAppSettings to the QM_PROJECT_VERSION macro; changing one without the other
// fails here.
TEST(CommandLineTexts, TheBuiltVersionIsTheProjects) {
  EXPECT_EQ(kAppSettings.version, QM_PROJECT_VERSION);
}

}  // namespace
}  // namespace qm
