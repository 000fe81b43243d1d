// The program's texts as the user sees them through LoadString: the right
// language for the environment, and every blank, quote and line break of the
// wording intact. The expected texts are written out here on purpose rather
// than taken from the tables, so a slip in either shows up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/Resources.h"
#include "resources/StringTables.h"

namespace {

using platform::Language;

// Every id of the program's own string table (both languages).
const unsigned kTableIds[] = {101, 103, 104, 105, 106, 107, 160, 161, 162, 163, 164, 165,
                              166, 167, 168, 169, 170, 171, 176, 177, 178, 179, 180, 57344};

// The English texts the rows compare against. Each keeps the detail its row names: the blank
// between "%s." and the line break in 164, the two blanks after "LCD," in 170, and the blank after
// the last "again." in 177.
const wchar_t kEn161[] = L"Cannot find a printer.\nFill in IP address again or turn on main power switch.";
const wchar_t kEn164[] = L"Current version is %s. \nInstallation is not necessary.";
const wchar_t kEn167[] =
    L"Failed to send firmware.\nTurn off main power switch and turn it on,\nthen try installation again.";
const wchar_t kEn170[] = L"Failed to install firmware.\n\nIf the \"SUM ERROR\" appears on the LCD,  push \"ENTER\" "
                         L"button on the panel and then try installation again.";
const wchar_t kEn177[] = L"Installing and checking firmware...\nDon't turn off main power switch until finishing "
                         L"installation.\n\nIf not, Turn off main power switch and turn it on,\nthen try "
                         L"installation again. ";
const wchar_t kEn178[] = L"Installing and checking firmware...\nIf the \"COMPLETED\" apperas on the Panel,\nturn "
                         L"off sub main power switch and wait for a while.";

// The Japanese counterparts. 170 has more paragraphs than its English text, so a row that picks
// the wrong language cannot pass by accident.
const wchar_t kJa161[] = L"プリンタが見つかりません。\nIPアドレスが間違っているか、メイン電源スイッチがOFFになっています。";
const wchar_t kJa164[] = L"現在のバージョンは %s です。\nインストールは必要ありません。";
const wchar_t kJa170[] = L"インストールに失敗しました。\n\nパネルに\"SUM ERROR\"が表示されている場合には\nパネルの"
                         L"\"ENTER\"ボタンを押して、もう一度インストールしてください。\n\n\"SUM ERROR\"が表示されて"
                         L"いない場合には\nメイン電源スイッチを入れ直して、もう一度インストールしてください。";
const wchar_t kJa178[] =
    L"ファームをインストール、確認しています。\n\"COMPLETED\"が表示されたら、サブ電源を切り、しばらくお待ちください。";
const wchar_t kJa179[] = L"インストールが完了していませんが、終了してもよろしいですか？";
// The accelerator sits in ASCII parentheses with an ampersand. The row that uses this text checks
// that these stay ASCII and are not full-width.
const wchar_t kJa101[] = L"バージョン情報(&A)...";

// UiEnvironment::values and ScopedUiEnvironment::m_saved are indexed in this same order. The three
// arrays must keep this order and a length of four.
const char* const kLanguageVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in that order; nullptr
// leaves the variable unset.
struct UiEnvironment {
    // Index i is the variable kLanguageVariables[i]. Wrapping the array in a struct lets each test
    // row give all four values as one braced aggregate.
    const char* values[4];
};

// Puts the four language variables exactly as given (whatever the test runner
// inherited) and brings the previous values back afterwards.
class ScopedUiEnvironment {
public:
    // For each variable, the old value is copied into a std::string before Put changes it. A
    // pointer returned by getenv may no longer be valid once setenv or unsetenv has touched that
    // name.
    explicit ScopedUiEnvironment(const UiEnvironment& environment)
    {
        for (int i = 0; i < 4; ++i) {
            const char* previous = std::getenv(kLanguageVariables[i]);
            // An unset variable leaves m_saved[i] empty, so the destructor unsets it again rather
            // than setting it to an empty string. Unset and empty are different inputs here: one
            // row sets nothing and another sets all four to "".
            if (previous != nullptr)
                m_saved[i] = previous;
            Put(kLanguageVariables[i], environment.values[i]);
        }
    }

