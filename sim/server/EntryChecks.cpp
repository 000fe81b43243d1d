/*
 * Checks an update-mode entry made of an access-code message, the pipe-monitor text and a boot
 * packet. The entry arrives either as three job files or as one byte stream, and the boot frame is
 * checked on its own. Each check returns an empty EntryCheck when all is right; otherwise it
 * returns a reason naming the first wrong piece. AccessCodeSequence builds the correct bytes, and
 * the stream check compares against them so that it can tell a wrong piece from one that was cut
 * short.
 */
#include "sim/server/EntryChecks.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "accesscodes/AccessCodes.h"
#include "sim/server/Hex.h"
#include "sim/server/InstallerWire.h"

namespace sim::server {
namespace {

constexpr std::size_t kEntryFiles = 3;
constexpr std::string_view kAccessCodePrefix = "OPEN CODE=";
// Check byte B makes all bytes of a boot frame sum to this, modulo 256.
constexpr std::uint8_t kBootFrameSum = 0xFF;

// Views the text's bytes in place.
std::span<const std::uint8_t> AsBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Requires the same length and the same bytes.
bool Equal(std::span<const std::uint8_t> bytes, std::string_view text)
{
    return std::ranges::equal(bytes, AsBytes(text));
}

std::string_view MessageOf(AccessCode code)
{
    // The message is taken with its fixed length kMessageLength, not up to a zero byte.
    return {code == AccessCode::A ? accesscodes::MessageA() : accesscodes::MessageB(), accesscodes::kMessageLength};
}

unsigned BigEndian16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    // The high byte comes first: bytes 01 02 give 258.
    return (unsigned{bytes[offset]} << 8) | bytes[offset + 1];
}

// The text of a message as it may appear in a reason: printable, cut short.
std::string Shown(std::span<const std::uint8_t> bytes)
{
    // At most 24 characters are shown, non-printable bytes appear as '.', and "..." marks a longer
    // message.
    constexpr std::size_t kShown = 24;
    std::string text;
    for (std::size_t i = 0; i < std::min(bytes.size(), kShown); ++i)
        text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
    if (bytes.size() > kShown)
        text += "...";
    return text;
}

// `name` says which piece of the entry the reason is about ("data file 1").
EntryCheck CheckAccessCode(std::span<const std::uint8_t> file, AccessCode expected, std::string_view name)
{
    const AccessCode other = expected == AccessCode::A ? AccessCode::B : AccessCode::A;
    // Checks are tried in order: the expected code, the other code, the shared prefix, and finally
    // anything else.
    if (Equal(file, MessageOf(expected)))
        return {};
    const std::string piece(name);
    if (Equal(file, MessageOf(other)))
        return piece + " is access code " + std::string(ToString(other)) + ", this printer takes access code " +
               std::string(ToString(expected));
    // The size test guards first(), which needs at least that many bytes.
    if (file.size() >= kAccessCodePrefix.size() && Equal(file.first(kAccessCodePrefix.size()), kAccessCodePrefix))
        return piece + " is an unknown access code (" + std::to_string(file.size()) + " bytes)";
    return piece + " is not an access-code message: \"" + Shown(file) + "\"";
}

EntryCheck CheckPipeMonitor(std::span<const std::uint8_t> file, std::string_view name)
{
    if (!Equal(file, wire::kPipeMonitor))
        return std::string(name) + " is \"" + Shown(file) + "\", not \"PIPE MONITOR\"";
    return {};
}

EntryCheck CheckBootPacket(std::span<const std::uint8_t> file, std::string_view name)
{
    constexpr std::size_t kSize = sizeof(wire::BootPacket);
    // Only an exact size passes; the fields below are read at fixed offsets.
    if (file.size() != kSize)
        return std::string(name) + " has " + std::to_string(file.size()) + " bytes, a boot packet " +
               std::to_string(kSize);
    const unsigned length = BigEndian16(file, offsetof(wire::BootPacket, length));
    if (length != wire::kBootText.size())
        return "boot packet length word " + std::to_string(length) + ", expected " +
               std::to_string(wire::kBootText.size());
    const auto text = file.subspan(offsetof(wire::BootPacket, text), sizeof(wire::BootPacket::text));
    if (!Equal(text, wire::kBootText))
        return "boot packet text \"" + Shown(text) + "\" is not the boot command";
    // The expected check byte comes from BootPacketCheck over the packet up to the check byte's
    // offset.
    const std::uint8_t expected = wire::BootPacketCheck(file.data(), offsetof(wire::BootPacket, check));
    const std::uint8_t check = file[offsetof(wire::BootPacket, check)];
    if (check != expected)
        return "boot packet check byte " + HexByte(check) + ", expected " + HexByte(expected);
    return {};
}

} // namespace

EntryCheck CheckAccessCodeSequence(const std::vector<std::vector<std::uint8_t>>& files, AccessCode expected)
{
    // Files are checked in order, and the first reason found is returned.
    if (files.size() != kEntryFiles)
        return "the job has " + std::to_string(files.size()) + " data files, an update-mode entry 3";
    if (EntryCheck code = CheckAccessCode(files[0], expected, "data file 1"); !code)
        return code;
    if (EntryCheck pipe = CheckPipeMonitor(files[1], "data file 2"); !pipe)
        return pipe;
    return CheckBootPacket(files[2], "data file 3");
}

