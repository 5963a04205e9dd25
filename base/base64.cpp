#include "base/base64.h"

#include <array>

namespace zorvik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding reads whole groups of four characters. Each position has its own table giving the
// character's six bits already shifted into place, or kInvalid for a character outside the
// alphabet; OR-ing the four entries yields the group's 24 bits, and kInvalid stays set in the
// result if any character was bad, so a whole text is checked with one test at the end.
constexpr std::uint32_t kInvalid = 1u << 24;

constexpr std::array<std::uint32_t, 256> makeTable(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint32_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
    return table;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> kTables = {makeTable(18), makeTable(12), makeTable(6),
                                                                   makeTable(0)};

std::uint32_t decodeGroup(const char* group) {
    const auto at = [group](int k) { return static_cast<unsigned char>(group[k]); };
    return kTables[0][at(0)] | kTables[1][at(1)] | kTables[2][at(2)] | kTables[3][at(3)];
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::vector<std::uint8_t>{};
    // "=" may only end the last group, once or twice.
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
    std::uint8_t* write = out.data();
    std::uint32_t seen = 0;
    const std::size_t lastGroup = text.size() - 4;
    for (std::size_t i = 0; i < lastGroup; i += 4) {
        const std::uint32_t n = decodeGroup(text.data() + i);
        seen |= n;
        write[0] = static_cast<std::uint8_t>(n >> 16);
        write[1] = static_cast<std::uint8_t>(n >> 8);
        write[2] = static_cast<std::uint8_t>(n);
        write += 3;
    }
    // The padding stands for zero bits; the bits it covers must be zero as well.
    char last[4];
    text.copy(last, 4, lastGroup);
    for (std::size_t k = 4 - padding; k < 4; ++k) last[k] = 'A';
    const std::uint32_t n = decodeGroup(last);
    seen |= n;
    if (seen & kInvalid) return std::nullopt;
    if (padding == 2 && (n & 0xFFFF)) return std::nullopt;
    if (padding == 1 && (n & 0xFF)) return std::nullopt;
    for (std::size_t k = 0; k < 3 - padding; ++k) write[k] = static_cast<std::uint8_t>(n >> (16 - 8 * k));
    return out;
}

}  // namespace zorvik
