/*
 * Declares the command shapes, the per-slot row record and the one slot list. It expands that list
 * into kSlotTable, a constexpr array of 152 rows, and checks at compile time that row i carries
 * slot number i. The list is an X-macro: the two row makers defined below turn each T and each H
 * entry into a SlotRow initialiser. T entries keep their shape, code, size and settle flag. H
 * entries become Shape::Own rows with size 0 and settle false, whatever body they have. The row
 * makers exist only between their definitions and the #undef lines, so the list can be expanded
 * again elsewhere with other makers.
 */
#pragma once
// The one table behind the API object's 152 operations (controller/
// ControllerApi.h): for each slot its signature, and for the many getters
// and commands that only differ in their command code, the shape of the
// exchange, the code, the value size and whether a settling wait follows.
//
// KX70_CONTROLLER_SLOTS(T, H) lists every slot in order:
//   T(slot, result, name, (parameters), (, arguments), shape, code, size, settle)
//     an operation made by its shape's function from this row;
//   H(slot, result, name, (parameters), code)
//     an operation with a body of its own (code: the command it sends, for
//     the reader; 0 when none).
// The library declares and defines its operations from this list and builds
// kSlotTable from it; tests call the T rows by slot number.
//
// `size` is the value size in bytes where the shape takes one; for byte
// getters the most bytes taken (0: as many as the printer has waiting); for
// byte commands the exact count (0: any); for counted data and texts the
// most (or exact) characters after the length byte.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/core/WinTypes.h"

// A forward declaration is enough here because the list only names this type as the pointer result
// of ReadInfoBlock (slot 11); its layout is never used in this header.
struct KX70InfoBlock;

