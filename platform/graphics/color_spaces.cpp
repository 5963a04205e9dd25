/*
 * Builds lcms2 profiles for sRGB, Display P3 and linear sRGB from fixed primaries, D65 white and a
 * transfer curve, and opens the embedded ICC bytes of other spaces. These profiles serve several
 * purposes: writing ICC data, recognising an embedded profile as sRGB or Display P3 by comparing
 * colorants and curves within a tolerance, converting a colour or an image through an lcms2
 * transform, and deriving the 3x3 linear-light matrix that ColorConversion applies. Profiles and
 * transforms are held in unique_ptr wrappers that close or delete them on every exit, including
 * throws.
 */
#include "platform/graphics/color_spaces.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The D65 white point as CIE xyY, shared by every profile built here.
const cmsCIExyY kD65{0.3127, 0.3290, 1.0};

// IEC 61966-2-1: the curve shared by sRGB and Display P3.
cmsToneCurve* srgbCurve() {
    // lcms2 parametric type 4: Y = (aX + b)^g for X ≥ d, and cX below d, with parameters in the
    // order g, a, b, c, d.
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

// Takes ownership of `curve` and frees it once the profile is created, or before a failed creation
// throws. One curve serves all three channels.
Profile rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* description) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile) throw GraphicsError(std::string("the ") + description + " colour profile could not be made");
    // Adds an English description tag, which colorSpaceName reads back from embedded profiles.
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    return Profile(profile);
}

const cmsCIExyYTRIPLE kSRGBPrimaries{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyYTRIPLE kP3Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};

// Gray and other spaces fall through to their embedded bytes. If there are none, or they cannot be
// read, it throws.
Profile openProfile(const ColorSpace& space) {
    switch (space.name) {
        case ColorSpace::Name::sRGB: return rgbProfile(kSRGBPrimaries, srgbCurve(), "sRGB");
        case ColorSpace::Name::displayP3: return rgbProfile(kP3Primaries, srgbCurve(), "Display P3");
        case ColorSpace::Name::linearSRGB:
            return rgbProfile(kSRGBPrimaries, cmsBuildGamma(nullptr, 1.0), "Linear sRGB");
        case ColorSpace::Name::gray:
        case ColorSpace::Name::other: break;
    }
    if (!space.iccProfile.empty()) {
        if (cmsHPROFILE profile = cmsOpenProfileFromMem(space.iccProfile.data(),
                                                        static_cast<cmsUInt32Number>(space.iccProfile.size())))
            return Profile(profile);
        throw GraphicsError("an embedded colour profile could not be read");
    }
    throw GraphicsError("this colour space has no RGB profile");
}

// Reads the red, green and blue colorant tags. ok becomes false as soon as one is missing, and the
// partly filled result is then to be ignored.
std::array<cmsCIEXYZ, 3> colorants(cmsHPROFILE profile, bool* ok) {
    std::array<cmsCIEXYZ, 3> result{};
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    *ok = true;
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[i]));
        if (!xyz) {
            *ok = false;
            return result;
        }
        result[static_cast<std::size_t>(i)] = *xyz;
    }
    return result;
}

// Two profiles match when every colorant XYZ component differs by at most 0.003. Each channel's
// curve must also agree within 0.003 at 17 samples from 0 to 1 in steps of 0.0625. A missing
// colorant or curve tag on either side means no match.
bool sameDescription(cmsHPROFILE a, cmsHPROFILE b) {
    bool okA = false, okB = false;
    const auto ca = colorants(a, &okA), cb = colorants(b, &okB);
    if (!okA || !okB) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::fabs(ca[i].X - cb[i].X) > 0.003 || std::fabs(ca[i].Y - cb[i].Y) > 0.003 ||
            std::fabs(ca[i].Z - cb[i].Z) > 0.003)
            return false;
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (cmsTagSignature tag : curves) {
        const auto* ta = static_cast<const cmsToneCurve*>(cmsReadTag(a, tag));
        const auto* tb = static_cast<const cmsToneCurve*>(cmsReadTag(b, tag));
        if (!ta || !tb) return false;
        for (float v = 0; v <= 1.0f; v += 0.0625f)
            if (std::fabs(cmsEvalToneCurveFloat(ta, v) - cmsEvalToneCurveFloat(tb, v)) > 0.003f) return false;
    }
    return true;
}

