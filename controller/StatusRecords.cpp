/*
 * Builds the fixed-layout status records A to E from parameter replies. Each record is a table of
 * fields, and each field names pieces: which parameter they come from, how the bytes are taken,
 * and where they go in the field's value. Static asserts check each record's total length and that
 * every piece fits within its field. Compose writes the fixed frame first, then applies every
 * piece whose id matches a reply, stopping at the first empty reply.
 */
#include "controller/StatusRecords.h"

#include <algorithm>
#include <array>

namespace controller::records {

namespace {

// These helpers keep the tables short; from and count are used only by Raw pieces.
constexpr Piece Raw(std::uint16_t id, std::uint8_t at, std::uint8_t from, std::uint8_t count)
{
    return {id, Take::Raw, at, from, count};
}
constexpr Piece Big16(std::uint16_t id, std::uint8_t at)
{
    return {id, Take::Big16, at, 0, 0};
}
constexpr Piece Zero(std::uint16_t id, std::uint8_t at)
{
    return {id, Take::Zero, at, 0, 0};
}

// Label, length byte, value, separator.
template <std::size_t N>
constexpr std::size_t RecordLength(const std::array<Field, N>& fields)
{
    std::size_t length = 0;
    for (const Field& field : fields)
        length += field.label.size() + 1 + field.length + 1;
    return length;
}

// Every piece inside its field.
template <std::size_t N>
constexpr bool PiecesFit(const std::array<Field, N>& fields)
{
    for (const Field& field : fields) {
        for (const Piece& piece : field.pieces) {
            // Raw pieces take `count` bytes, Big16 pieces two and all others one, matching what
            // Apply writes.
            const std::size_t size = piece.take == Take::Raw ? piece.count
                                     : piece.take == Take::Big16 ? 2
                                                                 : 1;
            // The check is made against the field's length, not the source data, so a piece can
            // never write past its own value.
            if (piece.at + size > field.length)
                return false;
        }
    }
    return true;
}

// ---- Record A ----

constexpr std::array<std::uint16_t, 26> kIdsA = {
    0x6DFF, 0x101,  0x2030, 0x6DED, 0x6DEC, 0x6D61, 0x6CE7, 0x6CE6, 0x6CE5, 0x6CE4, 0x6CE3, 0x6CE2, 0x6DD9,
    0x6DC8, 0x6D4F, 0x6D4E, 0x6D4B, 0x6D4A, 0x6D49, 0x6D45, 0x6D44, 0x6D1C, 0x6D1D, 0x6D1E, 0x6D1F, 0x6D20,
};
// The printer's name, its firmware version in two parts (byte 4 of 0x101,
// a separator, is left out) and its model, each closed by a zero.
constexpr Piece kSysA[] = {Raw(0x6DFF, 0, 0, 5),  Zero(0x6DFF, 5), Raw(0x101, 6, 0, 4),  Zero(0x101, 10),
                           Raw(0x101, 11, 5, 4), Zero(0x101, 15), Raw(0x2030, 16, 0, 7), Zero(0x2030, 23)};
constexpr Piece kFeedA[] = {Big16(0x6DED, 0)};
constexpr Piece kScanA[] = {Big16(0x6DEC, 0)};
constexpr Piece kHeadA[] = {Raw(0x6D61, 0, 0, 2)};
// The six pieces fill the 30 value bytes back to back: 2 + 16 + 4 + 4 + 2 + 2 = 30.
constexpr Piece kErrA[] = {Raw(0x6CE7, 0, 0, 2),  Raw(0x6CE6, 2, 0, 16), Raw(0x6CE5, 18, 0, 4),
                           Raw(0x6CE4, 22, 0, 4), Raw(0x6CE3, 26, 0, 2), Raw(0x6CE2, 28, 0, 2)};
constexpr Piece kPumpA[] = {Big16(0x6DD9, 0), Big16(0x6DC8, 2)};
// These pieces take bytes 4-5 and 2-3 of their replies rather than the start.
constexpr Piece kWipeA[] = {Raw(0x6D4F, 0, 4, 2), Raw(0x6D4E, 2, 2, 2)};
constexpr Piece kPrintA[] = {Big16(0x6D4B, 0), Big16(0x6D4A, 2), Big16(0x6D49, 4)};
constexpr Piece kCutA[] = {Big16(0x6D45, 0), Big16(0x6D44, 2)};
// The last five come only from a printer that sends them unasked.
constexpr Piece kInkA[] = {Big16(0x6D1C, 0),  Big16(0x6D1D, 2),  Big16(0x6D1E, 4),  Big16(0x6D1F, 6),
                           Big16(0x6D20, 8),  Big16(0x6CFA, 10), Big16(0x6CFB, 12), Big16(0x6CFC, 14),
                           Big16(0x6CFD, 16), Big16(0x6CFE, 18)};

// The labels must be in this order: Compose lays the fields out in table order.
constexpr std::array<Field, 10> kFieldsA = {{
    {"SYS:", 24, kSysA},
    {"FEED:", 2, kFeedA},
    {"SCAN:", 2, kScanA},
    {"HEAD:", 2, kHeadA},
    {"ERR:", 30, kErrA},
    {"PUMP:", 4, kPumpA},
    {"WIPE:", 4, kWipeA},
    {"PRINT:", 6, kPrintA},
    {"CUT:", 4, kCutA},
    {"INKSYS:", 20, kInkA},
}};
// The table and the fixed length must agree. For example, SYS: gives 4 + 1 + 24 + 1 = 30 bytes.
static_assert(RecordLength(kFieldsA) == 168);
static_assert(PiecesFit(kFieldsA));

// ---- Records B-E ----
// Their parameters are ours to choose: one parameter per field (0x6E00
// onwards, one block of sixteen per record), its data as received.

constexpr Piece kB[16][1] = {
    {Raw(0x6E00, 0, 0, 8)},   {Raw(0x6E01, 0, 0, 8)},   {Raw(0x6E02, 0, 0, 16)},  {Raw(0x6E03, 0, 0, 84)},
    {Raw(0x6E04, 0, 0, 10)},  {Raw(0x6E05, 0, 0, 4)},   {Raw(0x6E06, 0, 0, 24)},  {Raw(0x6E07, 0, 0, 16)},
    {Raw(0x6E08, 0, 0, 100)}, {Raw(0x6E09, 0, 0, 28)},  {Raw(0x6E0A, 0, 0, 4)},   {Raw(0x6E0B, 0, 0, 25)},
    {Raw(0x6E0C, 0, 0, 25)},  {Raw(0x6E0D, 0, 0, 25)},  {Raw(0x6E0E, 0, 0, 25)},  {Raw(0x6E0F, 0, 0, 25)},
};
constexpr std::array<std::uint16_t, 16> kIdsB = {0x6E00, 0x6E01, 0x6E02, 0x6E03, 0x6E04, 0x6E05, 0x6E06, 0x6E07,
                                                 0x6E08, 0x6E09, 0x6E0A, 0x6E0B, 0x6E0C, 0x6E0D, 0x6E0E, 0x6E0F};
// Each field maps one-to-one to the parameter of the same index in kIdsB.
constexpr std::array<Field, 16> kFieldsB = {{
    {"FEED:", 8, kB[0]},     {"SCAN:", 8, kB[1]},    {"PUMP:", 16, kB[2]},   {"HEAD:", 84, kB[3]},
    {"MAINTE:", 10, kB[4]},  {"WIPE:", 4, kB[5]},    {"PRINT:", 24, kB[6]},  {"CUT:", 16, kB[7]},
    {"INKSYS:", 100, kB[8]}, {"SYS:", 28, kB[9]},    {"HEATER:", 4, kB[10]}, {"CTRG1:", 25, kB[11]},
    {"CTRG2:", 25, kB[12]},  {"CTRG3:", 25, kB[13]}, {"CTRG4:", 25, kB[14]}, {"CTRG5:", 25, kB[15]},
}};
static_assert(RecordLength(kFieldsB) == 549);
static_assert(PiecesFit(kFieldsB));

constexpr std::array<std::uint16_t, 3> kIdsC = {0x6E10, 0x6E11, 0x6E12};
constexpr Piece kTimeC[] = {Raw(0x6E10, 0, 0, 4)};
constexpr Piece kHeadC[] = {Raw(0x6E11, 0, 0, 1)};
// Written out in full because no helper makes a Tenth8 piece.
constexpr Piece kHeaterC[] = {{0x6E12, Take::Tenth8, 0, 0, 0}};
constexpr std::array<Field, 3> kFieldsC = {{{"TIME:", 4, kTimeC}, {"HEAD:", 1, kHeadC}, {"HEATER:", 1, kHeaterC}}};
// TIME: is 5 + 1 + 4 + 1 = 11, HEAD: is 5 + 1 + 1 + 1 = 8 and HEATER: is 7 + 1 + 1 + 1 = 10,
// giving 29.
static_assert(RecordLength(kFieldsC) == 29);
static_assert(PiecesFit(kFieldsC));

constexpr std::array<std::uint16_t, 4> kIdsD = {0x6E20, 0x6E21, 0x6E22, 0x6E23};
constexpr Piece kD[4][1] = {{Raw(0x6E20, 0, 0, 21)}, {Raw(0x6E21, 0, 0, 2)}, {Raw(0x6E22, 0, 0, 2)},
                            {Raw(0x6E23, 0, 0, 1)}};
constexpr std::array<Field, 4> kFieldsD = {
    {{"CUT:", 21, kD[0]}, {"INKSYS:", 2, kD[1]}, {"SHEET:", 2, kD[2]}, {"PRINT:", 1, kD[3]}}};
static_assert(RecordLength(kFieldsD) == 57);
static_assert(PiecesFit(kFieldsD));

constexpr std::array<std::uint16_t, 5> kIdsE = {0x6E30, 0x6E31, 0x6E32, 0x6E33, 0x6E34};
constexpr Piece kE[5][1] = {{Raw(0x6E30, 0, 0, 5)}, {Raw(0x6E31, 0, 0, 20)}, {Raw(0x6E32, 0, 0, 25)},
                            {Raw(0x6E33, 0, 0, 2)}, {Raw(0x6E34, 0, 0, 1)}};
constexpr std::array<Field, 5> kFieldsE = {
    {{"SYS:", 5, kE[0]}, {"CUT:", 20, kE[1]}, {"HEAD:", 25, kE[2]}, {"SHEET:", 2, kE[3]}, {"PRINT:", 1, kE[4]}}};
static_assert(RecordLength(kFieldsE) == 88);
static_assert(PiecesFit(kFieldsE));

// The 32-bit number the 16-bit and tenths values come from; nothing when
// the data is too short to hold it.
std::optional<std::uint32_t> NumberAt8(const std::vector<std::uint8_t>& data, bool swap)
{
    // Offset 8 plus four bytes needs at least 12 bytes of data. `swap` is passed to ReadPrinter32
    // to choose the byte order.
    if (data.size() < 12)
        return std::nullopt;
    return ReadPrinter32(data.data() + 8, swap);
}

// Writes one piece into `value`, the start of its field's value. Pieces whose data is missing or
// short write nothing, or write only what came.
void Apply(const Piece& piece, const Parameter& reply, bool swap, std::uint8_t* value)
{
    switch (piece.take) {
    case Take::Raw: {
        // A source offset past the data writes nothing. Otherwise the copy is cut to what the data
        // holds from that offset.
        if (piece.from >= reply.data.size())
            return;
        const std::size_t count = std::min<std::size_t>(piece.count, reply.data.size() - piece.from);
        std::copy_n(reply.data.begin() + piece.from, count, value + piece.at);
        return;
    }
    case Take::Big16:
        if (const std::optional<std::uint32_t> number = NumberAt8(reply.data, swap)) {
            // Only the low 16 bits are kept, high byte first: 0x00012345 becomes 0x23, 0x45.
            value[piece.at] = static_cast<std::uint8_t>(*number >> 8);
            value[piece.at + 1] = static_cast<std::uint8_t>(*number);
        }
        return;
    case Take::Tenth8:
        if (const std::optional<std::uint32_t> number = NumberAt8(reply.data, swap))
            value[piece.at] = static_cast<std::uint8_t>(std::min<std::uint32_t>(*number / 10, 0xFF));
        return;
    case Take::Zero:
        value[piece.at] = 0;
        return;
    }
}

} // namespace

// Each generated function returns one static constexpr Record, so every call gets the same object.
#define KX70_RECORD(name, ids, fields)                                                                                 \
    const Record& name()                                                                                               \
    {                                                                                                                  \
        static constexpr Record record{ids, fields, RecordLength(fields)};                                             \
        return record;                                                                                                 \
    }
KX70_RECORD(RecordA, kIdsA, kFieldsA)
KX70_RECORD(RecordB, kIdsB, kFieldsB)
KX70_RECORD(RecordC, kIdsC, kFieldsC)
KX70_RECORD(RecordD, kIdsD, kFieldsD)
KX70_RECORD(RecordE, kIdsE, kFieldsE)
#undef KX70_RECORD

void Compose(const Record& record, std::span<const Parameter> replies, bool swap, std::span<std::uint8_t> out)
{
    // Where each field's value starts, and the fixed bytes around it.
    std::vector<std::size_t> valueAt;
    // The first pass writes the fixed frame over `out` and notes where each value starts. Value
    // bytes are left as the caller had them.
    std::size_t at = 0;
    for (const Field& field : record.fields) {
        std::copy(field.label.begin(), field.label.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        at += field.label.size();
        // The length is stored as one byte; the longest field here is 100 bytes.
        out[at++] = static_cast<std::uint8_t>(field.length);
        valueAt.push_back(at);
        at += field.length;
        out[at++] = ';';
    }
    for (const Parameter& reply : replies) {
        // An empty reply ends the walk, so replies after it are ignored.
        if (reply.data.empty())
            break;
        // One reply can feed pieces in several fields. When two replies share an id, the later one
        // overwrites the earlier.
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            for (const Piece& piece : record.fields[i].pieces) {
                if (piece.id == reply.id)
                    Apply(piece, reply, swap, out.data() + valueAt[i]);
            }
        }
    }
}

} // namespace controller::records
