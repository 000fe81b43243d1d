// The fleet's inventory file: what a line may hold, and how a wrong line is
// reported (file and line number, and no printer at all, so nothing runs).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/Inventory.h"
#include "ports/PortType.h"
#include "tests/support/ScratchFolder.h"

namespace {

// One printer as a row expects it: the address text as written, the port type's value, and the
// name, which is empty when the line gives none.
struct Expected {
    std::string address;
    int portType;
    std::string name;
};

TEST(Inventory, ReadsEachPrinterWithItsPortTypeAndName)
{
    struct Row {
        const char* name;
        std::string text;
        std::vector<Expected> printers;
    };
    const Row rows[] = {
        {"one address", "10.0.0.1\n", {{"10.0.0.1", PORT_TYPE_ETHERNET2, ""}}},
        {"no final line feed", "10.0.0.1", {{"10.0.0.1", PORT_TYPE_ETHERNET2, ""}}},
        {"port type in any case, and a name",
         "10.0.0.1 ethernet4 hall-3\n10.0.0.2\tEthernet1\n",
         {{"10.0.0.1", PORT_TYPE_ETHERNET4, "hall-3"}, {"10.0.0.2", PORT_TYPE_ETHERNET1, ""}}},
        {"comments, blank lines, blanks around and carriage returns",
         "# the second floor\n\n   \n  10.0.0.1   # by the stairs\r\n\t10.0.0.2 Ethernet3\r\n#10.0.0.3\n",
         {{"10.0.0.1", PORT_TYPE_ETHERNET2, ""}, {"10.0.0.2", PORT_TYPE_ETHERNET3, ""}}},
        // As a Windows editor saves UTF-8: the mark says nothing we do not assume.
        {"a UTF-8 byte-order mark at the start", "\xEF\xBB\xBF" "10.0.0.1 Ethernet1 B\xC3\xBCro\r\n",
         {{"10.0.0.1", PORT_TYPE_ETHERNET1, "B\xC3\xBCro"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The second argument is the file name that error messages begin with. The third is the
        // port type for lines that name none.
        const Inventory inventory = ParseInventory(row.text, "printers.txt", PORT_TYPE_ETHERNET2);
        // The message dereferences the error only when the assertion fails, which is exactly when
        // the error holds a value.
        ASSERT_FALSE(inventory.error) << *inventory.error;
        ASSERT_EQ(inventory.printers.size(), row.printers.size());
        for (std::size_t i = 0; i < row.printers.size(); ++i) {
            EXPECT_EQ(inventory.printers[i].address, row.printers[i].address);
            EXPECT_EQ(inventory.printers[i].portType, row.printers[i].portType);
            EXPECT_EQ(inventory.printers[i].name, row.printers[i].name);
        }
    }
    EXPECT_EQ(ParseInventory("192.168.0.20\n", "p", PORT_TYPE_ETHERNET1).printers.at(0).hostAddress, 0xC0A80014u)
        << "host byte order, as the single-printer option gives it";
}

TEST(Inventory, RefusesAWrongLineNamingFileAndLine)
{
    struct Row {
        const char* name;
        std::string text;
        // This varies per row because a DLL_USB default must be refused on a line that names no
        // port type, just as USB named on the line is.
        int defaultPortType;
        std::string error;
    };
    // Line numbers count every line from 1, blank and comment lines included. Errors about the
    // whole file carry none. An address needs four numbers, none with a leading zero, and may not
    // be 0.0.0.0. A repeated address is reported against the line where it first appeared. The
    // explicit lengths 8, 10 and 19 keep the embedded zero bytes inside the strings.
    const Row rows[] = {
        {"three numbers", "10.0.0.1\n# fine\n10.0.1\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:3: not a usable IPv4 address: 10.0.1"},
        {"a host name", "printer.local\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:1: not a usable IPv4 address: printer.local"},
        {"0.0.0.0", "0.0.0.0\n", PORT_TYPE_ETHERNET1, "inventory.txt:1: not a usable IPv4 address: 0.0.0.0"},
        {"unknown port type", "10.0.0.1 Ethernet5\n", PORT_TYPE_ETHERNET1, "inventory.txt:1: unknown port type Ethernet5"},
        {"a USB port type", "\n10.0.0.1 USB\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:2: the port type USB has no address; give the printer's network port type"},
        {"a USB default without a port type on the line", "10.0.0.1\n", PORT_TYPE_DLL_USB,
         "inventory.txt:1: the port type DLL_USB has no address; give the printer's network port type"},
        {"too many fields", "10.0.0.1 Ethernet1 hall 3\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:1: more than an address, a port type and a name: 10.0.0.1 Ethernet1 hall 3"},
        {"a leading zero", "10.0.0.1\n10.0.0.2\n010.0.0.1 Ethernet3\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:3: not a usable IPv4 address: 010.0.0.1"},
        {"one printer twice", "10.0.0.1\n10.0.0.2\n10.0.0.1 Ethernet3\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:3: the printer at 10.0.0.1 is on line 1 already"},
        {"nothing but comments", "# none yet\n\n", PORT_TYPE_ETHERNET1, "inventory.txt: no printers in it"},
        // Not text: said where and why, the bytes themselves never echoed.
        {"UTF-16, as Notepad's \"Unicode\"", std::string("\xFF\xFE" "1\0" "0\0" ".\0", 8), PORT_TYPE_ETHERNET1,
         "inventory.txt: UTF-16 text (it starts with the byte-order mark FF FE); save it as UTF-8"},
        {"a program", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), PORT_TYPE_ETHERNET1,
         "inventory.txt:1: not text: a control character (byte 0x7F) in column 1"},
        {"a zero byte", std::string("10.0.0.1\n10.0.0.2\0\n", 19), PORT_TYPE_ETHERNET1,
         "inventory.txt:2: not text: a control character (byte 0x00) in column 9"},
        {"an escape sequence in a name", "10.0.0.1 Ethernet1 \x1B]0;owned\x07\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:1: not text: a control character (byte 0x1B) in column 20"},
        {"Latin-1, not UTF-8", "10.0.0.1 Ethernet1 B\xFCro\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:1: not text: bytes that are not UTF-8"},
        {"a second file's mark, where it is invisible", "10.0.0.1\n\xEF\xBB\xBF" "10.0.0.2\n", PORT_TYPE_ETHERNET1,
         "inventory.txt:2: a byte-order mark (EF BB BF) in column 1; only the file may start with one"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Inventory inventory = ParseInventory(row.text, "inventory.txt", row.defaultPortType);
        ASSERT_TRUE(inventory.error);
        EXPECT_EQ(*inventory.error, row.error);
        EXPECT_TRUE(inventory.printers.empty()) << "nothing runs";
    }
}

// A file that cannot be read is refused with the reason, before any
// printer runs.
TEST(Inventory, RefusesAFileItCannotReadSayingWhy)
{
    // Each expected message begins with the full path that was given, and carries no line number.
    testsupport::ScratchFolder folder;
    const std::string base = folder.Path().string();
    folder.Write("printers/one.txt", "10.0.0.1\n");
    // A named pipe blocks a reader until a writer opens it. Its error names no failing call,
    // unlike ENOENT and EISDIR, which give the call and errno's name and text.
    ASSERT_EQ(::mkfifo((base + "/pipe").c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::string path;
        std::string error;
    };
    const Row rows[] = {
        {"missing", base + "/none.txt",
         base + "/none.txt: cannot be read: open: ENOENT (No such file or directory)"},
        {"a folder", base + "/printers", base + "/printers: cannot be read: open: EISDIR (Is a directory)"},
        {"a pipe, which would hold the run up",
         base + "/pipe", base + "/pipe: cannot be read: not a regular file (a device, a pipe or a socket)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Inventory inventory = ReadInventory(row.path, PORT_TYPE_ETHERNET1);
        ASSERT_TRUE(inventory.error);
        EXPECT_EQ(*inventory.error, row.error);
        EXPECT_TRUE(inventory.printers.empty());
    }
    // A regular file in the same folder reads, so the refusals above come from what each path is.
    const Inventory read = ReadInventory(base + "/printers/one.txt", PORT_TYPE_ETHERNET1);
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.printers.size(), 1u);
}

} // namespace
