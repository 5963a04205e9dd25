#include "core/package/webp_master_icc.h"

#include <lcms2.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zorvik {

namespace {

constexpr const char* kSRGBDescription = "sRGB IEC61966-2.1";
constexpr const char* kDisplayP3Description = "Display P3";

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

void describe(cmsHPROFILE profile, const char* description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

Profile makeDisplayP3() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The sRGB transfer curve: IEC 61966-2-1 as a type-4 parametric curve.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

std::vector<std::uint8_t> serialize(ColorSpace::Name name) {
    Profile profile(name == ColorSpace::Name::displayP3 ? makeDisplayP3() : Profile(cmsCreate_sRGBProfile()));
    if (!profile) throw std::runtime_error("lcms2 could not create a colour profile");
    describe(profile.get(), name == ColorSpace::Name::displayP3 ? kDisplayP3Description : kSRGBDescription);
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size)) throw std::runtime_error("lcms2 could not save a profile");
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) throw std::runtime_error("lcms2 could not save a profile");
    bytes.resize(size);
    return bytes;
}

}  // namespace

const std::vector<std::uint8_t>& masterICCProfile(ColorSpace::Name name) {
    static const std::vector<std::uint8_t> srgb = serialize(ColorSpace::Name::sRGB);
    static const std::vector<std::uint8_t> p3 = serialize(ColorSpace::Name::displayP3);
    return name == ColorSpace::Name::displayP3 ? p3 : srgb;
}

std::optional<ColorSpace::Name> colorSpaceNameOfICCProfile(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) return std::nullopt;
    std::array<char, 256> text{};
    if (cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text.data(),
                               static_cast<cmsUInt32Number>(text.size())) == 0)
        return std::nullopt;
    const std::string description = text.data();
    if (description == kDisplayP3Description) return ColorSpace::Name::displayP3;
    if (description == kSRGBDescription) return ColorSpace::Name::sRGB;
    return ColorSpace::Name::other;
}

}  // namespace zorvik
