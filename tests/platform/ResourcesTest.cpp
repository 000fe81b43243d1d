/*
 * Tests string and binary resource lookup through a current module set by scope. ScopedResources
 * installs a module or an overlay for its lifetime and restores the previous one on exit, so
 * lookups outside every scope reach the executable's own resources. Strings are searched in the
 * LANGUAGE variable's language, then the neutral table, then English. Binaries match by type name
 * ignoring case and by exact id. ResourceOverlay layers live edits over a base module without
 * changing it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/resources/Resources.h"
#include "resources/ResourceIds.h"

namespace {

// Sets LANGUAGE for one test and restores it.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const char* value)
    {
        // The old value is copied because the pointer getenv returns may be overwritten by the
        // setenv below; with no old value, the destructor unsets the variable.
        if (const char* old = std::getenv("LANGUAGE"))
            m_saved = old;
        setenv("LANGUAGE", value, 1);
    }
    ~ScopedLanguage()
    {
        if (m_saved)
            setenv("LANGUAGE", m_saved->c_str(), 1);
        else
            unsetenv("LANGUAGE");
    }

private:
    std::optional<std::string> m_saved;
};

const std::uint8_t kBlob[] = {1, 2, 3};
const platform::StringResource kEnglish[] = {{1, L"one"}, {2, L"two"}};
const platform::StringResource kJapanese[] = {{1, L"いち"}};
const platform::StringResource kNeutral[] = {{201, L"1.20"}};
const platform::BinaryResource kBinaries[] = {{L"FIRMWARE", 220, kBlob}};

const platform::StaticResourceModule& TestModule()
{
    // Built once, on first use, and shared by every test; the overlays edit only their own layer,
    // so this module keeps its three bytes and its strings throughout.
    static const platform::StaticResourceModule module({kEnglish, kJapanese, kNeutral, kBinaries});
    return module;
}

TEST(Resources, StringsFallBackFromTheLanguageToNeutralToEnglish)
{
    platform::ScopedResources scope(TestModule());
    ScopedLanguage japanese("ja_JP");
    EXPECT_EQ(platform::LoadString(1), L"いち");
    // Id 2 has no Japanese entry and falls back to English, 201 exists only in the neutral table,
    // and 3 exists in none.
    EXPECT_EQ(platform::LoadString(2), L"two");
    EXPECT_EQ(platform::LoadString(201), L"1.20");
    EXPECT_EQ(platform::LoadString(3), std::nullopt);
}

TEST(Resources, BinaryTypeNamesIgnoreCase)
{
    platform::ScopedResources scope(TestModule());
    auto found = platform::FindResource(L"firmware", 220);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 3u);
    EXPECT_FALSE(platform::FindResource(L"FIRMWARE", 221));
    EXPECT_FALSE(platform::FindResource(L"DLL", 220));
}

TEST(Resources, OverlayReplacesAndRemovesAndScopeRestores)
{
    platform::ResourceOverlay overlay(TestModule());
    overlay.SetString(201, L"1.21").RemoveString(2).SetBinary(L"firmware", 220, {9}).SetBinary(L"DLL", 146, {7, 7});
    {
        platform::ScopedResources outer(TestModule());
        {
            platform::ScopedResources inner(overlay);
            ScopedLanguage english("en_US");
            EXPECT_EQ(platform::LoadString(201), L"1.21");
            EXPECT_EQ(platform::LoadString(2), std::nullopt);
            EXPECT_EQ(platform::LoadString(1), L"one");
            EXPECT_EQ(platform::FindResource(L"FIRMWARE", 220)->size(), 1u);
            EXPECT_EQ(platform::FindResource(L"dll", 146)->size(), 2u);
            // The overlay is read live, so this removal takes effect inside the open scope; it
            // also hides the base module's three-byte entry instead of revealing it.
            overlay.RemoveBinary(L"FIRMWARE", 220);
            EXPECT_FALSE(platform::FindResource(L"FIRMWARE", 220));
        }
        // Leaving the inner scope restores the outer one, the plain module, whose id 2 and
        // three-byte firmware the overlay never changed.
        EXPECT_EQ(platform::LoadString(2), L"two");
        EXPECT_EQ(platform::FindResource(L"FIRMWARE", 220)->size(), 3u);
    }
    // Back to the executable's own module.
    EXPECT_EQ(platform::LoadString(ids::IDS_APP_TITLE), L"Corvex Firmware Installer");
}

TEST(Resources, AnEmptyStringIsNoString)
{
    platform::ResourceOverlay overlay(TestModule());
    // Sets 201 empty with no language named, 1 empty for Japanese and 2 empty for English.
    overlay.SetString(201, L"").SetString(1, L"", platform::Language::Japanese).SetString(2, L"", platform::Language::English);
    platform::ScopedResources scope(overlay);
    ScopedLanguage japanese("ja_JP");
    // Under ja_JP, the empty entries for 201 and for 2's English fallback leave nothing further to
    // find, so both give nullopt.
    EXPECT_EQ(platform::LoadString(201), std::nullopt);
    EXPECT_EQ(platform::LoadString(2), std::nullopt);
    // An empty entry leaves the search going, as an absent one does.
    EXPECT_EQ(platform::LoadString(1), L"one");
}

TEST(Resources, ExecutableCarriesTheConfigurationAndTheFirmware)
{
    // Reads the resources built into the running executable with no scope set, so these values
    // follow its configuration; the firmware only has to exceed 1,000,000 bytes.
    EXPECT_EQ(platform::LoadString(ids::IDS_FIRMWARE_VERSION), L"1.20");
    EXPECT_EQ(platform::LoadString(ids::IDS_SERIES_NAME), L"Lumetra Series");
    EXPECT_EQ(platform::LoadString(ids::IDS_MODEL_NAMES), L"KX-70");
    EXPECT_EQ(platform::LoadString(ids::IDS_MODEL_CODE), L"70168");
    EXPECT_EQ(platform::LoadString(ids::IDS_PORT_TYPE), L"DLL_USB");
    auto firmware = platform::FindResource(ids::RT_FIRMWARE, ids::IDR_FIRMWARE);
    ASSERT_TRUE(firmware);
    EXPECT_GT(firmware->size(), 1'000'000u);
}

} // namespace
