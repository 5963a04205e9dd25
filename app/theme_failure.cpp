/*
 * Turns any exception raised while showing a theme into a ThemeFailure. The failure holds a kind
 * for the log, the raw what() as detail, and one sentence for the user. That sentence is either
 * taken from a fixed set or is the error's own escaped text. themeFailure tests the error against
 * known classes in a fixed order, and the first match decides. logThemeFailure writes one escaped
 * line to standard error from the result.
 */
#include "app/theme_failure.h"

#include <cstdio>
#include <new>

#include "base/display_text.h"
#include "base/error.h"
#include "base/json.h"
#include "base/motion_error.h"
#include "core/json/v2_validation.h"
#include "core/package/webp_master.h"
#include "distribution/distribution_error.h"
#include "platform/graphics/cairo_image.h"
#include "platform/graphics/image_decoder.h"
#include "platform/gpu/gpu_error.h"
#include "platform/layers/keyframe_animation.h"

namespace zorvik {
namespace {

constexpr const char* cannotPlay = "This theme uses effects Zorvik cannot play. Choose another theme in the gallery.";
constexpr const char* damaged =
    "This theme\u2019s files are damaged or unreadable. Download it again from the gallery, or choose another theme.";
constexpr const char* noRoom =
    "The theme\u2019s picture could not be prepared: disk space or memory ran short. Free some, then choose Retry.";
constexpr const char* graphics =
    "The graphics system could not draw this theme. Choose Retry; if it fails again, choose another theme.";
constexpr const char* noMemory = "There was not enough memory to show this theme. Close other programs, then choose Retry.";
constexpr const char* unknown = "This theme could not be shown. Choose Retry, or choose another theme in the gallery.";

// Names a motion case for the kind string; the empty result after the switch covers a value that
// matches no listed case.
const char* motionCase(MotionError::Case c) {
    switch (c) {
        case MotionError::Case::unsupported:
            return "unsupported";
        case MotionError::Case::invalid:
            return "invalid";
        case MotionError::Case::exportFailed:
            return "exportFailed";
        case MotionError::Case::interrupted:
            return "interrupted";
    }
    return "";
}

}  // namespace

ThemeFailure themeFailure(const std::exception& error) {
    // Kind starts empty and text starts as the generic sentence, which only the final else keeps;
    // detail is always the raw, unescaped what().
    ThemeFailure failure{"", error.what(), unknown};
    // Where the error's own text is the sentence, the user reads it as any outside text is shown.
    const std::string shown = displayText(failure.detail, kDisplayLineMaxCharacters);
    // A domain error keeps its domain and code in kind: "Zorvik.V2" with code 1 gives "Zorvik.V2
    // 1" and the cannot-play sentence, while code 2 gives "Zorvik.V2 2" and the escaped detail,
    // cut to one display line.
    if (const auto* domain = dynamic_cast<const DomainError*>(&error)) {
        failure.kind = domain->domain() + " " + std::to_string(domain->code());
        // Code 1 is the tree's refusal of what it cannot animate; the others carry a sentence.
        failure.text = domain->domain() == "Zorvik.V2" && domain->code() == 1 ? cannotPlay : shown;
    } else if (const auto* motion = dynamic_cast<const MotionError*>(&error)) {
        failure.kind = std::string("MotionError ") + motionCase(motion->errorCase());
        // "Still being prepared" would have the user wait for what this engine never draws.
        failure.text = motion->errorCase() == MotionError::Case::unsupported ? cannotPlay : shown;
    } else if (dynamic_cast<const DistributionError*>(&error)) {
        failure.kind = "DistributionError";
        failure.text = shown;  // already a sentence with its remedy
    } else if (dynamic_cast<const ManifestV2Error*>(&error)) {
        failure.kind = "ManifestV2Error";
        failure.text = damaged;
    } else if (dynamic_cast<const JSONDecodeError*>(&error)) {
        failure.kind = "JSONDecodeError";
        failure.text = damaged;
    } else if (dynamic_cast<const ImageDecodeError*>(&error)) {
        failure.kind = "ImageDecodeError";
        failure.text = damaged;
    } else if (dynamic_cast<const FileError*>(&error)) {
        failure.kind = "FileError";
        failure.text = damaged;
    } else if (dynamic_cast<const V2WebPMaster::PreparationError*>(&error)) {
        failure.kind = "PreparationError";
        failure.text = noRoom;
    } else if (dynamic_cast<const gpu::GpuError*>(&error)) {
        failure.kind = "GpuError";
        failure.text = graphics;
    } else if (dynamic_cast<const GraphicsError*>(&error)) {
        failure.kind = "GraphicsError";
        failure.text = graphics;
    } else if (dynamic_cast<const LayerError*>(&error)) {
        failure.kind = "LayerError";
        failure.text = graphics;
    } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
        failure.kind = "bad_alloc";
        failure.text = noMemory;
    } else {
        failure.kind = "other";
    }
    return failure;
}

// The theme identifier is escaped without the line limit, the detail is cut to one display line,
// and kind is printed as given.
void logThemeFailure(const std::string& themeID, const ThemeFailure& failure) {
    // The identifier and the error's text may quote the package: they are echoed escaped.
    std::fprintf(stderr, "zorvik: %s failed [%s]: %s\n", displayText(themeID).c_str(), failure.kind.c_str(),
                 displayText(failure.detail, kDisplayLineMaxCharacters).c_str());
}

}  // namespace zorvik
