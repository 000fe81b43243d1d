#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sim/core/Sha256.h"

namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The record names images by these strings: the published digests, in
// lower-case hexadecimal, for no bytes and for a few.
TEST(Sha256, NamesBytesByTheirDigestInLowerCaseHex)
{
    EXPECT_EQ(sim::ToHex(sim::ComputeSha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sim::ToHex(sim::ComputeSha256(AsBytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
