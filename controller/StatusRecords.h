#pragma once
// The labelled status records A-E (slots 58-62): parameters read from the
// printer laid out as fields "LABEL:", one length byte, the value bytes and
// ";", in a fixed order and of fixed lengths.
//
// Each record is a table of fields; each field's value is made of pieces,
// each taken from the reply of one parameter. A piece whose parameter did
// not reply leaves the bytes the caller's buffer had: the labels, lengths
// and separators are always written, a value only from what came.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "controller/Replies.h"

namespace controller::records {

enum class Take : std::uint8_t {
    Raw,     // `count` bytes from data offset `from`, as received (those that came)
    Big16,   // the 32-bit number at data offset 8, in the printer's order: its low 16 bits, big-endian
    Tenth8,  // the same number divided by 10, as one byte (255 at most)
    Zero,    // a zero byte, written when the parameter replied
};

struct Piece {
    std::uint16_t id;
    Take take;
    std::uint8_t at;    // offset in the field's value
    std::uint8_t from;  // Raw: data offset
    std::uint8_t count; // Raw: bytes
};

struct Field {
    std::string_view label; // with its colon
    std::size_t length;     // value bytes
    std::span<const Piece> pieces;
};

struct Record {
    std::span<const std::uint16_t> ids; // asked for, in this order
    std::span<const Field> fields;
    std::size_t length;                 // of the whole record
};

// The records of slots 58 to 62.
const Record& RecordA();
const Record& RecordB();
const Record& RecordC();
const Record& RecordD();
const Record& RecordE();

// The record's bytes written over `out` (at least record.length bytes) from
// the replies, walked in arrival order up to the first empty one.
void Compose(const Record& record, std::span<const Parameter> replies, bool swap, std::span<std::uint8_t> out);

} // namespace controller::records
