#pragma once

// What a display's EDID block says about the panel behind an output: enough to name it and to
// give it a key that survives moving the cable to another output. Pure functions of the bytes;
// nothing here talks to X.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorvik::desktop {

struct EdidIdentity {
    std::string vendor;        // the three-letter manufacturer code, e.g. "DEL"
    std::uint16_t product = 0;
    std::uint32_t serial = 0;
    std::string serialText;    // the serial-number descriptor, empty without one
    std::string productName;   // the product-name descriptor, empty without one
};

// None unless the block is at least 128 bytes and starts with the EDID header.
std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes);

// An upper-case version-5 UUID of the vendor, product, serial and serial text: the same panel
// gives the same key on any output, another panel of the same model another key.
std::string displayKeyOf(const EdidIdentity& identity);
// The same kind of key for a panel named by other means (what a Wayland compositor tells of it).
std::string displayKeyOfName(const std::string& name);

}  // namespace zorvik::desktop
