/*
 * Holds a registry tree in memory and answers key and value queries against it. Registry owns
 * three root nodes. Apply replays a list of operations onto them, creating keys along a path only
 * for additions. OpenKey walks a backslash-separated path from a root to give a RegistryKey. A
 * RegistryKey holds a bare node pointer, so it is usable only while that node is neither deleted
 * by a later Apply nor destroyed with its Registry. Each node keeps its subkeys in insertion order
 * next to a case-folded index that lookups use, and the two must always be changed together.
 */
#include "platform/registry/Registry.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/text/CaseFold.h"
#include "platform/text/Unicode.h"

namespace platform {

struct RegistryNode {
    // The name as first written, with its case kept for enumeration; lookups go through the
    // parent's subkeyIndex instead.
    std::wstring name;
    // Owns the children in the order they were added, which is the order EnumKey and SubKeyNames
    // report; the pointers in subkeyIndex point into these nodes.
    std::vector<std::unique_ptr<RegistryNode>> subkeys;
    // The subkeys by their case-folded names: a device class may hold
    // hundreds of interface keys, and the walks open each by name, which a
    // scan of the list would make quadratic.
    std::unordered_map<std::wstring, RegistryNode*> subkeyIndex;
    // Values in the order first set; a later SetValue of the same name, in any case, replaces the
    // data in place and keeps both its position and its first spelling.
    std::vector<std::pair<std::wstring, RegValue>> values;
};

namespace {

// Folds each UTF-16 unit on its own, so the key has the same length as the name; FindSubkey,
// AddSubkey and DeleteSubkey all use this one key form.
std::wstring FoldedName(std::wstring_view name)
{
    std::wstring folded(name);
    for (wchar_t& c : folded)
        c = FoldCase(c);
    return folded;
}

// Windows compares key and value names without regard to case.
bool SameName(std::wstring_view a, std::wstring_view b)
{
    return EqualIgnoringCase(a, b);
}

std::unique_ptr<RegistryNode> MakeNode(std::wstring name)
{
    auto node = std::make_unique<RegistryNode>();
    node->name = std::move(name);
    return node;
}

RegistryNode* FindSubkey(const RegistryNode& node, std::wstring_view name)
{
    const auto found = node.subkeyIndex.find(FoldedName(name));
    return found == node.subkeyIndex.end() ? nullptr : found->second;
}

RegistryNode* AddSubkey(RegistryNode& node, std::wstring_view name)
{
    // Callers add only after FindSubkey found nothing, so the index emplace never meets an
    // existing key.
    RegistryNode* added = node.subkeys.emplace_back(MakeNode(std::wstring(name))).get();
    node.subkeyIndex.emplace(FoldedName(name), added);
    return added;
}

void DeleteSubkey(RegistryNode& node, std::wstring_view name)
{
    // Both the index entry and the owned node must go: leaving either would let FindSubkey return
    // a destroyed node or keep a child no lookup can reach.
    node.subkeyIndex.erase(FoldedName(name));
    std::erase_if(node.subkeys, [&](const auto& subkey) { return SameName(subkey->name, name); });
}

const RegValue* FindValue(const RegistryNode& node, std::wstring_view name)
{
    // Linear scan; the first value whose name matches ignoring case wins.
    for (const auto& [valueName, value] : node.values) {
        if (SameName(valueName, name))
            return &value;
    }
    return nullptr;
}

} // namespace

const std::wstring& RegistryKey::Name() const
{
    return m_node->name;
}

std::optional<RegistryKey> RegistryKey::OpenSubKey(std::wstring_view subKey) const
{
    const RegistryNode* node = m_node;
    std::size_t start = 0;
    // An empty path never enters the loop and yields the starting key itself. For L"A\\B" the
    // first pass looks up "A" (end is 1), the second "B" (find gives npos, clamped to the size 3).
    while (start < subKey.size()) {
        const std::size_t end = std::min(subKey.find(L'\\', start), subKey.size());
        node = FindSubkey(*node, subKey.substr(start, end - start));
        if (node == nullptr)
            return std::nullopt;
        // A trailing backslash names nothing more, an inner empty name
        // (two backslashes) matches no key.
        start = end + 1;
    }
    return RegistryKey(node);
}

std::optional<std::wstring> RegistryKey::EnumKey(std::size_t index) const
{
    // Indices follow insertion order, and deleting a subkey shifts later ones down by one; an
    // index past the end marks the end of enumeration.
    if (index >= m_node->subkeys.size())
        return std::nullopt;
    return m_node->subkeys[index]->name;
}

std::vector<std::wstring> RegistryKey::SubKeyNames() const
{
    std::vector<std::wstring> names;
    for (const auto& subkey : m_node->subkeys)
        names.push_back(subkey->name);
    return names;
}

std::vector<std::wstring> RegistryKey::ValueNames() const
{
    std::vector<std::wstring> names;
    for (const auto& value : m_node->values)
        names.push_back(value.first);
    return names;
}

Result<RegValue, RegError> RegistryKey::QueryValue(std::wstring_view name, std::size_t bufferBytes) const
{
    const RegValue* value = FindValue(*m_node, name);
    if (value == nullptr)
        return RegError::NotFound;
    // The raw data size is compared with bufferBytes, so a buffer exactly as large as the data
    // succeeds.
    if (value->data.size() > bufferBytes)
        return RegError::MoreData;
    return *value;
}

Result<std::wstring, RegError> RegistryKey::QueryString(std::wstring_view name, std::size_t bufferBytes) const
{
    const RegValue* value = FindValue(*m_node, name);
    if (value == nullptr)
        return RegError::NotFound;
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        return RegError::WrongType;
    // Whole UTF-16 units only; an odd last byte belongs to no character.
    std::string_view data(value->data.data(), value->data.size() & ~std::size_t{1});
    // Data already ending in a NUL unit needs no room for another; otherwise two bytes are counted
    // for the terminator. Four unterminated bytes "A\0B\0" need 6, so a bufferBytes of 4 gives
    // MoreData.
    const bool terminated = data.size() >= 2 && data[data.size() - 2] == '\0' && data[data.size() - 1] == '\0';
    if (data.size() + (terminated ? 0 : 2) > bufferBytes)
        return RegError::MoreData;
    std::wstring text = Utf16LeToWide(data);
    // Cuts the text at its first NUL unit; find returns npos when there is none, and min then
    // keeps the whole text.
    text.resize(std::min(text.size(), text.find(L'\0')));
    return text;
}

Result<DWORD, RegError> RegistryKey::QueryDword(std::wstring_view name) const
{
    const RegValue* value = FindValue(*m_node, name);
    if (value == nullptr)
        return RegError::NotFound;
    if (value->type != REG_DWORD || value->data.size() != 4)
        return RegError::WrongType;
    DWORD number = 0;
    // Bytes are read little-endian, from the last to the first: data 01 02 03 04 gives 0x04030201.
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(value->data[static_cast<std::size_t>(i)]);
    return number;
}

// Apply and OpenKey index m_roots by the RegRoot value cast to an integer, so this order must
// match that enum's numbering.
Registry::Registry()
    : m_roots{MakeNode(L"HKEY_LOCAL_MACHINE"), MakeNode(L"HKEY_CURRENT_USER"), MakeNode(L"HKEY_USERS")}
{
}

Registry::~Registry() = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

void Registry::Apply(const RegFileContents& contents)
{
    for (const RegOperation& operation : contents.operations) {
        const auto rootIndex = static_cast<std::size_t>(operation.key.root);
        // An operation on a root outside the three held here is skipped, as is any operation whose
        // path cannot be walked.
        if (rootIndex >= m_roots.size())
            continue;
        RegistryNode* node = m_roots[rootIndex].get();
        const auto& names = operation.key.names;
        const bool deleteKey = operation.kind == RegOperation::Kind::DeleteKey;
        if (deleteKey && names.empty())
            continue; // a root cannot be deleted
        // Walk to the key (to its parent when deleting it), creating what
        // is missing only when the operation adds something.
        const std::size_t depth = deleteKey ? names.size() - 1 : names.size();
        const bool create = operation.kind == RegOperation::Kind::CreateKey ||
                            operation.kind == RegOperation::Kind::SetValue;
        // DeleteKey and DeleteValue never create: a missing key on the path leaves node null, and
        // the operation is skipped.
        for (std::size_t i = 0; i < depth && node != nullptr; ++i) {
            RegistryNode* next = FindSubkey(*node, names[i]);
            if (next == nullptr && create)
                next = AddSubkey(*node, names[i]);
            node = next;
        }
        if (node == nullptr)
            continue;

        switch (operation.kind) {
        case RegOperation::Kind::CreateKey:
            // Creating the path above was the whole work.
            break;
        case RegOperation::Kind::DeleteKey:
            // names.back() is the key's own name, looked up in its parent; deleting a key that
            // does not exist changes nothing.
            DeleteSubkey(*node, names.back());
            break;
        case RegOperation::Kind::SetValue: {
            const auto found = std::find_if(node->values.begin(), node->values.end(), [&](const auto& value) {
                return SameName(value.first, operation.valueName);
            });
            if (found != node->values.end())
                found->second = operation.value;
            else
                node->values.emplace_back(operation.valueName, operation.value);
            break;
        }
        case RegOperation::Kind::DeleteValue:
            // Removes every value of that name in any case; no match changes nothing.
            std::erase_if(node->values, [&](const auto& value) { return SameName(value.first, operation.valueName); });
            break;
        }
    }
}

std::optional<RegistryKey> Registry::OpenKey(RegRoot root, std::wstring_view subKey) const
{
    const auto index = static_cast<std::size_t>(root);
    if (index >= m_roots.size())
        return std::nullopt;
    // An empty subKey opens the root itself.
    return RegistryKey(m_roots[index].get()).OpenSubKey(subKey);
}

} // namespace platform
