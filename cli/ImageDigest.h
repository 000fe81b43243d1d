#pragma once
// The SHA-256 of the image bytes sent to a printer, as lower-case hex: what
// a record of an install keeps to name the firmware that went out, the same
// digest printer-sim names each image it receives by.

#include <cstdint>
#include <span>
#include <string>

// Empty when libcrypto cannot give the digest (no memory, no provider): no
// digest is better than a wrong one in the record.
std::string ImageSha256Hex(std::span<const std::uint8_t> bytes);