std::vector<std::uint8_t> AccessCodeSequence(AccessCode code)
{
    const std::string_view message = MessageOf(code);
    const auto& packet = wire::kBootPacket;
    // The three pieces are laid end to end in the same order the stream check expects.
    std::vector<std::uint8_t> bytes(message.size() + wire::kPipeMonitor.size() + packet.size());
    auto at = std::copy(message.begin(), message.end(), bytes.begin());
    at = std::copy(wire::kPipeMonitor.begin(), wire::kPipeMonitor.end(), at);
    std::copy(packet.begin(), packet.end(), at);
    return bytes;
}

EntryCheck CheckAccessCodeStream(std::span<const std::uint8_t> bytes, AccessCode expected)
{
    constexpr std::size_t kPipeAt = accesscodes::kMessageLength;
    constexpr std::size_t kPacketAt = kPipeAt + wire::kPipeMonitor.size();
    constexpr std::size_t kEnd = kPacketAt + sizeof(wire::BootPacket);
    // Clamps each piece to the bytes present: a stream shorter than `from` gives an empty piece,
    // and one ending inside gives a partial piece.
    auto piece = [&bytes](std::size_t from, std::size_t to) {
        return from >= bytes.size() ? std::span<const std::uint8_t>() : bytes.subspan(from, std::min(to, bytes.size()) - from);
    };
    const auto message = piece(0, kPipeAt);
    const auto pipe = piece(kPipeAt, kPacketAt);
    const auto packet = piece(kPacketAt, kEnd);
    const std::vector<std::uint8_t> right = AccessCodeSequence(expected);
    // A piece cut short is judged by the bytes it has; only one that is
    // right so far and then ends says that it ended.
    auto rightSoFar = [&right](std::span<const std::uint8_t> part, std::size_t at) {
        return std::ranges::equal(part, std::span(right).subspan(at, part.size()));
    };
    // An empty or partial piece that matches so far skips the full check, so a cut-short entry is
    // reported by the length tests at the end.
    if (!rightSoFar(message, 0)) {
        if (EntryCheck code = CheckAccessCode(message, expected, "message 1"); !code)
            return code;
    }
    if (!rightSoFar(pipe, kPipeAt)) {
        if (EntryCheck second = CheckPipeMonitor(pipe, "message 2"); !second)
            return second;
    }
    if (!rightSoFar(packet, kPacketAt)) {
        if (packet.size() < sizeof(wire::BootPacket)) {
            std::size_t at = 0;
            // No bound test is needed, because a piece that is not right so far differs somewhere
            // within its own bytes. For example, 5 bytes with byte 3 wrong report byte 3.
            while (packet[at] == right[kPacketAt + at])
                ++at;
            return "boot packet byte " + std::to_string(at) + " is " + HexByte(packet[at]) + ", expected " +
                   HexByte(right[kPacketAt + at]);
        }
        if (EntryCheck boot = CheckBootPacket(packet, "message 3"); !boot)
            return boot;
    }
    // Reached only when every piece present is right so far, so length is the only fault left.
    if (bytes.size() > kEnd)
        return "the entry has " + std::to_string(bytes.size()) + " bytes, an update-mode entry " + std::to_string(kEnd);
    if (bytes.size() < kEnd)
        return "the entry ends after " + std::to_string(bytes.size()) + " of " + std::to_string(kEnd) + " bytes";
    return {};
}

EntryCheck CheckBootFrame(std::span<const std::uint8_t> frame)
{
    using wire::BootFrame;
    // Checks run in order: size, start byte, length word, type word, text, check A and check B.
    if (frame.size() != sizeof(BootFrame))
        return "boot frame of " + std::to_string(frame.size()) + " bytes, expected " +
               std::to_string(sizeof(BootFrame));
    if (frame[offsetof(BootFrame, start)] != wire::kBootFrameStart)
        return "boot frame starts with " + HexByte(frame[0]) + ", expected " + HexByte(wire::kBootFrameStart);
    if (unsigned length = BigEndian16(frame, offsetof(BootFrame, length)); length != wire::kBootFrameLength)
        return "boot frame length " + std::to_string(length) + ", expected " +
               std::to_string(wire::kBootFrameLength);
    if (unsigned length = BigEndian16(frame, offsetof(BootFrame, type));
        length != wire::kBootFrameType)
        return "boot frame type word " + std::to_string(length) + ", expected " +
               std::to_string(wire::kBootFrameType);
    const auto text = frame.subspan(offsetof(BootFrame, text), sizeof(BootFrame::text));
    if (!Equal(text, wire::kBootText))
        return "boot frame text \"" + Shown(text) + "\" is not the boot command";

    // Check A is the low byte of 1 plus the sum of the text bytes; a text sum of 0x1FE gives 0xFF.
    unsigned textSum = 1;
    for (std::uint8_t byte : text)
        textSum += byte;
    const auto checkA = static_cast<std::uint8_t>(textSum & 0xFFu);
    if (frame[offsetof(BootFrame, checkA)] != checkA)
        return "boot frame check byte A " + HexByte(frame[offsetof(BootFrame, checkA)]) + ", expected " +
               HexByte(checkA);

    unsigned sum = 0;
    for (std::size_t i = 0; i < offsetof(BootFrame, checkB); ++i)
        sum += frame[i];
    // For a sum of 0x234, check B is (0xFF - 0x234) & 0xFF = 0xCB, and 0x234 + 0xCB = 0x2FF, whose
    // low byte is 0xFF.
    const auto checkB = static_cast<std::uint8_t>((kBootFrameSum - sum) & 0xFFu);
    if (frame[offsetof(BootFrame, checkB)] != checkB)
        return "boot frame check byte B " + HexByte(frame[offsetof(BootFrame, checkB)]) + ", expected " +
               HexByte(checkB);
    return {};
}

} // namespace sim::server
