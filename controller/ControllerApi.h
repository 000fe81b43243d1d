#pragma once
// The controller library's API object as its host sees it: one table of 152
// virtual operations, in slot order, and nothing else.
//
// This header is shared by the library and by the program that loads it. The
// host reaches the operations only through the object's table, by slot
// number, so the order of the declarations below IS the interface: moving,
// adding or removing one renumbers every slot after it.
// tests/controller/ControllerApiSlotsTest.cpp reads the slot numbers the host
// relies on from the ABI itself.
//
// The class has no data members (the table pointer is the object's first
// word) and no virtual destructor: a virtual destructor would take table
// slots of its own, and the host never deletes the library's object. The
// destructor is protected so that it cannot.
//
// Conventions, for every operation: failures are results, never exceptions.
// Getters of a 16-bit value (or one byte) return the value or -1; getters of
// a 32-bit value write it through the pointer and return true, leaving it
// untouched on failure; getters of bytes return how many were received, or
// -1; commands return whether the printer accepted and ran them. Texts are
// narrow (the ANSI code page). "Code" arguments are command codes. Text
// getters follow one copy rule: a null buffer asks for the room needed
// (length + 1), a buffer smaller than that gives -1, otherwise the text and
// its zero are copied and the result is length + 1.

#include "platform/core/WinTypes.h"

// The printer's information block (slot 11): 14 words, converted to the
// machine's byte order.
struct KX70InfoBlock {
    static constexpr int kWords = 14;
    DWORD words[kWords];

    DWORD Word(int index) const { return words[index]; }
    // The low (0) or high (1) 16 bits of a word.
    WORD Half(int index, int half) const { return static_cast<WORD>(words[index] >> (16 * half)); }
    // One bit of the sixth word, which carries the printer's flags.
    bool Flag(int bit) const { return ((words[5] >> bit) & 1u) != 0; }
};
static_assert(sizeof(KX70InfoBlock) == 56);

class CControllerApi {
public:
    // ---- 0-11: connection, identification, status ----
    virtual bool Open() = 0;                                 // 0: the first printer with the driver that answers
    virtual bool OpenSimulator() = 0;                        // 1
    virtual bool Connect(const char* printerName) = 0;       // 2: that spooler queue
    virtual bool Reconnect() = 0;                            // 3: the queue connected last
    virtual bool IsAlive() = 0;                              // 4
    virtual int CountPrinters() = 0;                         // 5: queues with the driver, or -1
    virtual const char* PrinterName(int index) = 0;          // 6: null outside the list
    virtual bool Close() = 0;                                // 7: always true
    virtual int GetText101(char* buffer, int size) = 0;      // 8: copy rule
    virtual int GetDeviceId(char* buffer, int size) = 0;     // 9: length; -1 (buffer untouched) when longer than size
    virtual DWORD GetStatus() = 0;                           // 10: status word; all ones when unreadable
    virtual const KX70InfoBlock* ReadInfoBlock() = 0;        // 11: null when the read fails

    // ---- 12-23 ----
    virtual int GetText2030(char* buffer, int size) = 0;     // 12: copy rule
    virtual bool SetText2031(const char* text) = 0;          // 13
    virtual int GetText2020(char* buffer, int size) = 0;     // 14: copy rule
    virtual bool SetText2021(const char* text) = 0;          // 15
    virtual int Read2000(BYTE* buffer, int size) = 0;        // 16: command, then bulk-in bytes
    virtual int Get2102() = 0;                               // 17
    virtual bool Command2103() = 0;                          // 18
    virtual int Read2100(BYTE* buffer, int size) = 0;        // 19: command, then a control read
    virtual int Get2104() = 0;                               // 20
    virtual int Reserved21() = 0;                            // 21: always -1
    virtual bool Get301(DWORD* value) = 0;                   // 22
    virtual bool Get302(DWORD* value) = 0;                   // 23