Transform makeTransform(const ColorSpace& from, const ColorSpace& to, cmsUInt32Number inFormat,
                        cmsUInt32Number outFormat, cmsUInt32Number flags) {
    // Both profiles close when this function returns, after the transform has been built from
    // them.
    Profile source = openProfile(from), target = openProfile(to);
    cmsHTRANSFORM transform = cmsCreateTransform(source.get(), inFormat, target.get(), outFormat,
                                                 INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!transform) throw GraphicsError("no colour conversion between these spaces");
    return Transform(transform);
}

}  // namespace

// Gray and other spaces return their own bytes. Named spaces get profiles generated through
// openProfile.
std::vector<std::uint8_t> iccProfileData(const ColorSpace& space) {
    if (space.name == ColorSpace::Name::other || space.name == ColorSpace::Name::gray) {
        if (space.iccProfile.empty()) throw GraphicsError("this colour space has no ICC profile");
        return space.iccProfile;
    }
    // Made once per space: a profile carries its creation time, so bytes made twice can differ, and
    // files written from them (and compared against them) must not.
    auto save = [](const ColorSpace& named) {
        Profile profile = openProfile(named);
        cmsUInt32Number size = 0;
        // Two calls: the first, with no buffer, only asks for the size, and the second fills a
        // buffer of that size.
        if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
            throw GraphicsError("the colour profile could not be written");
        std::vector<std::uint8_t> bytes(size);
        cmsSaveProfileToMem(profile.get(), bytes.data(), &size);
        return bytes;
    };
    // Each case keeps its own function-local static, filled on the first call for that case. sRGB
    // reaches the default case.
    switch (space.name) {
        case ColorSpace::Name::displayP3: {
            static const std::vector<std::uint8_t> bytes = save(space);
            return bytes;
        }
        case ColorSpace::Name::linearSRGB: {
            static const std::vector<std::uint8_t> bytes = save(space);
            return bytes;
        }
        default: {
            static const std::vector<std::uint8_t> bytes = save(space);
            return bytes;
        }
    }
}

// Unreadable or non-RGB bytes, and RGB profiles that match neither known space, come back as space
// `other` carrying the same bytes. sRGB is tried before Display P3.
ColorSpace colorSpaceFromICCProfile(const std::vector<std::uint8_t>& bytes) {
    ColorSpace other{ColorSpace::Name::other, bytes};
    cmsHPROFILE opened = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!opened) return other;
    Profile profile(opened);
    if (cmsGetColorSpace(opened) != cmsSigRgbData) return other;
    // The temporary profile from openProfile lives until the end of this statement, which covers
    // the comparison.
    if (sameDescription(opened, openProfile(ColorSpace::sRGB()).get())) return ColorSpace::sRGB();
    if (sameDescription(opened, openProfile(ColorSpace::displayP3()).get())) return ColorSpace::displayP3();
    return other;
}

std::optional<std::string> colorSpaceName(const ColorSpace& space) {
    switch (space.name) {
        case ColorSpace::Name::sRGB: return "sRGB";
        case ColorSpace::Name::displayP3: return "Display P3";
        case ColorSpace::Name::linearSRGB: return "Linear sRGB";
        case ColorSpace::Name::gray: return "Generic Gray";
        case ColorSpace::Name::other: break;
    }
    // An `other` space with no bytes has no name.
    if (space.iccProfile.empty()) return std::nullopt;
    const ColorSpace known = colorSpaceFromICCProfile(space.iccProfile);
    // A recognised profile takes its space's fixed name rather than its own description text.
    if (known.name != ColorSpace::Name::other) return colorSpaceName(known);
    cmsHPROFILE opened =
        cmsOpenProfileFromMem(space.iccProfile.data(), static_cast<cmsUInt32Number>(space.iccProfile.size()));
    if (!opened) return std::nullopt;
    Profile profile(opened);
    char description[256] = {};
    // Reads the en-US description. A result of at most one byte is treated as no description.
    if (cmsGetProfileInfoASCII(opened, cmsInfoDescription, "en", "US", description, sizeof description) <= 1)
        return std::nullopt;
    return std::string(description);
}

// Each call opens both profiles and builds a new transform with lcms2's cache turned off. Alpha is
// copied through, and without `clamp` the results may fall outside 0 to 1.
Color convertColor(const Color& color, const ColorSpace& from, const ColorSpace& to, bool clamp) {
    Transform transform = makeTransform(from, to, TYPE_RGB_DBL, TYPE_RGB_DBL, cmsFLAGS_NOCACHE);
    double in[3] = {color.red, color.green, color.blue};
    double out[3] = {};
    cmsDoTransform(transform.get(), in, out, 1);
    if (clamp)
        for (double& value : out) value = std::clamp(value, 0.0, 1.0);
    return {out[0], out[1], out[2], color.alpha};
}

