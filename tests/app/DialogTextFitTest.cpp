// Every text of the main dialog (both pages, either port family) and of the
// About box fits its control, and the caption its title bar, in English and
// in Japanese, in the fonts this machine has. The send-status dialog's texts
// are held to the same in SendStatusDlgTest.cpp.
//
// Message boxes are not here: a box is as large as its text needs.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/text/Unicode.h"
#include "tests/app/TallowDlgTestSupport.h"

namespace {

using namespace tallow_test;
using platform::ui::test::ChooseSystemMenuItem;
using platform::ui::test::TextsThatDoNotFit;

// Every text of `dialog` fits; else which do not, in which dialog and
// language, against which units and font.
testing::AssertionResult TextsFit(const CDialog& dialog, const char* language, const char* moment)
{
    const std::vector<platform::ui::test::TextOverflow> overflows = TextsThatDoNotFit(dialog);
    if (overflows.empty())
        return testing::AssertionSuccess();
    CRect units{0, 0, 4, 8};
    dialog.MapDialogRect(units);
    const FontDescription font = dialog.GetFont().Describe();
    return testing::AssertionFailure() << "dialog " << dialog.GetTemplateId() << " in " << language << ", " << moment
                                       << ", base units " << units.right << "x" << units.bottom << ", font \""
                                       << platform::WideToUtf8(font.faceName) << "\" " << font.height << " px:\n"
                                       << platform::ui::test::DescribeOverflows(overflows);
}

using FitCase = std::tuple<const char*, const wchar_t*>; // LANGUAGE, the build's port type

class MainDialogTextFitTest : public TallowDlgTest, public testing::WithParamInterface<FitCase> {};

TEST_P(MainDialogTextFitTest, EveryTextFitsOnBothPages)
{
    // Named, not bound: the script captures them.
    const char* const language = std::get<0>(GetParam());
    const wchar_t* const portType = std::get<1>(GetParam());
    ScopedEnv uiLanguage("LANGUAGE", language);
    SetPortType(portType);
    ports.Add().Reply(kOlderReady);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    dialog.m_bPortGiven = TRUE; // Next reaches the printer without typing
    dialog.m_dwGivenAddress = kPrinterAddress;
    if (std::wstring(portType) == L"USB")
        dialog.m_strGivenUsb = L"USB001";
    h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_TRUE(TextsFit(d, language, "first page"));
        ASSERT_TRUE(platform::ui::test::Click(d, IDOK));
        ASSERT_TRUE(Enabled(d, IDC_BACK)) << "the second page";
        EXPECT_TRUE(TextsFit(d, language, "second page"));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndPortFamilies, MainDialogTextFitTest,
                         testing::Combine(testing::Values("en", "ja"), testing::Values(L"Ethernet1", L"USB")),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::wstring(std::get<1>(info.param)) == L"USB" ? "Usb" : "Network");
                         });

class AboutBoxTextFitTest : public TallowDlgTest, public testing::WithParamInterface<const char*> {};

TEST_P(AboutBoxTextFitTest, EveryTextFits)
{
    ScopedEnv uiLanguage("LANGUAGE", GetParam());
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    bool opened = false;
    h.WhenDialogOpens([&](CDialog& about) {
        opened = true;
        EXPECT_TRUE(TextsFit(about, GetParam(), "open"));
        about.EndDialog(IDOK);
    });
    h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_TRUE(ChooseSystemMenuItem(d, IDM_ABOUTBOX));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(opened);
}

INSTANTIATE_TEST_SUITE_P(Languages, AboutBoxTextFitTest, testing::Values("en", "ja"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