    // ---- 24-44 ----
    virtual bool RequestMode(int timeoutMs, BYTE mode) = 0;  // 24
    virtual bool LeaveMode() = 0;                            // 25
    virtual bool Switch3F0(bool on) = 0;                     // 26
    virtual bool Command3F2() = 0;                           // 27
    virtual bool Command3F3() = 0;                           // 28
    virtual bool Command4F6(const BYTE* data, int size) = 0; // 29: 12 bytes
    virtual bool Set1109(BYTE value) = 0;                    // 30
    virtual int Get2001(BYTE* buffer, int size) = 0;         // 31
    virtual int Get1100(BYTE* buffer, int size) = 0;         // 32
    virtual bool Set1101(BYTE value) = 0;                    // 33
    virtual bool Set1101Again(BYTE value) = 0;               // 34
    virtual bool Reserved35() = 0;                           // 35: always false
    virtual bool Set1102(int tenths) = 0;                    // 36: sent divided by 10
    virtual bool Set1102Again(int tenths) = 0;               // 37
    virtual bool Set310(DWORD value) = 0;                    // 38
    virtual bool Get30F(DWORD* value) = 0;                   // 39
    virtual bool Command6FC3() = 0;                          // 40
    virtual bool Command2605() = 0;                          // 41
    virtual bool Set619D(WORD value) = 0;                    // 42
    virtual int Get2002(BYTE* buffer, int size) = 0;         // 43
    virtual bool Set2600(BYTE value) = 0;                    // 44

    // ---- 45-57 ----
    virtual int ExportSettings(BYTE* buffer, int size) = 0;       // 45: copy rule, our settings file
    virtual bool ImportSettings(const BYTE* data, int size) = 0;  // 46
    virtual bool Command2203() = 0;                               // 47
    virtual bool Command61B1() = 0;                               // 48
    virtual bool Command61B2() = 0;                               // 49
    virtual bool Command61B6() = 0;                               // 50
    virtual bool Command61B7() = 0;                               // 51
    virtual bool Command61B8() = 0;                               // 52
    virtual int Get1000(BYTE* buffer, int size) = 0;              // 53
    virtual bool Set1001(BYTE value) = 0;                         // 54
    virtual int GetDeviceIdAgain(char* buffer, int size) = 0;     // 55: as slot 9
    virtual int GetEventCount() = 0;                              // 56
    virtual int ReadEvents(int first, DWORD* entries, int count) = 0; // 57: at most 1000 a call

    // ---- 58-62: labelled status records ----
    virtual int GetRecordA(BYTE* buffer, int size) = 0; // 58: 168 bytes
    virtual int GetRecordB(BYTE* buffer, int size) = 0; // 59: 549 bytes
    virtual int GetRecordC(BYTE* buffer, int size) = 0; // 60: 29 bytes
    virtual int GetRecordD(BYTE* buffer, int size) = 0; // 61: 57 bytes
    virtual int GetRecordE(BYTE* buffer, int size) = 0; // 62: 88 bytes

    // ---- 63-81 ----
    virtual int GetReplotCount() = 0;                        // 63: 1 when the printer does not answer
    virtual bool Set6FF6(WORD value) = 0;                    // 64
    virtual int GetValue16(WORD code) = 0;                   // 65
    virtual bool SetValue16(WORD code, WORD value) = 0;      // 66
    virtual bool Get5F5(DWORD* value) = 0;                   // 67
    virtual bool Set5F6(DWORD value) = 0;                    // 68
    virtual int Get6FFC() = 0;                               // 69
    virtual bool Set6FFB(WORD value) = 0;                    // 70
    virtual bool Set6FF8(BYTE value) = 0;                    // 71
    virtual bool Set6FF8Again(BYTE value) = 0;               // 72
    virtual bool Set6FFA(WORD value) = 0;                    // 73
    virtual bool Command6FF9() = 0;                          // 74
    virtual bool Set2609(BYTE value) = 0;                    // 75
    virtual bool Get2082(DWORD* value) = 0;                  // 76
    virtual bool Set2083(DWORD value) = 0;                   // 77
    virtual bool Command6D43() = 0;                          // 78
    virtual bool Command6D42() = 0;                          // 79
    virtual int GetInkMode() = 0;                            // 80: -1 when the printer does not answer
    virtual bool SetInkMode(WORD mode) = 0;                  // 81

    // ---- 82-102 ----
    virtual bool GetSheetSize(int* size) = 0;                // 82: two ints
    virtual bool Get6002(DWORD* value) = 0;                  // 83
    virtual bool Set6003(DWORD value) = 0;                   // 84
    virtual bool Get5F3(DWORD* value) = 0;                   // 85
    virtual bool Set5F4(DWORD value) = 0;                    // 86
    virtual bool Set619C(BYTE value) = 0;                    // 87
    virtual bool Set619CAgain(BYTE value) = 0;               // 88
    virtual bool Set6004(DWORD value) = 0;                   // 89
    virtual int Get60C5(BYTE* buffer, int size) = 0;         // 90
    virtual bool Set60D5(const BYTE* data, int size) = 0;    // 91
    virtual bool Set2608(WORD first, WORD second) = 0;       // 92
    virtual bool Command619A() = 0;                          // 93
    virtual int Get6FF5(BYTE* buffer, int size) = 0;         // 94
    virtual bool Set619E(BYTE value) = 0;                    // 95
    virtual int GetBytes(WORD code, BYTE* buffer, int size) = 0;      // 96
    virtual bool Set6FCC(WORD value) = 0;                    // 97
    virtual bool Set6199(BYTE value) = 0;                    // 98
    virtual int GetBytesAgain(WORD code, BYTE* buffer, int size) = 0; // 99
    virtual bool Set6FC1(WORD value) = 0;                    // 100
    virtual bool Set6FC1Again(WORD value) = 0;               // 101
    virtual int Get6FC2() = 0;                               // 102

