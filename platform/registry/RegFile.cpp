/*
 * Parses a regedit export into key and value operations plus diagnostics. Run splits the bytes
 * into lines and requires the header as the first non-blank line. It then treats each later line
 * as a comment, a key line or a value line. An error inside one line is thrown as EntryError and
 * caught by the line loop, which reports it and moves on. Parser state carries across lines: the
 * section and current key decide where a value line's operation goes, and a wrapped hex value
 * advances the line index past its continuation lines.
 */
#include "platform/registry/RegFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/text/AsciiCase.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

// After trimming spaces, tabs and carriage returns, the first non-blank line must equal this
// exactly.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

struct RootName {
    std::wstring_view name;
    RegRoot root;
};
// Root names are matched ignoring ASCII case, and these three are the only ones accepted.
constexpr std::array kRoots = {
    RootName{L"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
    RootName{L"HKEY_CURRENT_USER", RegRoot::CurrentUser},
    RootName{L"HKEY_USERS", RegRoot::Users},
};

// One entry that cannot be taken; thrown by the steps of one line and caught
// by the line loop, which reports it and goes on.
struct EntryError {
    // 1-based. For a hex value wrapped over several lines it is the line of the value's name,
    // except that a decoding error names the continued line itself.
    int line;
    std::string message;
};

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// Trims the raw bytes before decoding; '\r' is included so CRLF files read like LF ones.
std::string_view TrimBytes(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// After decoding, only spaces and tabs are trimmed.
std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// 1 to 8 hexadecimal digits and nothing else, as a 32-bit number.
std::optional<DWORD> ParseHex32(std::wstring_view digits)
{
    // At most 8 digits, so the shifts cannot overflow 32 bits; "ffffffff" is the largest value.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    DWORD value = 0;
    for (wchar_t c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<DWORD>(digit);
    }
    return value;
}

// A piece of the input for a message: quoted, and cut short if long.
std::string Quote(std::wstring_view text)
{
    // Example: a 50-character text shows its first 40 characters followed by ..., all inside
    // quotes.
    constexpr std::size_t kShown = 40;
    std::string quoted = "\"" + WideToUtf8(text.substr(0, kShown));
    quoted += text.size() > kShown ? "...\"" : "\"";
    return quoted;
}

// One pass over one file: Run fills m_contents with operations and diagnostics and moves it out.
class Parser {
public:
    Parser(std::string_view bytes, std::string_view fileName) : m_bytes(bytes), m_file(fileName) {}

    RegFileContents Run()
    {
        if (m_bytes.starts_with("\xFF\xFE") || m_bytes.starts_with("\xFE\xFF")) {
            Report(1, "UTF-16 text: the host registry reads .reg files saved as UTF-8");
            return std::move(m_contents);
        }
        // A UTF-8 byte order mark is dropped so it does not spoil the header comparison.
        if (m_bytes.starts_with("\xEF\xBB\xBF"))
            m_bytes.remove_prefix(3);
        SplitLines();

        std::size_t index = 0;
        // Leading blank lines are skipped; the header must be the first line with anything on it.
        while (index < m_lines.size() && TrimBytes(m_lines[index]).empty())
            ++index;
        if (index == m_lines.size() || TrimBytes(m_lines[index]) != kHeader) {
            Report(index == m_lines.size() ? 1 : LineNumber(index),
                   "expected the header \"" + std::string(kHeader) + "\"; file ignored");
            return std::move(m_contents);
        }

        for (++index; index < m_lines.size(); ++index) {
            const std::string_view raw = TrimBytes(m_lines[index]);
            // Blank lines and lines starting with ';' are comments.
            if (raw.empty() || raw.front() == ';')
                continue;
            const bool keyLine = raw.front() == '[';
            // Each line's error is caught here, so one bad entry never stops the rest of the file.
            try {
                if (keyLine)
                    ParseKeyLine(index);
                else
                    ParseValueLine(index);
            } catch (const EntryError& error) {
                // The values of a key that was refused go with it, unreported.
                if (keyLine || m_section != Section::Rejected)
                    Report(error.line, error.message);
            }
        }
        return std::move(m_contents);
    }

private:
    // Which key the value lines that follow belong to.
    enum class Section {
        None,     // before the first key line
        Key,      // m_key
        Rejected, // a key line that could not be taken
        Deleted,  // m_key is being deleted ([-key])
    };

    // Splits on '\n' only. The '<=' means a file ending in a newline yields a last empty line, and
    // empty input yields one empty line, so m_lines is never empty and index + 1 is the line
    // number.
    void SplitLines()
    {
        std::size_t start = 0;
        while (start <= m_bytes.size()) {
            std::size_t end = m_bytes.find('\n', start);
            if (end == std::string_view::npos)
                end = m_bytes.size();
            m_lines.push_back(m_bytes.substr(start, end - start));
            start = end + 1;
        }
    }

    static int LineNumber(std::size_t index) { return static_cast<int>(index + 1); }

    void Report(int line, std::string message)
    {
        m_contents.diagnostics.push_back(RegDiagnostic{m_file, line, std::move(message)});
    }

    // Decodes one trimmed line from UTF-8 into wide text. An embedded zero byte or invalid UTF-8
    // refuses that line only.
    std::wstring DecodeLine(std::size_t index) const
    {
        const std::string_view raw = TrimBytes(m_lines[index]);
        if (raw.find('\0') != std::string_view::npos)
            throw EntryError{LineNumber(index), "zero byte in the line"};
        std::optional<std::wstring> text = Utf8ToWideStrict(raw);
        if (!text)
            throw EntryError{LineNumber(index), "not valid UTF-8"};
        return std::move(*text);
    }

    void ParseKeyLine(std::size_t index)
    {
        // Marked Rejected before any check, so if this line throws, the value lines after it are
        // dropped until the next key line.
        m_section = Section::Rejected;
        const int line = LineNumber(index);
        const std::wstring text = DecodeLine(index);
        // The loop chose this line because it starts with '['; it must also end with ']'. "[]"
        // leaves an empty path, which then fails as an unknown root.
        if (text.size() < 2 || text.back() != L']')
            throw EntryError{line, "a key line must end with ']'"};
        std::wstring_view inner = std::wstring_view(text).substr(1, text.size() - 2);
        // A leading '-', as in "[-HKEY_CURRENT_USER\Software\X]", asks for the key to be deleted.
        const bool deletion = !inner.empty() && inner.front() == L'-';
        if (deletion)
            inner.remove_prefix(1);
        RegKeyPath path = ParseKeyPath(inner, line);
        // A bare root such as "[-HKEY_USERS]" parses but may not be deleted, while "[HKEY_USERS]"
        // alone is a valid key line.
        if (deletion && path.names.empty())
            throw EntryError{line, "a root key cannot be deleted"};

        RegOperation operation;
        operation.kind = deletion ? RegOperation::Kind::DeleteKey : RegOperation::Kind::CreateKey;
        operation.key = path;
        operation.line = line;
        m_contents.operations.push_back(std::move(operation));
        // Later value lines attach to this path; under a deletion they are refused.
        m_key = std::move(path);
        m_section = deletion ? Section::Deleted : Section::Key;
    }

    // Example: "HKEY_CURRENT_USER\Software\X" gives root CurrentUser and names {"Software", "X"}.
    // A doubled or trailing backslash makes an empty name, which is refused.
    static RegKeyPath ParseKeyPath(std::wstring_view text, int line)
    {
        RegKeyPath path;
        std::size_t start = 0;
        bool first = true;
        for (;;) {
            // On the last component find returns npos, and min turns that into text.size().
            const std::size_t end = std::min(text.find(L'\\', start), text.size());
            const std::wstring_view name = text.substr(start, end - start);
            if (first) {
                const auto root = std::find_if(kRoots.begin(), kRoots.end(),
                                               [&](const RootName& r) { return EqualsIgnoringAsciiCase(r.name, name); });
                if (root == kRoots.end())
                    throw EntryError{line, "unknown root key " + Quote(name) +
                                               " (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_USERS)"};
                path.root = root->root;
                first = false;
            } else {
                if (name.empty())
                    throw EntryError{line, "empty key name in the path"};
                if (name.size() > kRegMaxKeyNameLength)
                    throw EntryError{line, "key name longer than " + std::to_string(kRegMaxKeyNameLength) +
                                               " characters"};
                // Checked before adding, so a path may hold exactly kRegMaxKeyDepth names below
                // the root.
                if (path.names.size() == kRegMaxKeyDepth)
                    throw EntryError{line, "key more than " + std::to_string(kRegMaxKeyDepth) + " levels deep"};
                path.names.emplace_back(name);
            }
            if (end == text.size())
                return path;
            start = end + 1;
        }
    }

    // A quoted string at text[pos] ('"'); on return pos is just past the
    // closing quote. Only \\ and \" are escapes, as regedit writes them; any
    // other backslash is refused rather than guessed at (a Windows path
    // pasted in with single backslashes is the usual cause).
    static std::wstring ParseQuoted(std::wstring_view text, std::size_t& pos, int line)
    {
        // Example: "a\\b" in the file yields a\b, and "say \"hi\"" yields say "hi".
        std::wstring value;
        for (++pos; pos < text.size(); ++pos) {
            const wchar_t c = text[pos];
            if (c == L'"') {
                ++pos;
                return value;
            }
            if (c == L'\\') {
                // A backslash as the last character of the line has nothing to escape and is
                // refused too.
                if (pos + 1 >= text.size() || (text[pos + 1] != L'\\' && text[pos + 1] != L'"'))
                    throw EntryError{line, "unknown escape in a quoted string"
                                           " (write \\\\ for a backslash, \\\" for a quote)"};
                ++pos;
            }
            value.push_back(text[pos]);
        }
        throw EntryError{line, "unterminated quoted string"};
    }

    // index is taken by reference because a wrapped hex value consumes the following lines, and
    // the loop resumes after them.
    void ParseValueLine(std::size_t& index)
    {
        const int line = LineNumber(index);
        const std::wstring text = DecodeLine(index);
        std::size_t pos = 0;
        std::wstring name;
        // text is never empty here, since blank lines do not reach this method. '@' names the
        // default value, which is stored with an empty name.
        if (text.front() == L'@')
            pos = 1;
        else if (text.front() == L'"')
            name = ParseQuoted(text, pos, line);
        else
            throw EntryError{line, "expected a key in [brackets], a value name in quotes, or @ for the default value"};
        if (name.size() > kRegMaxValueNameLength)
            throw EntryError{line, "value name longer than " + std::to_string(kRegMaxValueNameLength) + " characters"};
        // Blanks may sit between the name and '='.
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != L'=')
            throw EntryError{line, "expected '=' after the value name"};
        ++pos;
        // Everything after '=' is the data, trimmed of spaces and tabs.
        const std::wstring_view data = Trim(std::wstring_view(text).substr(pos));

        RegOperation operation;
        operation.kind = RegOperation::Kind::SetValue;
        operation.valueName = std::move(name);
        operation.line = line;
        if (!data.empty() && data.front() == L'"') {
            std::size_t end = 0;
            // ParseQuoted starts at data[0]; `end` lands just past the closing quote and must
            // reach the end of the data.
            const std::wstring value = ParseQuoted(data, end, line);
            if (end != data.size())
                throw EntryError{line, "unexpected text after the value"};
            // Counts UTF-16 code units plus a terminating one, two bytes each: "abc" needs (3 + 1)
            // * 2 = 8 bytes.
            if ((Utf16Length(value) + 1) * 2 > kRegMaxValueBytes)
                throw EntryError{line, "value longer than " + std::to_string(kRegMaxValueBytes) + " bytes"};
            operation.value.type = REG_SZ;
            // Stored as little-endian UTF-16 followed by a two-byte zero terminator.
            operation.value.data = WideToUtf16Le(value);
            operation.value.data.append(2, '\0');
        } else if (data == L"-") {
            operation.kind = RegOperation::Kind::DeleteValue;
        } else if (StartsWithIgnoringAsciiCase(data, L"dword:")) {
            const std::optional<DWORD> number = ParseHex32(data.substr(6));
            if (!number)
                throw EntryError{line, "a dword value takes 1 to 8 hexadecimal digits"};
            operation.value.type = REG_DWORD;
            // Little-endian: dword:0000002a becomes the bytes 2a 00 00 00.
            for (int shift = 0; shift < 32; shift += 8)
                operation.value.data.push_back(static_cast<char>((*number >> shift) & 0xFF));
        } else if (StartsWithIgnoringAsciiCase(data, L"hex")) {
            operation.value = ParseHexValue(data, index, line);
        } else if (data.empty()) {
            throw EntryError{line, "no value after '='"};
        } else {
            throw EntryError{line, "unknown value " + Quote(data) + " (a quoted string, dword:, hex:, hex(N): or -)"};
        }

        // The section is checked only after the data has parsed. A wrapped hex value under a
        // refused key therefore still consumes its continuation lines, so they are not read as
        // lines of their own.
        switch (m_section) {
        case Section::None:
            throw EntryError{line, "value before the first key"};
        case Section::Rejected:
            return;
        case Section::Deleted:
            throw EntryError{line, "value under a key that this file deletes"};
        case Section::Key:
            break;
        }
        // Every stored value carries a copy of the current key path.
        operation.key = m_key;
        m_contents.operations.push_back(std::move(operation));
    }

    // hex:bb,bb,... or hex(N):bb,... where a line ending in a backslash goes
    // on in the next line (regedit wraps long values so). `index` moves past
    // the lines taken.
    RegValue ParseHexValue(std::wstring_view data, std::size_t& index, int line) const
    {
        RegValue value;
        value.type = REG_BINARY;
        // Skips the three letters "hex", which the caller matched ignoring case.
        std::size_t pos = 3;
        // Example: "hex(7):41,00" sets type 7, while plain "hex:" keeps REG_BINARY.
        if (pos < data.size() && data[pos] == L'(') {
            const std::size_t close = data.find(L')', pos);
            const std::optional<DWORD> type =
                close == std::wstring_view::npos ? std::nullopt : ParseHex32(data.substr(pos + 1, close - pos - 1));
            if (!type)
                throw EntryError{line, "hex(N) takes a type of 1 to 8 hexadecimal digits"};
            value.type = *type;
            pos = close + 1;
        }
        if (pos >= data.size() || data[pos] != L':')
            throw EntryError{line, "expected ':' after hex or hex(N)"};

        std::wstring list(data.substr(pos + 1));
        // Each trailing backslash is removed and the next line, decoded and trimmed, is appended.
        // Syntax and length errors still name the value's first line.
        while (!list.empty() && list.back() == L'\\') {
            list.pop_back();
            if (index + 1 >= m_lines.size())
                throw EntryError{line, "value continued past the end of the file"};
            ++index;
            list += Trim(DecodeLine(index));
        }

        const std::wstring_view bytes = Trim(list);
        // "hex:" with nothing after it is a valid empty value of the chosen type.
        if (bytes.empty())
            return value;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = std::min(bytes.find(L',', start), bytes.size());
            const std::wstring_view item = Trim(bytes.substr(start, end - start));
            // Example: "de, ad" gives the bytes 0xde 0xad, and blanks around each item are
            // allowed. "d", "dea" or a trailing comma, which leaves an empty last item, is
            // refused.
            if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
                throw EntryError{line, "expected two hexadecimal digits per byte, separated by commas; found " +
                                           Quote(item)};
            // Checked before appending, so at most kRegMaxValueBytes bytes are kept.
            if (value.data.size() == kRegMaxValueBytes)
                throw EntryError{line, "value longer than " + std::to_string(kRegMaxValueBytes) + " bytes"};
            value.data.push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
            if (end == bytes.size())
                return value;
            start = end + 1;
        }
    }

    // A view into the caller's bytes, which must outlive the Parser; the views in m_lines point
    // into them too.
    std::string_view m_bytes;
    std::string m_file;
    std::vector<std::string_view> m_lines;
    // m_section and m_key carry the current key from one line to the next.
    Section m_section = Section::None;
    RegKeyPath m_key;
    RegFileContents m_contents;
};

} // namespace

// A line of 0 or less marks a diagnostic about the whole file, shown without a number: "a.reg:
// message" against "a.reg:3: message".
std::string RegDiagnostic::Text() const
{
    if (line <= 0)
        return file + ": " + message;
    return file + ":" + std::to_string(line) + ": " + message;
}

// The parser's views point into bytes only while this call runs; the result holds its own copies.
RegFileContents ParseRegFile(std::string_view bytes, std::string_view fileName)
{
    return Parser(bytes, fileName).Run();
}

} // namespace platform
