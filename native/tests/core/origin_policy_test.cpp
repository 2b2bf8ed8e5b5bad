/*
 * Runs a table of URIs through isAppOrigin and mayNavigateTo and compares the two answers with the
 * row's flags, so a row pins both whether a URI counts as the app's own and whether the view may
 * load it. The two rights differ for the app's own blob: URL, about:blank and about:srcdoc, which
 * may load but do not count as the app. The last test ties appUri to the same rule by feeding its
 * result back to isAppOrigin.
 */
#include "core/origin_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qm {
namespace {

struct OriginCase {
  // Becomes part of the test's name through the generator below, so it must be unique in the table
  // and hold only letters and digits.
  const char* name;
  std::string uri;
  bool appOrigin;    // may call the host
  bool mayNavigate;  // may be loaded in the view
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OriginCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class OriginPolicyTest : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginPolicyTest, OnlyTheAppsOriginCallsAndOnlyItItsObjectUrlsAndEmptyFramesLoad) {
  EXPECT_EQ(isAppOrigin(GetParam().uri), GetParam().appOrigin);
  EXPECT_EQ(mayNavigateTo(GetParam().uri), GetParam().mayNavigate);
}

INSTANTIATE_TEST_SUITE_P(
    OriginPolicy, OriginPolicyTest,
    testing::Values(
        OriginCase{"ThePage", "quillmark://app/index.html", true, true},
        OriginCase{"TheOriginsRoot", "quillmark://app/", true, true},
        OriginCase{"AnImageWithAQuery", "quillmark://app/qrcode.jpg?x#y", true, true},
        OriginCase{"TheOriginWithoutItsSlash", "quillmark://app", false, false},
        OriginCase{"ALongerHost", "quillmark://app.evil/index.html", false, false},
        OriginCase{"UserInfoBeforeAnotherHost", "quillmark://app@evil/index.html", false, false},
        OriginCase{"APort", "quillmark://app:80/index.html", false, false},
        OriginCase{"AnotherHost", "quillmark://other/index.html", false, false},
        OriginCase{"UpperCaseScheme", "QUILLMARK://app/index.html", false, false},
        OriginCase{"OwnObjectUrl", "blob:quillmark://app/2f1c9d52-94c7-4b8a-a9a1-9b1c2a0e6f3d",
                   false, true},
        OriginCase{"ObjectUrlOfAnotherOrigin", "blob:https://veskar.example/2f1c9d52", false,
                   false},
        OriginCase{"ObjectUrlOfALongerHost", "blob:quillmark://app.evil/2f1c9d52", false, false},
        OriginCase{"EmptyFrame", "about:blank", false, true},
        OriginCase{"SourceDocFrame", "about:srcdoc", false, true},
        OriginCase{"OtherAboutPage", "about:config", false, false},
        OriginCase{"BlankWithMore", "about:blank#x", false, false},
        OriginCase{"AFile", "file:///home/user/chat.json", false, false},
        OriginCase{"AFileUpperCase", "FILE:///home/user/chat.json", false, false},
        OriginCase{"AWebSite", "https://veskar.example/", false, false},
        OriginCase{"AWebSiteNamingTheOrigin", "https://veskar.example/quillmark://app/", false,
                   false},
        OriginCase{"Data", "data:text/html,<p>x</p>", false, false},
        OriginCase{"Script", "javascript:alert(1)", false, false},
        OriginCase{"Empty", "", false, false}),
    [](const testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

// The asset's name is given without a leading slash: "index.html" lands directly behind the
// origin's own slash.
TEST(AppUri, NamesTheAssetUnderTheOrigin) {
  EXPECT_EQ(appUri("index.html"), "quillmark://app/index.html");
  EXPECT_TRUE(isAppOrigin(appUri("donate.png")));
}

}  // namespace
}  // namespace qm
