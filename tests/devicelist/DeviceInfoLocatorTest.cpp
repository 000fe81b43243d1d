/*
 * Checks how CDeviceInfoLocator chooses an install folder and a device-info file from two registry
 * keys, falling back to a program folder, and then the whole chain of locating, reading and
 * parsing into a CPortInfoList. Each case builds a LocatorCase, which owns a scratch folder, makes
 * it the current directory and puts a registry loaded from that folder's "host" subfolder in
 * force. Register must run before the locator is asked, because the locator reads whichever
 * registry is in force at that time. The end-to-end test reads its XML from a fixture folder named
 * by TALLOW_TEST_DATA.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devicelist/DeviceInfoLocator.h"
#include "devicelist/DeviceList.h"
#include "devicelist/Utf8TextFile.h"
#include "platform/machine/Current.h"
#include "platform/registry/HostRegistry.h"
#include "platform/text/Unicode.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The first key asked. HKU\.DEFAULT below is only used when this key yields no string InstallPath,
// as the key-decision test shows.
const std::string kHklmKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvex\\Tessaly\\1.0\\Installer]\n";
const std::string kHkuKey = "[HKEY_USERS\\.DEFAULT\\SOFTWARE\\Corvex\\Tessaly\\1.0\\Installer]\n";
// The two places tried under an install folder, in this order. The first one found wins even when
// both exist.
constexpr const char* kFirst = "Tessaly/Device/DeviceInfo.xml";
constexpr const char* kSecond = "Tessaly 1.0/Device/DeviceInfo.xml";

std::string Reg(std::string_view body)
{
    // Prefixes the .reg header and a blank line, so an empty body still gives a valid file that
    // holds no keys.
    return "Windows Registry Editor Version 5.00\n\n" + std::string(body);
}

std::string InstallPathValue(const std::string& path)
{
    // The path goes between the quotes as it stands. The paths in these cases use only '/'.
    return "\"InstallPath\"=\"" + path + "\"\n";
}

// A case in a folder of its own, which is also the current directory while
// the case runs, with a registry of its own in force.
class LocatorCase {
public:
    // m_scratch is declared first, so the folder exists before the body makes it the current
    // directory. m_previous records the current directory first, so the destructor can go back to
    // it.
    LocatorCase() : m_scratch("locator"), m_previous(fs::current_path()) { fs::current_path(m_scratch.Path()); }
    ~LocatorCase()
    {
        // The registry scope is dropped while its registry is still alive. The old directory is
        // restored before m_scratch is destroyed, so the folder is never removed while it is the
        // current directory.
        m_scoped.reset();
        fs::current_path(m_previous);
    }

    std::string Root() const { return m_scratch.Path().string(); }

    // "@" at the start of `text` stands for the case folder.
    std::string Expand(std::string text) const
    {
        // rfind with position 0 is a prefix test: "@/a" becomes "<root>/a", while an '@' anywhere
        // else is left alone.
        if (text.rfind('@', 0) == 0)
            text.replace(0, 1, Root());
        return text;
    }

    // Only the file's existence matters to the locator, so every list gets the same small body.
    void Write(const std::string& relative) const { m_scratch.Write(relative, "<DeviceInfo/>"); }

    // Registers the print server: `hklm` and `hku` are the InstallPath
    // lines of the two keys (no key when empty).
    void Register(const std::string& hklm, const std::string& hku)
    {
        std::string body;
        // An empty argument leaves its key out altogether. Passing "\n" instead writes the key
        // header with no value under it.
        if (!hklm.empty())
            body += kHklmKey + hklm;
        if (!hku.empty())
            body += kHkuKey + hku;
        m_scratch.Write("host/registry/tessaly.reg", Reg(body));
        // The old scope must go before m_load is overwritten, because that scope was made over
        // m_load.registry.
        m_scoped.reset();
        m_load = platform::LoadHostRegistry(Root() + "/host");
        // gtest streams the message only when the check fails, so front() is read only when there
        // is at least one diagnostic.
        EXPECT_TRUE(m_load.diagnostics.empty()) << m_load.diagnostics.front().Text();
        m_scoped.emplace(m_load.registry);
    }

private:
    testsupport::ScratchFolder m_scratch;
    fs::path m_previous;
    platform::RegistryLoad m_load;
    // Declared after m_load, so it is destroyed before the registry it was made over.
    std::optional<platform::machine::ScopedRegistry> m_scoped;
};

TEST(CDeviceInfoLocator, FindsTheInstallFolderAndTheListInOrder)
{
    const std::string first = kFirst, second = kSecond;
    struct Row {
        const char* what;
        std::string hklm; // InstallPath under HKLM; "@" is the case folder
        std::string hku;  // under HKU\.DEFAULT
        std::vector<std::string> files;
        std::string installPath;
        std::string deviceInfoPath;
        std::string programFolder = ""; // "@/..."; empty: the test program's own
    };
    const Row rows[] = {
        {"first key, first place", "@/a", "@/b", {"a/" + first, "b/" + first}, "@/a", "@/a/" + first},
        {"second place", "@/a", "", {"a/" + second}, "@/a", "@/a/" + second},
        {"first place wins over second", "@/a", "", {"a/" + first, "a/" + second}, "@/a", "@/a/" + first},
        {"second key when the first has none", "", "@/b", {"b/" + first}, "@/b", "@/b/" + first},
        {"install folder with a trailing separator", "@/a/", "", {"a/" + first}, "@/a/", "@/a/" + first},
        {"no list at either place", "@/a", "", {"a/Tessaly/DeviceInfo.xml"}, "@/a", ""},
        {"a folder of that name counts", "@/a", "", {"a/" + first + "/inside"}, "@/a", "@/a/" + first},
        {"no keys: from the program's folder", "", "", {"prog/" + second}, "", "@/prog/" + second, "@/prog"},
        {"no keys: the program's folder with a trailing separator", "", "", {"prog/" + first}, "", "@/prog/" + first,
         "@/prog/"},
        // A list planted in the current directory (the case folder) is
        // never offered.
        {"no keys: not from the current directory", "", "", {first, second}, "", ""},
        {"no keys and no list", "", "", {}, "", "", "@/prog"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LocatorCase locatorCase;
        // An empty hklm or hku in a row means that key is absent, not present and empty.
        locatorCase.Register(row.hklm.empty() ? "" : InstallPathValue(locatorCase.Expand(row.hklm)),
                             row.hku.empty() ? "" : InstallPathValue(locatorCase.Expand(row.hku)));
        for (const std::string& file : row.files)
            locatorCase.Write(file);

        // The default constructor's program folder is the test program's own, which has no list.
        // Rows with files only in the current directory therefore expect "".
        CDeviceInfoLocator locator = row.programFolder.empty()
                                         ? CDeviceInfoLocator()
                                         : CDeviceInfoLocator(platform::Utf8ToWide(locatorCase.Expand(row.programFolder)));
        EXPECT_EQ(platform::WideToUtf8(locator.GetDeviceInfoPath()), locatorCase.Expand(row.deviceInfoPath));
        EXPECT_EQ(platform::WideToUtf8(locator.GetInstallPath()), locatorCase.Expand(row.installPath));
    }
}

TEST(CDeviceInfoLocator, AnInstallFolderOfMoreThan129CharactersIsNotFound)
{
    for (std::size_t length : {129u, 130u}) {
        SCOPED_TRACE(length);
        LocatorCase locatorCase;
        const std::string root = locatorCase.Root();
        // An install folder of exactly `length` characters with a list in
        // it; the second key names another folder with a list.
        const std::string name(length - root.size() - 1, 'L');
        const std::string longFolder = root + "/" + name;
        ASSERT_EQ(longFolder.size(), length);
        locatorCase.Write(name + "/" + kFirst);
        locatorCase.Write(std::string("short/") + kFirst);
        locatorCase.Register(InstallPathValue(longFolder), InstallPathValue(root + "/short"));

        CDeviceInfoLocator locator;
        // At 129 characters the HKLM folder is used. At 130 it is passed over as if absent, and
        // the HKU key's "short" folder wins.
        const std::string expected = length == 129 ? longFolder : root + "/short";
        EXPECT_EQ(platform::WideToUtf8(locator.GetInstallPath()), expected);
        EXPECT_EQ(platform::WideToUtf8(locator.GetDeviceInfoPath()), expected + "/" + kFirst);
    }
}

TEST(CDeviceInfoLocator, WhatTheFirstKeyHoldsDecidesWhetherTheSecondIsAsked)
{
    struct Row {
        const char* what;
        std::string hklm;
        bool secondKeyUsed;
    } rows[] = {
        // Found, though empty: the search ends, and the list is looked for
        // in the program's folder.
        {"empty value ends the search", "\"InstallPath\"=\"\"\n", false},
        {"a number is no install folder", "\"InstallPath\"=dword:1\n", true},
        {"another value name", "\"Path\"=\"/elsewhere\"\n", true},
        {"the key alone", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LocatorCase locatorCase;
        locatorCase.Write(std::string("prog/") + kFirst);
        locatorCase.Write(std::string("b/") + kFirst);
        // A key line with no value still makes the key.
        locatorCase.Register(row.hklm.empty() ? "\n" : row.hklm, InstallPathValue(locatorCase.Root() + "/b"));

        // An explicit program folder is given, so the empty-value row has a list to fall back to.
        CDeviceInfoLocator locator(platform::Utf8ToWide(locatorCase.Root() + "/prog"));
        EXPECT_EQ(platform::WideToUtf8(locator.GetDeviceInfoPath()),
                  locatorCase.Root() + (row.secondKeyUsed ? "/b/" : "/prog/") + kFirst);
    }
}

TEST(CDeviceInfoLocator, KeepsThePathItFound)
{
    LocatorCase locatorCase;
    locatorCase.Write(std::string("a/") + kFirst);
    locatorCase.Register(InstallPathValue(locatorCase.Root() + "/a"), "");

    CDeviceInfoLocator locator;
    const std::wstring found = locator.GetDeviceInfoPath();
    ASSERT_FALSE(found.empty());
    // Once a path has been found it stays fixed: removing the file does not change it. A new
    // locator, asking afresh, finds nothing.
    fs::remove(locatorCase.Root() + "/a/" + kFirst);
    EXPECT_EQ(locator.GetDeviceInfoPath(), found);
    EXPECT_EQ(CDeviceInfoLocator().GetDeviceInfoPath(), L"");
}

std::string ReadFixture(const char* name)
{
    // Without the variable, the path is relative to the current directory. A missing or unreadable
    // fixture comes back as an empty string, which the caller's assertion reports.
    const char* data = std::getenv("TALLOW_TEST_DATA");
    std::ifstream in(fs::path(data ? data : "tests/data") / "devicelist" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The main dialog's order: locate, read, parse.
int LoadDeviceList(CPortInfoList& list)
{
    CDeviceInfoLocator locator;
    // Returns ParseDeviceList's count. A locator that finds nothing still passes its empty path to
    // the reader.
    return ParseDeviceList(ReadUtf8TextFile(locator.GetDeviceInfoPath()), list);
}

TEST(DeviceList, FromTheHostFolderToTheList)
{
    const std::string fixture = ReadFixture("DeviceInfo.xml");
    ASSERT_FALSE(fixture.empty()) << "set TALLOW_TEST_DATA to tests/data";
    testsupport::ScratchFolder scratch("devicelist");
    const std::string install = (scratch.Path() / "Corvex Print Server").string();
    // The install folder name has a space in it, and the list sits at the second place. This
    // covers the fallback place as well as a space in the path.
    scratch.Write("host/registry/10-tessaly.reg", Reg(std::string(kHklmKey) + InstallPathValue(install)));
    const fs::path file = scratch.Write(fs::path("Corvex Print Server") / kSecond, fixture);
    platform::RegistryLoad load = platform::LoadHostRegistry((scratch.Path() / "host").string());
    ASSERT_TRUE(load.diagnostics.empty());
    platform::machine::ScopedRegistry scoped(load.registry);

    CPortInfoList list;
    // The three entries come back in file order: two network ports and then one USB port, whose
    // address is zero.
    ASSERT_EQ(LoadDeviceList(list), 3);
    const CPortInfo* front = list.GetAt(0);
    EXPECT_EQ(front->m_nPortKind, PORT_KIND_NETWORK);
    EXPECT_EQ(front->m_strNickName, L"Front office");
    EXPECT_EQ(front->m_strModelName, L"Corvex KX-70");
    EXPECT_EQ(front->m_dwAddress, 0xC0A8000Au);
    const CPortInfo* lab = list.GetAt(1);
    EXPECT_EQ(lab->m_strNickName, L"Lab &amp; test");
    EXPECT_EQ(lab->m_dwAddress, 0xC0A800C8u);
    const CPortInfo* usb = list.GetAt(2);
    EXPECT_EQ(usb->m_nPortKind, PORT_KIND_USB);
    EXPECT_EQ(usb->m_strNickName, L"\u4E8B\u52D9\u6240");
    EXPECT_EQ(usb->m_strUsbPortName, L"USB001");
    EXPECT_EQ(usb->m_dwAddress, 0u);

    // While another program holds the file locked, there is no list.
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    CPortInfoList locked;
    EXPECT_EQ(LoadDeviceList(locked), 0);
    EXPECT_TRUE(locked.IsEmpty());
    ::close(holder);
}

TEST(DeviceList, NoHostNoList)
{
    // No keys at all, a current directory with no list, and the default program folder: nothing is
    // found, and the count is zero.
    const platform::Registry empty;
    platform::machine::ScopedRegistry scoped(empty);
    testsupport::ScratchFolder scratch("devicelist");
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.Path());
    CPortInfoList list;
    EXPECT_EQ(LoadDeviceList(list), 0);
    fs::current_path(previous);
}

} // namespace
