/*
 * Looks up string and binary resources and chooses which module answers them. A global pointer
 * names the installed module: ScopedResources installs one and restores the previous one on
 * destruction, and CurrentResources falls back to the executable's module when none is installed.
 * ResourceOverlay answers from its own replacements and removals first and passes everything else
 * to the module it wraps. LoadString tries several language tables in turn over the module in
 * force.
 */
#include "platform/resources/Resources.h"

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

// Null means none is installed; only ScopedResources sets and restores it.
const ResourceModule* g_installedResources = nullptr;

bool SameTypeName(std::wstring_view a, std::wstring_view b)
{
    // Folds only ASCII a to z to upper case, and every other character must match exactly:
    // L"firmware" equals L"FIRMWARE", but accented letters are compared as they are.
    auto fold = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) {
               return fold(x) == fold(y);
           });
}

std::optional<std::wstring_view> FindIn(std::span<const StringResource> table, unsigned id)
{
    // The first entry with this id and a non-null text wins; an entry with a null text is passed
    // over as if absent.
    for (const StringResource& entry : table) {
        if (entry.id == id && entry.text != nullptr)
            return std::wstring_view(entry.text);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::wstring_view> StaticResourceModule::FindString(unsigned id, Language language) const
{
    switch (language) {
    case Language::English:
        return FindIn(m_tables.english, id);
    case Language::Japanese:
        return FindIn(m_tables.japanese, id);
    case Language::Neutral:
        return FindIn(m_tables.neutral, id);
    }
    // A Language value outside the three named ones finds nothing.
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> StaticResourceModule::FindBinary(std::wstring_view type, unsigned id) const
{
    for (const BinaryResource& entry : m_tables.binaries) {
        if (entry.id == id && SameTypeName(entry.type, type))
            return entry.bytes;
    }
    return std::nullopt;
}

ResourceOverlay& ResourceOverlay::SetString(unsigned id, std::wstring text, Language language)
{
    m_strings[{id, language}] = std::move(text);
    return *this;
}

ResourceOverlay& ResourceOverlay::RemoveString(unsigned id)
{
    // Replacements of this id in every language are dropped and the id is marked removed. A later
    // SetString still wins, because FindString checks m_strings before the removal list.
    std::erase_if(m_strings, [id](const auto& entry) { return entry.first.first == id; });
    m_removedStrings.push_back(id);
    return *this;
}

ResourceOverlay& ResourceOverlay::SetBinary(std::wstring type, unsigned id, std::vector<std::uint8_t> bytes)
{
    // Types are stored upper-cased in ASCII; FindBinary still compares with SameTypeName because
    // the type it is asked for is not folded.
    for (wchar_t& c : type)
        c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    m_binaries[{std::move(type), id}] = std::move(bytes);
    return *this;
}

ResourceOverlay& ResourceOverlay::RemoveBinary(std::wstring type, unsigned id)
{
    for (wchar_t& c : type)
        c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    // nullopt is kept as a marker, so FindBinary reports the resource absent instead of falling
    // through to the base module.
    m_binaries[{std::move(type), id}] = std::nullopt;
    return *this;
}

std::optional<std::wstring_view> ResourceOverlay::FindString(unsigned id, Language language) const
{
    if (auto it = m_strings.find({id, language}); it != m_strings.end())
        return std::wstring_view(it->second);
    if (std::find(m_removedStrings.begin(), m_removedStrings.end(), id) != m_removedStrings.end())
        return std::nullopt;
    return m_base.FindString(id, language);
}

std::optional<std::span<const std::uint8_t>> ResourceOverlay::FindBinary(std::wstring_view type, unsigned id) const
{
    for (const auto& [key, bytes] : m_binaries) {
        if (key.second == id && SameTypeName(key.first, type)) {
            if (!bytes)
                return std::nullopt;
            return std::span<const std::uint8_t>(*bytes);
        }
    }
    return m_base.FindBinary(type, id);
}

const ResourceModule& CurrentResources()
{
    return g_installedResources ? *g_installedResources : ExecutableResources();
}

// Scopes nest, and each restores the module that was in force when it was made, so they must end
// in the reverse order of their creation.
ScopedResources::ScopedResources(const ResourceModule& module) : m_previous(g_installedResources)
{
    g_installedResources = &module;
}

ScopedResources::~ScopedResources()
{
    g_installedResources = m_previous;
}

Language UiLanguage()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        // value[0] is 'j' here, so value[1] is at least the terminator. "ja_JP.UTF-8" gives
        // Japanese; "C" or "en_US" gives English.
        return (value[0] == 'j' && value[1] == 'a') ? Language::Japanese : Language::English;
    }
    return Language::English;
}

std::optional<std::wstring> LoadString(unsigned id)
{
    const ResourceModule& module = CurrentResources();
    // When the interface language is English, the last step repeats the first and adds nothing.
    for (Language language : {UiLanguage(), Language::Neutral, Language::English}) {
        // A string table cannot hold a string of length zero: an empty entry
        // is no entry, so "set to empty" and "removed" are one case.
        if (auto text = module.FindString(id, language); text && !text->empty())
            return std::wstring(*text);
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> FindResource(std::wstring_view type, unsigned id)
{
    // Binary lookups take no language, so there is no fallback step.
    return CurrentResources().FindBinary(type, id);
}

} // namespace platform