    // Each saved value is put back, and an empty slot unsets the variable. The restore happens
    // whatever the row did, so the next row or test starts from the runner's own environment.
    ~ScopedUiEnvironment()
    {
        for (int i = 0; i < 4; ++i)
            Put(kLanguageVariables[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }

    // A copy would restore the saved values a second time, possibly after a later scope had put
    // values of its own.
    ScopedUiEnvironment(const ScopedUiEnvironment&) = delete;
    ScopedUiEnvironment& operator=(const ScopedUiEnvironment&) = delete;

private:
    // nullptr unsets the variable. Any other value, an empty string included, is set with
    // overwrite on, which is the third argument 1.
    static void Put(const char* name, const char* value)
    {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    // Owned copies of the values present when the constructor ran. nullopt means the variable was
    // unset at that point.
    std::optional<std::string> m_saved[4];
};

// Each row puts all four variables, so nothing inherited from the runner reaches the lookup.
TEST(Strings, LoadStringPicksTheLanguageFromTheEnvironmentAndKeepsTheTextExact)
{
    struct Row {
        const char* name;
        UiEnvironment environment;
        unsigned id;
        const wchar_t* expected;
    };
    // Read together, the rows fix the lookup order. The first non-empty of LANGUAGE, LC_ALL,
    // LC_MESSAGES and LANG decides, and the first entry of a LANGUAGE list counts. "ja" and
    // "ja_JP…" give Japanese, while "j", "C", empty or nothing give English.
    const Row rows[] = {
        {"English LANG: 164 keeps its blank before the line break",
         {{nullptr, nullptr, nullptr, "en_US.UTF-8"}}, 164, kEn164},
        {"Japanese LANG: 164", {{nullptr, nullptr, nullptr, "ja_JP.UTF-8"}}, 164, kJa164},
        {"nothing set is English: 177 keeps its trailing blank", {{nullptr, nullptr, nullptr, nullptr}}, 177,
         kEn177},
        {"all set but empty is English: 170 quotes and two blanks", {{"", "", "", ""}}, 170, kEn170},
        {"LANGUAGE wins over LANG", {{"ja", nullptr, nullptr, "en_US.UTF-8"}}, 170, kJa170},
        {"LANGUAGE in English wins over a Japanese LC_ALL: 161 line break",
         {{"en_GB:en", "ja_JP.UTF-8", nullptr, nullptr}}, 161, kEn161},
        {"empty LANGUAGE is skipped, LC_ALL decides: full-width question mark",
         {{"", "ja_JP.UTF-8", nullptr, "en_US.UTF-8"}}, 179, kJa179},
        {"LC_ALL=C wins over Japanese LC_MESSAGES and LANG: 178 quotes and spelling",
         {{nullptr, "C", "ja_JP.UTF-8", "ja_JP.UTF-8"}}, 178, kEn178},
        {"LC_MESSAGES wins over LANG", {{nullptr, nullptr, "ja_JP.eucJP", "C"}}, 178, kJa178},
        {"LANGUAGE list led by Japanese: 161 line break", {{"ja:en", nullptr, nullptr, nullptr}}, 161, kJa161},
        {"a value of just \"j\" is not Japanese: 167 line breaks", {{nullptr, nullptr, nullptr, "j"}}, 167,
         kEn167},
        {"Japanese menu item keeps its ASCII brackets", {{nullptr, nullptr, nullptr, "ja"}}, 101, kJa101},
        {"title is the same in Japanese", {{nullptr, nullptr, nullptr, "ja_JP.UTF-8"}}, 57344,
         L"Corvex Firmware Installer"},
    };

    // The guard is declared inside the loop, so each row's values are undone before the next row
    // puts its own.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedUiEnvironment environment(row.environment);
        // The call runs while the guard holds the row's values. That is when the language is taken
        // from the environment.
        std::optional<std::wstring> text = platform::LoadString(row.id);
        // ASSERT ends the row's test on a missing text. Otherwise the next line would dereference
        // an empty optional.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, row.expected);
    }
}

// The ids are sorted so the comparison with kTableIds, which is written in ascending order, does
// not depend on table order. Duplicates are kept, so a repeated id makes the vectors differ.
std::vector<unsigned> IdsOf(std::span<const platform::StringResource> table)
{
    std::vector<unsigned> ids;
    for (const platform::StringResource& entry : table)
        ids.push_back(entry.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every text of the program's own table in both languages, written out:
// ids, wording, blanks and line breaks.
struct TableText {
    unsigned id;
    const wchar_t* english;
    const wchar_t* japanese;
};

// One row per id of kTableIds. 57344 is the only id whose two languages hold the same text.
const TableText kEveryText[] = {
        {101, L"&About Firmware Installer...", L"バージョン情報(&A)..."},
        {103, L"Failed to initialize Windows socket.", L"Windows ソケットの初期化に失敗しました。"},
        {104, L"User Input (Fill in IP address below)", L"ユーザー入力"},
        {105, L"Install", L"インストール"},
        {106, L"&Next", L"次へ(&N)"},
        {107, L"Automatic Detection", L"自動検出"},
        {160, L"Fatal error.", L"致命的なエラー"},
        {161, L"Cannot find a printer.\nFill in IP address again or turn on main power switch.", L"プリンタが見つかりません。\nIPアドレスが間違っているか、メイン電源スイッチがOFFになっています。"},
        {162, L"Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.", L"プリンタが見つかりません。\nUSBケーブルが外れているか、メイン電源スイッチがOFFになっています。"},
        {163, L"This installer doesn't support %s.\nDownload a proper installer for your printer.", L"インストーラ対応機種が異なります。\nお使いの機種にあった %s 用のインストーラをご使用ください。"},
        {164, L"Current version is %s. \nInstallation is not necessary.", L"現在のバージョンは %s です。\nインストールは必要ありません。"},
        {165, L"Turn off SUB power switch.", L"サブ電源スイッチを切ってください。"},
        {166, L"This installer is corrupted.\nDownload another installer.", L"インストーラが壊れています。\nもう一度、インストーラをダウンロードして下さい。"},
        {167, L"Failed to send firmware.\nTurn off main power switch and turn it on,\nthen try installation again.", L"ファームウェアの送信に失敗しました。\nメイン電源スイッチを入れ直して、もう一度インストールをしてください。"},
        {168, L"Failed to install firmware.\nTurn off main power switch and turn it on,\nthen try installation again.", L"インストールに失敗しました。\nメイン電源スイッチを入れ直して、もう一度インストールをして下さい。"},
        {169, L"Execution Error.\nThe previous installer is still executing.", L"インストーラはすでに起動しています。"},
        {170, L"Failed to install firmware.\n\nIf the \"SUM ERROR\" appears on the LCD,  push \"ENTER\" button on the panel and then try installation again.", L"インストールに失敗しました。\n\nパネルに\"SUM ERROR\"が表示されている場合には\nパネルの\"ENTER\"ボタンを押して、もう一度インストールしてください。\n\n\"SUM ERROR\"が表示されていない場合には\nメイン電源スイッチを入れ直して、もう一度インストールしてください。"},
        {171, L"Illegal command parameter.", L"起動パラメータが不正です。"},
        {176, L"Sending firmware...", L"ファームウェアを送っています..."},
        {177, L"Installing and checking firmware...\nDon't turn off main power switch until finishing installation.\n\nIf not, Turn off main power switch and turn it on,\nthen try installation again. ", L"ファームウェアをインストール、確認をしています。\nインストールが終了するまで、メイン電源スイッチには触らないようにしてください。"},
        {178, L"Installing and checking firmware...\nIf the \"COMPLETED\" apperas on the Panel,\nturn off sub main power switch and wait for a while.", L"ファームをインストール、確認しています。\n\"COMPLETED\"が表示されたら、サブ電源を切り、しばらくお待ちください。"},
        {179, L"Are you sure to exit without installation?", L"インストールが完了していませんが、終了してもよろしいですか？"},
        {180, L"The installation of firmware was successful.", L"インストールが完了しました。"},
        {57344, L"Corvex Firmware Installer", L"Corvex Firmware Installer"},

};

// This test checks the raw tables and the lookup by explicit language. Nothing in it reads the
// environment.
TEST(Strings, BothLanguagesHoldExactlyTheTableAndItsTexts)
{
    const std::vector<unsigned> expected(std::begin(kTableIds), std::end(kTableIds));
    // Duplicates or strays would shadow or hide an entry, so the id lists must match exactly.
    EXPECT_EQ(IdsOf(resources::EnglishStrings()), expected);
    EXPECT_EQ(IdsOf(resources::JapaneseStrings()), expected);
    // Equal counts make a row dropped from kEveryText fail here instead of going unchecked.
    ASSERT_EQ(std::size(kEveryText), std::size(kTableIds));

    // FindString is asked for each language by name, so both texts of every id are checked without
    // switching the environment.
    const platform::ResourceModule& module = platform::ExecutableResources();
    for (const TableText& row : kEveryText) {
        SCOPED_TRACE(row.id);
        std::optional<std::wstring_view> english = module.FindString(row.id, Language::English);
        std::optional<std::wstring_view> japanese = module.FindString(row.id, Language::Japanese);
        ASSERT_TRUE(english.has_value());
        ASSERT_TRUE(japanese.has_value());
        EXPECT_EQ(*english, row.english);
        EXPECT_EQ(*japanese, row.japanese);
    }
}

// The module installed for LoadString decides what loads. An id absent from it is reported as
// absent, not replaced.
TEST(Strings, StringMissingFromTheInstalledModuleLoadsAsNothing)
{
    // The overlay wraps the executable's resources. RemoveString hides 164 in the overlay only,
    // and the executable's table keeps it.
    platform::ResourceOverlay overlay(platform::ExecutableResources());
    overlay.RemoveString(164);
    // Both languages are tried, so the removal shows whichever table LoadString picks.
    for (const char* lang : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(lang);
        ScopedUiEnvironment environment(UiEnvironment{{nullptr, nullptr, nullptr, lang}});
        {
            // The overlay stays installed for LoadString only until this inner block ends.
            platform::ScopedResources installed(overlay);
            // A missing id gives nullopt, not an empty string.
            EXPECT_EQ(platform::LoadString(164), std::nullopt);
            // 165 still loads, which shows that only the removed id is gone rather than the whole
            // overlay failing.
            EXPECT_TRUE(platform::LoadString(165).has_value());
        }
        // Once ScopedResources is gone, the executable's resources are back and 164 loads again.
        EXPECT_TRUE(platform::LoadString(164).has_value());
    }
}

} // namespace
