#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/graphics/image.h"

namespace zorvik {

// The colour space a field's palette and ground are authored in, and a pass's output space.
enum class V2FieldColor { srgb, p3 };
// How a field pass produces its output: at full size with the common finish, or small and scaled.
enum class V2FieldFinish { native, direct };
// How a field meets the painting; the order is the number the shaders read (opaque 0 ... screen 3).
enum class V2FieldComposite { opaque, over, add, screen };

// Each enumeration's cases in declaration order with their text, which is also the manifest value.
template <typename E>
struct V2FieldEnumCases;

template <>
struct V2FieldEnumCases<V2FieldColor> {
    static constexpr std::array<std::pair<V2FieldColor, std::string_view>, 2> cases{
        {{V2FieldColor::srgb, "srgb"}, {V2FieldColor::p3, "p3"}}};
};

template <>
struct V2FieldEnumCases<V2FieldFinish> {
    static constexpr std::array<std::pair<V2FieldFinish, std::string_view>, 2> cases{
        {{V2FieldFinish::native, "native"}, {V2FieldFinish::direct, "direct"}}};
};

template <>
struct V2FieldEnumCases<V2FieldComposite> {
    static constexpr std::array<std::pair<V2FieldComposite, std::string_view>, 4> cases{
        {{V2FieldComposite::opaque, "opaque"},
         {V2FieldComposite::over, "over"},
         {V2FieldComposite::add, "add"},
         {V2FieldComposite::screen, "screen"}}};
};

// All cases of the enumeration, in declaration order.
template <typename E>
constexpr auto allCases() {
    constexpr auto& cases = V2FieldEnumCases<E>::cases;
    std::array<E, cases.size()> out{};
    for (std::size_t i = 0; i < cases.size(); ++i) out[i] = cases[i].first;
    return out;
}

template <typename E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [c, text] : V2FieldEnumCases<E>::cases)
        if (c == value) return text;
    return {};
}

// The case whose text is exactly the given one; none for any other text.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [c, name] : V2FieldEnumCases<E>::cases)
        if (name == text) return c;
    return std::nullopt;
}

// The colour space of images and surfaces that carry this authored colour.
ColorSpace colorSpace(V2FieldColor color);

// The composite as the shaders read it.
constexpr float compositeNumber(V2FieldComposite composite) {
    return static_cast<float>(static_cast<int>(composite));
}

}  // namespace zorvik
