#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorvik {

// A dotted version text ("1.4.2") compared component by component, a missing component counting
// as 0: 1.2 == 1.2.0 == 1.02 and 1.10 > 1.9.
class VersionNumber {
public:
    // Never fails: empty pieces are dropped and a piece that is not a whole 64-bit number
    // ("2b", "x", too large) becomes 0.
    explicit VersionNumber(std::string_view text);

    const std::vector<std::int64_t>& parts() const { return parts_; }

    // Equality is "neither is less", not equality of parts.
    friend std::weak_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);
    friend bool operator==(const VersionNumber& a, const VersionNumber& b) { return (a <=> b) == 0; }

private:
    std::vector<std::int64_t> parts_;
};

}  // namespace zorvik
