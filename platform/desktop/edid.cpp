/*
 * Reads a display's identity from its raw EDID bytes and turns it into a key that stays the same
 * for the same monitor. parseEdid takes the vendor letters, product code and serial number, plus
 * the serial and name text descriptors. It returns nothing for blocks shorter than 128 bytes or
 * with the wrong header. displayKeyOf joins vendor, product, serial and serial text, but not
 * productName, with colons. displayKeyOfName hashes that string with SHA-1 after the namespace
 * bytes and prints it as a UUID.
 */
#include "platform/desktop/edid.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace zorvik::desktop {
namespace {

constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Our own namespace for display keys, so they never collide with UUIDs made for other names.
constexpr std::array<std::uint8_t, 16> kDisplayNamespace{0x6A, 0x3C, 0x1F, 0x52, 0x9E, 0x04, 0x4B, 0x7D,
                                                         0xA1, 0x58, 0x2C, 0x90, 0xD7, 0x3E, 0x61, 0x0F};

// A display descriptor's text: up to 13 bytes, ended by a line feed, padded with blanks.
std::string descriptorText(const std::uint8_t* bytes) {
    std::string text;
    // Stops at 13 bytes or a line feed and drops non-printable bytes, so "AB 27\n  " gives "AB
    // 27".
    for (int i = 0; i < 13 && bytes[i] != '\n'; ++i)
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) text += static_cast<char>(bytes[i]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes) {
    // Every offset read below lies in the 128-byte base block; the last descriptor ends at byte
    // 125.
    if (bytes.size() < 128) return std::nullopt;
    for (std::size_t i = 0; i < kHeader.size(); ++i)
        if (bytes[i] != kHeader[i]) return std::nullopt;
    EdidIdentity identity;
    // Manufacturer: three 5-bit letters, big-endian, 1 = 'A'.
    const unsigned vendor = (unsigned(bytes[8]) << 8) | bytes[9];
    // For example, bytes 0x04 0x21 give 0x0421, whose three fields are 1, 1, 1, so the vendor is
    // "AAA"; a field of 0 or above 26 becomes '?'.
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        identity.vendor += (letter >= 1 && letter <= 26) ? char('A' + letter - 1) : '?';
    }
    // Product and serial are little-endian, unlike the vendor word.
    identity.product = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
    identity.serial = std::uint32_t(bytes[12]) | (std::uint32_t(bytes[13]) << 8) | (std::uint32_t(bytes[14]) << 16) |
                      (std::uint32_t(bytes[15]) << 24);
    // Four 18-byte descriptors from byte 54; display descriptors start with three zero bytes.
    for (int d = 0; d < 4; ++d) {
        const std::uint8_t* descriptor = bytes.data() + 54 + 18 * d;
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        // A later descriptor with the same tag overwrites an earlier one.
        if (descriptor[3] == 0xFF) identity.serialText = descriptorText(descriptor + 5);
        if (descriptor[3] == 0xFC) identity.productName = descriptorText(descriptor + 5);
    }
    return identity;
}

std::string displayKeyOf(const EdidIdentity& identity) {
    return displayKeyOfName(identity.vendor + ":" + std::to_string(identity.product) + ":" +
                            std::to_string(identity.serial) + ":" + identity.serialText);
}

std::string displayKeyOfName(const std::string& name) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    EVP_DigestUpdate(context, kDisplayNamespace.data(), kDisplayNamespace.size());
    EVP_DigestUpdate(context, name.data(), name.size());
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // Holds 36 characters plus the terminator; only 16 of SHA-1's 20 bytes are printed.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8],
                  digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

}  // namespace zorvik::desktop
