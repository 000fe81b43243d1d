// The simulator's shared block is written by another process: the
// library's reading side must never read or write past the block,
// whatever offsets, capacities and counts it finds there.
//
// The input is the block's size (2 bytes), a count byte and that many
// patches (offset byte pair, length byte, bytes) that lay the block out,
// the sizes of the caller's buffers, and then, for each exchange the
// library makes, a reply: one byte saying whether the simulator answered
// and a patch written into the block as the simulator would before
// answering. The block is a vector of
// exactly its size, so AddressSanitizer sees any access past it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "controller/SimulatorBlock.h"

namespace {

namespace sim = controller::sim;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Input {
public:
    explicit Input(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint8_t Byte() { return m_at < m_bytes.size() ? m_bytes[m_at++] : 0; }
    bool Empty() const { return m_at >= m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input({data, size});
    const std::size_t blockSize = (input.Byte() | (input.Byte() << 8)) % 4097;
    std::vector<std::uint8_t> block(blockSize);
    auto patch = [&] {
        const std::size_t offset = input.Byte() | (input.Byte() << 8);
        const std::size_t length = input.Byte();
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t byte = input.Byte();
            if (offset + i < block.size())
                block[offset + i] = byte;
        }
    };
    for (int patches = input.Byte(); patches > 0; --patches)
        patch();
    std::vector<std::uint8_t> buffer(input.Byte() | (input.Byte() << 8));
    const std::vector<std::uint8_t> out(input.Byte() * 3u, 0x5A);

    int exchanges = 0;
    sim::SimulatorTransfers transfers(block, [&](sim::Exchange) {
        // A simulator that keeps answering can never keep a transfer going
        // for ever: each piece brings a byte or ends it.
        Check(++exchanges < 70000);
        if (input.Empty())
            return false;
        const bool answered = (input.Byte() & 1) != 0;
        patch();
        return answered;
    });

    const int in = transfers.ControlIn(sim::kVendorIn, 1, 3, buffer);
    Check(in >= -1 && in <= static_cast<int>(buffer.size()));
    (void)transfers.ControlOut(sim::kVendorOut, 1, 0x2602, out);
    const int written = transfers.BulkWrite(out);
    Check(written >= -1 && written <= static_cast<int>(out.size()));
    const int read = transfers.BulkRead(buffer);
    Check(read >= -1 && read <= static_cast<int>(buffer.size()));
    (void)transfers.OutputFile("/tmp/firmware.bin");
    (void)transfers.Attached();
    return 0;
}