    // ---- 103-121 ----
    virtual bool Command6FC8() = 0;                          // 103
    virtual bool Command6FC7() = 0;                          // 104
    virtual bool Command6FBF() = 0;                          // 105
    virtual bool Command6FBE() = 0;                          // 106
    virtual bool Command6FBD() = 0;                          // 107
    virtual bool Command6FBC() = 0;                          // 108
    virtual bool Command6FBB() = 0;                          // 109
    virtual bool Command6FC6() = 0;                          // 110
    virtual bool Set6FC9(BYTE value) = 0;                    // 111
    virtual bool Set6FCA(BYTE value) = 0;                    // 112
    virtual bool Set6FBA(DWORD value) = 0;                   // 113
    virtual bool Get6000(DWORD* value) = 0;                  // 114
    virtual bool Set6001(DWORD value) = 0;                   // 115
    virtual bool Get2080(DWORD* value) = 0;                  // 116
    virtual bool Set2081(DWORD value) = 0;                   // 117
    virtual int GetText6005(char* buffer, int size) = 0;     // 118: copy rule
    virtual bool SetText6015(const char* text) = 0;          // 119: exactly 24 characters
    virtual int Get6025(BYTE* buffer, int size) = 0;         // 120: two bytes
    virtual bool Set6075(const BYTE* data, int size) = 0;    // 121: at most 255 bytes

    // ---- 122-151 ----
    virtual bool Command6FE6() = 0;                          // 122
    virtual int Read6FE4(BYTE* buffer, int size) = 0;        // 123: copy rule over a bulk-in block
    virtual bool Command6FE7() = 0;                          // 124
    virtual int Get6FC0(BYTE* buffer, int size) = 0;         // 125
    virtual bool Command6FEB() = 0;                          // 126
    virtual int Get6FEA(BYTE* buffer, int size) = 0;         // 127
    virtual bool Command6FE9() = 0;                          // 128
    virtual int Get6FE8(BYTE* buffer, int size) = 0;         // 129
    virtual bool Set619F(DWORD value) = 0;                   // 130
    virtual bool Command61A0() = 0;                          // 131
    virtual bool Set6FCB(BYTE value) = 0;                    // 132
    virtual bool Set6FEF(BYTE value) = 0;                    // 133
    virtual int Get6D94() = 0;                               // 134
    virtual int GetValue16Again(WORD code) = 0;              // 135
    virtual int Get6FE1(BYTE* buffer, int size) = 0;         // 136
    virtual int Get6FE0(BYTE* buffer, int size) = 0;         // 137
    virtual int Get6FDF(BYTE* buffer, int size) = 0;         // 138
    virtual int Get6FDE(BYTE* buffer, int size) = 0;         // 139
    virtual int GetBytesThird(WORD code, BYTE* buffer, int size) = 0; // 140
    virtual bool RunCommand(WORD code) = 0;                  // 141
    virtual bool Command6DEB() = 0;                          // 142
    virtual bool Command6DEA() = 0;                          // 143
    virtual bool RunCommand144(WORD code) = 0;               // 144
    virtual bool RunCommand145(WORD code) = 0;               // 145
    virtual bool RunCommand146(WORD code) = 0;               // 146
    virtual bool Command6D48() = 0;                          // 147
    virtual bool Command6D47() = 0;                          // 148
    virtual bool Command6D46() = 0;                          // 149
    virtual bool RunCommand150(WORD code) = 0;               // 150
    virtual bool RunCommand151(WORD code) = 0;               // 151

protected:
    CControllerApi() = default;
    ~CControllerApi() = default;
    CControllerApi(const CControllerApi&) = delete;
    CControllerApi& operator=(const CControllerApi&) = delete;
};

// The number of operations in the table.
inline constexpr int kControllerApiSlots = 152;

// The interface version the library reports and its host requires: these
// four characters and the terminating zero, compared as five bytes.
inline constexpr char kControllerApiVersion[] = "V110";
