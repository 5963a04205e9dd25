#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: only the standard alphabet, length a multiple of four, padding only at the
// end and with zero bits under it, no whitespace. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text);

}  // namespace zorvik