namespace controller {

// Each shape fixes a function signature and an exchange pattern, and a T row picks one by name
// through Shape::kind in the row maker. The underlying type is one byte, so a SlotRow stays small,
// and any shape named in a row must exist here or the expansion fails to compile.
enum class Shape : std::uint8_t {
    // The only shape H rows receive; no T row in the list names it.
    Own,                  // a body of its own
    Command,              // bool(): the command without parameters
    // Worked example: slot 26 is Switch3F0 with code 0x3F0, so true sends 0x3F0 and false sends
    // the next code, 0x3F1. A row of this shape therefore uses up two consecutive codes.
    CommandSwitch,        // bool(bool): the code when true, the next code when false
    CommandByte,          // bool(BYTE)
    // Worked numbers from the rule: an argument of 2500 gives the byte 250, and 2501 or more gives
    // 255. Slots 36 and 37 use this shape with size 1.
    CommandTenths,        // bool(int): one byte, the argument divided by 10 (above 2500: 255)
    Command16,            // bool(WORD)
    Command16Pair,        // bool(WORD, WORD)
    Command32,            // bool(DWORD)
    // Here size is the exact byte count, or 0 for any count. Slot 29 demands exactly 12 bytes,
    // while slot 91 (size 0) takes any length.
    CommandBytes,         // bool(const BYTE*, int)
    // Slot 121 uses size 255, the largest count a single length byte can state.
    CommandCounted,       // bool(const BYTE*, int): a length byte, then the data
    CommandText,          // bool(const char*): the characters
    // Slot 119 carries size 24, so the frame is the length byte followed by exactly 24 characters.
    CommandCountedText,   // bool(const char*): a length byte, then exactly `size` characters
    // The ByCode shapes take the command code from the caller. Their rows carry code 0 (slots 65,
    // 66, 96, 99, 135, 140, 141, 144 to 146, 150, 151), and that 0 is not sent.
    CommandByCode,        // bool(WORD code)
    Command16ByCode,      // bool(WORD code, WORD)
    // The result is an int so that -1 cannot collide with any 16-bit value from 0 to 65535. Every
    // Get16 row in the list has size 2.
    Get16,                // int(): the 16-bit value, or -1
    Get16ByCode,          // int(WORD code)
    // A 32-bit value can fill the whole int range, so it goes out through the pointer and success
    // is reported in the bool. Every Get32 row has size 4.
    Get32,                // bool(DWORD*)
    // Size is the most bytes taken, with 0 meaning all that are waiting. Most GetBytes rows use 0;
    // slot 120 (Get6025) caps the read at 2.
    GetBytes,             // int(BYTE*, int): bytes received, or -1
    GetBytesByCode,       // int(WORD code, BYTE*, int)
    // GetText rows (slots 12 and 14) carry size 0, while the counted variant in slot 118 carries
    // 24. In that variant the size bounds the characters after the length byte.
    GetText,              // int(char*, int): the copy rule
    GetCountedText,       // int(char*, int): the copy rule over a length byte and the characters
    // This shape and the next one send their command the same way. They differ only in where the
    // reply is read from: the bulk-in side here (slot 16), a control read in the next one (slot
    // 19).
    CommandThenBulkIn,    // int(BYTE*, int): the command, then what the bulk-in side has
    CommandThenControlIn, // int(BYTE*, int): the command, then a control read of the reply
};

// One row per slot, describing a T operation's exchange. For Own rows only slot and code carry
// information, and code is there for the reader.
struct SlotRow {
    // This must equal the row's index in kSlotTable; SlotsInOrder enforces it, and tests reach T
    // rows by this number.
    int slot;
    Shape shape;
    // The command code as a WORD. It is 0 for every ByCode row and for H rows that send no
    // command.
    WORD code;
    // Read per shape as the list's header describes. A 0 in a GetBytes or CommandBytes row is a
    // real setting (no limit, or any count), not a missing value.
    int size;
    // True when a settling wait follows the exchange. H rows get false from their row maker
    // regardless of what their own bodies do.
    bool settle;
};

// clang-format off
#define KX70_CONTROLLER_SLOTS(T, H) \
    H(0,   bool,  Open,            (),                            0) \
    H(1,   bool,  OpenSimulator,   (),                            0) \
    H(2,   bool,  Connect,         (const char* printerName),     0) \
    H(3,   bool,  Reconnect,       (),                            0) \
    H(4,   bool,  IsAlive,         (),                            0) \
    H(5,   int,   CountPrinters,   (),                            0) \
    H(6,   const char*, PrinterName, (int index),                 0) \
    H(7,   bool,  Close,           (),                            0) \
    H(8,   int,   GetText101,      (char* buffer, int size),      0x101) \
    H(9,   int,   GetDeviceId,     (char* buffer, int size),      0) \
    H(10,  DWORD, GetStatus,       (),                            0) \
    H(11,  const KX70InfoBlock*, ReadInfoBlock, (),               0) \
    T(12,  int,   GetText2030,     (char* buffer, int size),  (, buffer, size), GetText,        0x2030, 0,  false) \
    T(13,  bool,  SetText2031,     (const char* text),        (, text),         CommandText,    0x2031, 0,  true)  \
    T(14,  int,   GetText2020,     (char* buffer, int size),  (, buffer, size), GetText,        0x2020, 0,  false) \
    T(15,  bool,  SetText2021,     (const char* text),        (, text),         CommandText,    0x2021, 0,  true)  \
    T(16,  int,   Read2000,        (BYTE* buffer, int size),  (, buffer, size), CommandThenBulkIn, 0x2000, 0, false) \
    T(17,  int,   Get2102,         (),                        (),               Get16,          0x2102, 2,  false) \
    T(18,  bool,  Command2103,     (),                        (),               Command,        0x2103, 0,  false) \
    T(19,  int,   Read2100,        (BYTE* buffer, int size),  (, buffer, size), CommandThenControlIn, 0x2100, 0, false) \
    T(20,  int,   Get2104,         (),                        (),               Get16,          0x2104, 2,  false) \
    H(21,  int,   Reserved21,      (),                            0) \
    T(22,  bool,  Get301,          (DWORD* value),            (, value),        Get32,          0x301,  4,  false) \
    T(23,  bool,  Get302,          (DWORD* value),            (, value),        Get32,          0x302,  4,  false) \
    H(24,  bool,  RequestMode,     (int timeoutMs, BYTE mode),    0x2602) \
    H(25,  bool,  LeaveMode,       (),                            0x2604) \
    T(26,  bool,  Switch3F0,       (bool on),                 (, on),           CommandSwitch,  0x3F0,  0,  false) \
    T(27,  bool,  Command3F2,      (),                        (),               Command,        0x3F2,  0,  false) \
    T(28,  bool,  Command3F3,      (),                        (),               Command,        0x3F3,  0,  false) \
    T(29,  bool,  Command4F6,      (const BYTE* data, int size), (, data, size), CommandBytes,  0x4F6,  12, false) \
    T(30,  bool,  Set1109,         (BYTE value),              (, value),        CommandByte,    0x1109, 1,  true)  \
    T(31,  int,   Get2001,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x2001, 0,  false) \
    T(32,  int,   Get1100,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x1100, 0,  false) \
    T(33,  bool,  Set1101,         (BYTE value),              (, value),        CommandByte,    0x1101, 1,  true)  \
    T(34,  bool,  Set1101Again,    (BYTE value),              (, value),        CommandByte,    0x1101, 1,  true)  \
    H(35,  bool,  Reserved35,      (),                            0) \
    T(36,  bool,  Set1102,         (int tenths),              (, tenths),       CommandTenths,  0x1102, 1,  false) \
    T(37,  bool,  Set1102Again,    (int tenths),              (, tenths),       CommandTenths,  0x1102, 1,  false) \
    T(38,  bool,  Set310,          (DWORD value),             (, value),        Command32,      0x310,  4,  true)  \
    T(39,  bool,  Get30F,          (DWORD* value),            (, value),        Get32,          0x30F,  4,  false) \
    T(40,  bool,  Command6FC3,     (),                        (),               Command,        0x6FC3, 0,  true)  \
    T(41,  bool,  Command2605,     (),                        (),               Command,        0x2605, 0,  false) \
    T(42,  bool,  Set619D,         (WORD value),              (, value),        Command16,      0x619D, 2,  false) \
    T(43,  int,   Get2002,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x2002, 0,  false) \
    T(44,  bool,  Set2600,         (BYTE value),              (, value),        CommandByte,    0x2600, 1,  false) \
    H(45,  int,   ExportSettings,  (BYTE* buffer, int size),      0x2201) \
    H(46,  bool,  ImportSettings,  (const BYTE* data, int size),  0x2202) \
    T(47,  bool,  Command2203,     (),                        (),               Command,        0x2203, 0,  true)  \
    T(48,  bool,  Command61B1,     (),                        (),               Command,        0x61B1, 0,  true)  \
    T(49,  bool,  Command61B2,     (),                        (),               Command,        0x61B2, 0,  true)  \
    T(50,  bool,  Command61B6,     (),                        (),               Command,        0x61B6, 0,  true)  \
    T(51,  bool,  Command61B7,     (),                        (),               Command,        0x61B7, 0,  true)  \
    T(52,  bool,  Command61B8,     (),                        (),               Command,        0x61B8, 0,  true)  \
    T(53,  int,   Get1000,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x1000, 0,  false) \
    T(54,  bool,  Set1001,         (BYTE value),              (, value),        CommandByte,    0x1001, 1,  true)  \
    H(55,  int,   GetDeviceIdAgain, (char* buffer, int size),     0) \
    T(56,  int,   GetEventCount,   (),                        (),               Get16,          0x6FF3, 2,  false) \
    H(57,  int,   ReadEvents,      (int first, DWORD* entries, int count), 0x6FB9) \
    H(58,  int,   GetRecordA,      (BYTE* buffer, int size),      0x313) \
    H(59,  int,   GetRecordB,      (BYTE* buffer, int size),      0x313) \
    H(60,  int,   GetRecordC,      (BYTE* buffer, int size),      0x313) \
    H(61,  int,   GetRecordD,      (BYTE* buffer, int size),      0x313) \
    H(62,  int,   GetRecordE,      (BYTE* buffer, int size),      0x313) \
    H(63,  int,   GetReplotCount,  (),                            0x6FF7) \
    T(64,  bool,  Set6FF6,         (WORD value),              (, value),        Command16,      0x6FF6, 2,  true)  \
    T(65,  int,   GetValue16,      (WORD code),               (, code),         Get16ByCode,    0,      2,  false) \
    T(66,  bool,  SetValue16,      (WORD code, WORD value),   (, code, value),  Command16ByCode, 0,     2,  false) \
    T(67,  bool,  Get5F5,          (DWORD* value),            (, value),        Get32,          0x5F5,  4,  false) \
    T(68,  bool,  Set5F6,          (DWORD value),             (, value),        Command32,      0x5F6,  4,  true)  \
    T(69,  int,   Get6FFC,         (),                        (),               Get16,          0x6FFC, 2,  false) \
    T(70,  bool,  Set6FFB,         (WORD value),              (, value),        Command16,      0x6FFB, 2,  true)  \
    T(71,  bool,  Set6FF8,         (BYTE value),              (, value),        CommandByte,    0x6FF8, 1,  true)  \
    T(72,  bool,  Set6FF8Again,    (BYTE value),              (, value),        CommandByte,    0x6FF8, 1,  true)  \
    T(73,  bool,  Set6FFA,         (WORD value),              (, value),        Command16,      0x6FFA, 2,  true)  \
    T(74,  bool,  Command6FF9,     (),                        (),               Command,        0x6FF9, 0,  true)  \
    T(75,  bool,  Set2609,         (BYTE value),              (, value),        CommandByte,    0x2609, 1,  false) \
    T(76,  bool,  Get2082,         (DWORD* value),            (, value),        Get32,          0x2082, 4,  false) \
    T(77,  bool,  Set2083,         (DWORD value),             (, value),        Command32,      0x2083, 4,  true)  \
    T(78,  bool,  Command6D43,     (),                        (),               Command,        0x6D43, 0,  true)  \
    T(79,  bool,  Command6D42,     (),                        (),               Command,        0x6D42, 0,  true)  \
    T(80,  int,   GetInkMode,      (),                        (),               Get16,          0x6187, 2,  false) \
    T(81,  bool,  SetInkMode,      (WORD mode),               (, mode),         Command16,      0x6188, 2,  true)  \
    H(82,  bool,  GetSheetSize,    (int* size),                   0x302) \
    T(83,  bool,  Get6002,         (DWORD* value),            (, value),        Get32,          0x6002, 4,  false) \
    T(84,  bool,  Set6003,         (DWORD value),             (, value),        Command32,      0x6003, 4,  true)  \
    T(85,  bool,  Get5F3,          (DWORD* value),            (, value),        Get32,          0x5F3,  4,  false) \
    T(86,  bool,  Set5F4,          (DWORD value),             (, value),        Command32,      0x5F4,  4,  true)  \
    T(87,  bool,  Set619C,         (BYTE value),              (, value),        CommandByte,    0x619C, 1,  true)  \
    T(88,  bool,  Set619CAgain,    (BYTE value),              (, value),        CommandByte,    0x619C, 1,  true)  \
    T(89,  bool,  Set6004,         (DWORD value),             (, value),        Command32,      0x6004, 4,  false) \
    T(90,  int,   Get60C5,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x60C5, 0,  false) \
    T(91,  bool,  Set60D5,         (const BYTE* data, int size), (, data, size), CommandBytes,  0x60D5, 0,  true)  \
    T(92,  bool,  Set2608,         (WORD first, WORD second), (, first, second), Command16Pair, 0x2608, 2,  true)  \
    T(93,  bool,  Command619A,     (),                        (),               Command,        0x619A, 0,  true)  \
    T(94,  int,   Get6FF5,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FF5, 0,  false) \
    T(95,  bool,  Set619E,         (BYTE value),              (, value),        CommandByte,    0x619E, 1,  true)  \
    T(96,  int,   GetBytes,        (WORD code, BYTE* buffer, int size), (, code, buffer, size), GetBytesByCode, 0, 0, false) \
    T(97,  bool,  Set6FCC,         (WORD value),              (, value),        Command16,      0x6FCC, 2,  false) \
    T(98,  bool,  Set6199,         (BYTE value),              (, value),        CommandByte,    0x6199, 1,  true)  \
    T(99,  int,   GetBytesAgain,   (WORD code, BYTE* buffer, int size), (, code, buffer, size), GetBytesByCode, 0, 0, false) \
    T(100, bool,  Set6FC1,         (WORD value),              (, value),        Command16,      0x6FC1, 2,  true)  \
    T(101, bool,  Set6FC1Again,    (WORD value),              (, value),        Command16,      0x6FC1, 2,  true)  \
    T(102, int,   Get6FC2,         (),                        (),               Get16,          0x6FC2, 2,  false) \
    T(103, bool,  Command6FC8,     (),                        (),               Command,        0x6FC8, 0,  true)  \
    T(104, bool,  Command6FC7,     (),                        (),               Command,        0x6FC7, 0,  true)  \
    T(105, bool,  Command6FBF,     (),                        (),               Command,        0x6FBF, 0,  true)  \
    T(106, bool,  Command6FBE,     (),                        (),               Command,        0x6FBE, 0,  true)  \
    T(107, bool,  Command6FBD,     (),                        (),               Command,        0x6FBD, 0,  true)  \
    T(108, bool,  Command6FBC,     (),                        (),               Command,        0x6FBC, 0,  true)  \
    T(109, bool,  Command6FBB,     (),                        (),               Command,        0x6FBB, 0,  true)  \
    T(110, bool,  Command6FC6,     (),                        (),               Command,        0x6FC6, 0,  true)  \
    T(111, bool,  Set6FC9,         (BYTE value),              (, value),        CommandByte,    0x6FC9, 1,  true)  \
    T(112, bool,  Set6FCA,         (BYTE value),              (, value),        CommandByte,    0x6FCA, 1,  true)  \
    T(113, bool,  Set6FBA,         (DWORD value),             (, value),        Command32,      0x6FBA, 4,  true)  \
    T(114, bool,  Get6000,         (DWORD* value),            (, value),        Get32,          0x6000, 4,  false) \
    T(115, bool,  Set6001,         (DWORD value),             (, value),        Command32,      0x6001, 4,  true)  \
    T(116, bool,  Get2080,         (DWORD* value),            (, value),        Get32,          0x2080, 4,  false) \
    T(117, bool,  Set2081,         (DWORD value),             (, value),        Command32,      0x2081, 4,  true)  \
    T(118, int,   GetText6005,     (char* buffer, int size),  (, buffer, size), GetCountedText, 0x6005, 24, false) \
    T(119, bool,  SetText6015,     (const char* text),        (, text),         CommandCountedText, 0x6015, 24, true) \
    T(120, int,   Get6025,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6025, 2,  false) \
    T(121, bool,  Set6075,         (const BYTE* data, int size), (, data, size), CommandCounted, 0x6075, 255, true) \
    T(122, bool,  Command6FE6,     (),                        (),               Command,        0x6FE6, 0,  false) \
    H(123, int,   Read6FE4,        (BYTE* buffer, int size),      0x6FE4) \
    T(124, bool,  Command6FE7,     (),                        (),               Command,        0x6FE7, 0,  false) \
    T(125, int,   Get6FC0,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FC0, 0,  false) \
    T(126, bool,  Command6FEB,     (),                        (),               Command,        0x6FEB, 0,  false) \
    T(127, int,   Get6FEA,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FEA, 0,  false) \
    T(128, bool,  Command6FE9,     (),                        (),               Command,        0x6FE9, 0,  false) \
    T(129, int,   Get6FE8,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FE8, 0,  false) \
    T(130, bool,  Set619F,         (DWORD value),             (, value),        Command32,      0x619F, 4,  false) \
    T(131, bool,  Command61A0,     (),                        (),               Command,        0x61A0, 0,  true)  \
    T(132, bool,  Set6FCB,         (BYTE value),              (, value),        CommandByte,    0x6FCB, 1,  true)  \
    T(133, bool,  Set6FEF,         (BYTE value),              (, value),        CommandByte,    0x6FEF, 1,  true)  \
    T(134, int,   Get6D94,         (),                        (),               Get16,          0x6D94, 2,  false) \
    T(135, int,   GetValue16Again, (WORD code),               (, code),         Get16ByCode,    0,      2,  false) \
    T(136, int,   Get6FE1,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FE1, 0,  false) \
    T(137, int,   Get6FE0,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FE0, 0,  false) \
    T(138, int,   Get6FDF,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FDF, 0,  false) \
    T(139, int,   Get6FDE,         (BYTE* buffer, int size),  (, buffer, size), GetBytes,       0x6FDE, 0,  false) \
    T(140, int,   GetBytesThird,   (WORD code, BYTE* buffer, int size), (, code, buffer, size), GetBytesByCode, 0, 0, false) \
    T(141, bool,  RunCommand,      (WORD code),               (, code),         CommandByCode,  0,      0,  true)  \
    T(142, bool,  Command6DEB,     (),                        (),               Command,        0x6DEB, 0,  true)  \
    T(143, bool,  Command6DEA,     (),                        (),               Command,        0x6DEA, 0,  true)  \
    T(144, bool,  RunCommand144,   (WORD code),               (, code),         CommandByCode,  0,      0,  true)  \
    T(145, bool,  RunCommand145,   (WORD code),               (, code),         CommandByCode,  0,      0,  true)  \
    T(146, bool,  RunCommand146,   (WORD code),               (, code),         CommandByCode,  0,      0,  true)  \
    T(147, bool,  Command6D48,     (),                        (),               Command,        0x6D48, 0,  true)  \
    T(148, bool,  Command6D47,     (),                        (),               Command,        0x6D47, 0,  true)  \
    T(149, bool,  Command6D46,     (),                        (),               Command,        0x6D46, 0,  true)  \
    T(150, bool,  RunCommand150,   (WORD code),               (, code),         CommandByCode,  0,      0,  true)  \
    T(151, bool,  RunCommand151,   (WORD code),               (, code),         CommandByCode,  0,      0,  true)
// clang-format on

#define KX70_SLOT_ROW_T(slot, result, name, params, args, kind, code, size, settle) \
    SlotRow{slot, Shape::kind, code, size, settle},
// Both row makers drop result, name, parameters and arguments, and keep only what SlotRow holds.
// Each one ends with a comma, so the expanded list is a comma-separated initialiser; the trailing
// comma after the last row is allowed inside braces.
#define KX70_SLOT_ROW_H(slot, result, name, params, code) SlotRow{slot, Shape::Own, code, 0, false},

// The outer braces initialise the std::array aggregate and the inner ones its built-in array
// member. With 153 rows the build fails on too many initialisers. With 151 rows the last element
// would be value-initialised to slot 0, which SlotsInOrder rejects because index 151 would not
// hold 151. Being inline constexpr, it is one object shared by every translation unit that
// includes the header.
inline constexpr std::array<SlotRow, 152> kSlotTable{{KX70_CONTROLLER_SLOTS(KX70_SLOT_ROW_T, KX70_SLOT_ROW_H)}};

#undef KX70_SLOT_ROW_T
#undef KX70_SLOT_ROW_H

// Every slot once, in order: the list is the table.
constexpr bool SlotsInOrder()
{
    // Runs entirely at compile time through the static_assert below, visiting every one of the 152
    // rows.
    for (std::size_t i = 0; i < kSlotTable.size(); ++i) {
        // Example: if the slot 34 row were deleted and one added at the end, row 34 would hold 35
        // and the check fails. A repeated number such as two rows marked 88 fails the same way, at
        // the second of them.
        if (kSlotTable[i].slot != static_cast<int>(i))
            return false;
    }
    // Reached only when each index i from 0 to 151 holds slot i, which means every slot number
    // appears exactly once and in order.
    return true;
}
// A mismatch stops the build instead of leaving slot numbers that disagree with table positions,
// which calls by slot number would otherwise hit at run time.
static_assert(SlotsInOrder());

} // namespace controller
