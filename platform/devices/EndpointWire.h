#pragma once
// The device endpoint protocol: how a device file of the host folder talks to
// the program that plays the device (printer-sim) over a Unix-domain stream
// socket. One connection is one open handle: it starts with Open and ends
// with Close or with the connection. A spooler port's handle carries raw
// print jobs: StartJob, the job's bytes as Write frames, EndJob. See
// docs/devices.md.
//
// Every frame is a 16-byte header and `length` bytes of payload; all numbers
// are little-endian. A request carries two arguments, a reply a status and a
// value. Replies never carry more than the request allowed: a peer that sends
// more is broken, and the reader treats it as a failed call, never as bytes
// to copy past the caller's buffer.

#include <cstddef>
#include <cstdint>

namespace platform::devices::wire {

// Operations, one per device-file call.
enum class Op : std::uint16_t {
    Open = 1,    // arg0 access mask, arg1 share mode; payload the device path (UTF-8)
    Write = 2,   // payload the bytes; reply value: bytes written (<= payload length)
    Read = 3,    // arg0 the most bytes wanted; reply payload: the bytes (<= arg0)
    IoControl = 4, // arg0 control code, arg1 output capacity; payload the input;
                   // reply payload: the output (<= arg1)
    Close = 5,   // no arguments; the reply ends the conversation
    StartJob = 6, // arg0 document name bytes, arg1 data type bytes; payload the
                  // document name then the data type (UTF-8, arg0 + arg1 bytes)
    EndJob = 7,   // no arguments; the reply says the device has taken the whole job
};
inline constexpr Op kLastOp = Op::EndJob;

struct FrameHeader {
    std::uint8_t length[4]; // payload bytes after the header
    std::uint8_t op[2];     // Op; a reply echoes its request's
    std::uint8_t reserved[2]; // zero
    std::uint8_t arg0[4];   // request: first argument; reply: status (0 success, else an errno value)
    std::uint8_t arg1[4];   // request: second argument; reply: value (Write: bytes written; else 0)
};
static_assert(sizeof(FrameHeader) == 16);
static_assert(offsetof(FrameHeader, length) == 0);
static_assert(offsetof(FrameHeader, op) == 4);
static_assert(offsetof(FrameHeader, reserved) == 6);
static_assert(offsetof(FrameHeader, arg0) == 8);
static_assert(offsetof(FrameHeader, arg1) == 12);

inline constexpr std::size_t kHeaderSize = sizeof(FrameHeader);

// No frame carries more payload than this; a header that announces more is
// malformed (the largest real frame is a 4096-byte write or the 1024-byte
// device ID, so the limit only bounds what a broken peer can make us hold).
inline constexpr std::uint32_t kMaxPayload = 1u << 20;

// A failed reply's status is an errno value from 1 to this (the largest the
// Linux kernel hands out); it carries no payload.
inline constexpr std::uint32_t kMaxStatus = 4095;

// A device path in an Open request is at most this many bytes.
inline constexpr std::uint32_t kMaxPathBytes = 4096;

// The document name of a StartJob is at most this many bytes, and its data
// type at most kMaxDataTypeBytes.
inline constexpr std::uint32_t kMaxDocumentNameBytes = 4096;
inline constexpr std::uint32_t kMaxDataTypeBytes = 64;
static_assert(kMaxDocumentNameBytes + kMaxDataTypeBytes <= kMaxPayload);

// Access mask and share mode bits, as the device files take them.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x00000001u;
inline constexpr std::uint32_t kFileShareWrite = 0x00000002u;

} // namespace platform::devices::wire