std::optional<ColorMatrix> linearConversionMatrix(const ColorSpace& from, const ColorSpace& to) {
    // The spaces' own primaries and white with a straight-line curve: lcms2 then converts
    // linear light, and its result for each unit primary is one column of the matrix.
    auto linearProfile = [](const ColorSpace& space) -> Profile {
        // sRGB and linear sRGB share primaries, so both get the same linear profile. Gray and
        // other get none, so the function returns nullopt.
        switch (space.name) {
            case ColorSpace::Name::sRGB:
            case ColorSpace::Name::linearSRGB:
                return rgbProfile(kSRGBPrimaries, cmsBuildGamma(nullptr, 1.0), "Linear sRGB");
            case ColorSpace::Name::displayP3:
                return rgbProfile(kP3Primaries, cmsBuildGamma(nullptr, 1.0), "Linear Display P3");
            case ColorSpace::Name::gray:
            case ColorSpace::Name::other: break;
        }
        return nullptr;
    };
    Profile source = linearProfile(from), target = linearProfile(to);
    if (!source || !target) return std::nullopt;
    // No optimisation: lcms2 would otherwise fold the curves into 16-bit tables.
    Transform transform(cmsCreateTransform(source.get(), TYPE_RGB_DBL, target.get(), TYPE_RGB_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!transform) throw GraphicsError("no colour conversion between these spaces");
    ColorMatrix matrix{};
    // Each unit primary gives one column. For example, (1, 0, 0) from Display P3 into sRGB puts
    // sRGB's linear values for P3's pure red into column 0.
    for (std::size_t column = 0; column < 3; ++column) {
        double in[3] = {0, 0, 0};
        double out[3] = {};
        in[column] = 1;
        cmsDoTransform(transform.get(), in, out, 1);
        for (std::size_t row = 0; row < 3; ++row) matrix[row][column] = out[row];
    }
    return matrix;
}

// The result is 8-bit, four bytes per pixel, rows packed at width × 4, with premultiplied or
// skipped alpha.
ImageRef convertImage(const Image& image, const ColorSpace& to) {
    Image::Description description;
    description.width = image.width();
    description.height = image.height();
    description.colorSpace = to;
    std::vector<std::uint8_t> converted;
    cmsUInt32Number format = TYPE_BGRA_8_PREMUL;
    const std::uint8_t* source = image.data();
    std::size_t sourceStride = image.bytesPerRow();
    std::vector<std::uint8_t> staging;
    // Premultiplied RGBA keeps its layout, and premultiplied or skip-first BGRA is read in place.
    // Everything else is first converted into a packed premultiplied BGRA copy, whose stride
    // replaces the image's.
    if (image.pixelFormat() == PixelFormat::rgba8 && image.alphaInfo() == AlphaInfo::premultipliedLast) {
        format = TYPE_RGBA_8_PREMUL;
        description.format = PixelFormat::rgba8;
        description.alphaInfo = AlphaInfo::premultipliedLast;
    } else {
        description.format = PixelFormat::bgra8;
        description.alphaInfo = AlphaInfo::premultipliedFirst;
        if (!(image.pixelFormat() == PixelFormat::bgra8 && (image.alphaInfo() == AlphaInfo::premultipliedFirst ||
                                                           image.alphaInfo() == AlphaInfo::noneSkipFirst))) {
            staging = premultipliedBGRA(image, &sourceStride);
            source = staging.data();
        } else if (image.alphaInfo() == AlphaInfo::noneSkipFirst) {
            description.alphaInfo = AlphaInfo::noneSkipFirst;
        }
    }
    description.bytesPerRow = static_cast<std::size_t>(image.width()) * 4;
    converted.resize(description.bytesPerRow * static_cast<std::size_t>(image.height()));
    // Input and output share one format. cmsFLAGS_COPY_ALPHA carries the fourth byte over into the
    // result.
    Transform transform = makeTransform(image.colorSpace(), to, format, format, cmsFLAGS_COPY_ALPHA);
    cmsDoTransformLineStride(transform.get(), source, converted.data(), static_cast<cmsUInt32Number>(image.width()),
                             static_cast<cmsUInt32Number>(image.height()),
                             static_cast<cmsUInt32Number>(sourceStride),
                             static_cast<cmsUInt32Number>(description.bytesPerRow), 0, 0);
    return Image::make(description, std::move(converted));
}

}  // namespace zorvik
