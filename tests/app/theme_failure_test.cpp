/*
 * Checks themeFailure and logThemeFailure. themeFailure turns any exception into a ThemeFailure
 * that holds a kind for the log, the error's own what() text as its detail, and the sentence the
 * status line shows. logThemeFailure writes one stderr line naming the theme, the kind and the
 * detail. Some errors keep their own text as the sentence, while others get one of the shared
 * sentences below. Every sentence must name a remedy and must not contain "error ". Text from
 * outside is escaped in the log line and in the sentence but kept raw in the detail.
 */
#include "app/theme_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <regex>

#include "base/error.h"
#include "base/json.h"
#include "base/motion_error.h"
#include "core/json/v2_validation.h"
#include "core/package/webp_master.h"
#include "distribution/distribution_error.h"
#include "platform/gpu/gpu_error.h"
#include "platform/graphics/cairo_image.h"
#include "platform/graphics/image_decoder.h"
#include "platform/layers/keyframe_animation.h"

namespace zorvik {
namespace {

// Shared by both errors for effects that cannot be played: the unsupported V2 module error and
// MotionError::unsupported.
constexpr const char* failureCannotPlay = "This theme uses effects Zorvik cannot play. Choose another theme in the gallery.";
// Shared by the manifest, JSON, image and file errors.
constexpr const char* failureDamaged =
    "This theme\u2019s files are damaged or unreadable. Download it again from the gallery, or choose another theme.";
// Shared by the GPU, shader, Cairo and layer errors.
constexpr const char* failureGraphics =
    "The graphics system could not draw this theme. Choose Retry; if it fails again, choose another theme.";

// Every error the reload road can end in: its kind for the log, and the sentence the status line
// shows in place of the engine's own text.
TEST(ThemeFailureTest, EveryErrorGetsASentenceAndKeepsItsKind) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* kind;
        std::string text;  // empty: the error's own text, already a sentence with its remedy
    };
    // Kinds are the domain and code for DomainError and the case name for MotionError; most others
    // are the type's name. A shader compile error reports as GpuError, and an unknown type reports
    // as other. Zorvik.V2 code 1 gets the cannot-play sentence, while code 2 keeps its own text.
    const Case cases[] = {
        {"unsupported modules",
         [] { throw DomainError("Zorvik.V2", 1, "Engine v2: unsupported authored modules: warps. No effects were dropped."); },
         "Zorvik.V2 1", failureCannotPlay},
        {"missing resources folder",
         [] { throw DomainError("Zorvik.V2", 2, "Zorvik\u2019s resources folder is missing. Reinstall Zorvik, then choose Retry."); },
         "Zorvik.V2 2", ""},
        {"a zone this engine lacks", [] { throw MotionError::unsupported(); }, "MotionError unsupported", failureCannotPlay},
        {"invalid motion data", [] { throw MotionError::invalid(); }, "MotionError invalid", ""},
        {"export failed", [] { throw MotionError::exportFailed(); }, "MotionError exportFailed", ""},
        {"package missing", [] { throw DistributionError(DistributionError::Kind::integrity); }, "DistributionError", ""},
        {"manifest refused", [] { throw ManifestV2Error("zones[0].mode", "unknown value"); }, "ManifestV2Error", failureDamaged},
        {"manifest not JSON", [] { throw JSONDecodeError("unexpected end of input"); }, "JSONDecodeError", failureDamaged},
        {"image undecodable", [] { throw ImageDecodeError("not a PNG or WebP image"); }, "ImageDecodeError", failureDamaged},
        {"file unreadable", [] { throw FileError("/x/manifest.json", "Could not open file (Permission denied)", 13); },
         "FileError", failureDamaged},
        {"master not prepared", [] { throw V2WebPMaster::PreparationError("temporary file: No space left on device"); },
         "PreparationError",
         "The theme\u2019s picture could not be prepared: disk space or memory ran short. Free some, then choose Retry."},
        {"GPU", [] { throw gpu::GpuError("texture 16384x16384 exceeds the device"); }, "GpuError", failureGraphics},
        {"shader", [] { throw gpu::ShaderCompileError("fragment", "0:1: syntax error"); }, "GpuError", failureGraphics},
        {"Cairo", [] { throw GraphicsError("cairo: out of memory"); }, "GraphicsError", failureGraphics},
        {"layer", [] { throw LayerError("bad key path"); }, "LayerError", failureGraphics},
        {"memory", [] { throw std::bad_alloc(); }, "bad_alloc",
         "There was not enough memory to show this theme. Close other programs, then choose Retry."},
        {"anything else", [] { throw std::runtime_error("vector::_M_range_check"); }, "other",
         "This theme could not be shown. Choose Retry, or choose another theme in the gallery."},
    };
    // What to do, in every text the user reads.
    const std::regex remedy("(Choose|Download|Reinstall|Free|Close|[Tt]ry again|Update|Keep Zorvik open)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FAIL inside the try catches a case whose raise returns without throwing.
        try {
            c.raise();
            FAIL() << "nothing thrown";
        } catch (const std::exception& error) {
            const ThemeFailure failure = themeFailure(error);
            EXPECT_EQ(failure.kind, c.kind);
            EXPECT_EQ(failure.detail, error.what()) << "the error's own text is kept";
            EXPECT_EQ(failure.text, c.text.empty() ? std::string(error.what()) : c.text);
            // Every sentence, whether shared or the error's own, must contain at least one of the
            // remedy words.
            EXPECT_TRUE(std::regex_search(failure.text, remedy)) << failure.text;
            EXPECT_EQ(failure.text.find("error "), std::string::npos) << failure.text;
        }
    }
}

TEST(ThemeFailureTest, TheLogLineNamesThemeKindAndDetail) {
    testing::internal::CaptureStderr();
    // The logged text is the detail, MotionError::unsupported's own message, not the cannot-play
    // sentence the status line gets.
    logThemeFailure("living_jungle_pond_v2", themeFailure(MotionError::unsupported()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zorvik: living_jungle_pond_v2 failed [MotionError unsupported]: Animation for this theme is still being "
              "prepared.\n");
}

// A theme's identifier comes from the settings file and an error's text may quote a package or a
// file name: the log line and the sentence the status line shows echo them escaped, while the
// failure keeps the error's own text.
TEST(ThemeFailureTest, OutsideTextIsEchoedEscaped) {
    testing::internal::CaptureStderr();
    // The newline in the identifier comes out as \n and the byte 0x1b as \x1b, so the log stays on
    // one line. The kind is other, and again the detail is what gets logged.
    logThemeFailure("pond\nzorvik: FAKE", themeFailure(std::runtime_error("a\x1b[2Jb")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorvik: pond\\nzorvik: FAKE failed [other]: a\\x1b[2Jb\n");

    const std::string said = "The folder \xE2\x80\xAE" "redlof is missing.\r Choose Retry.";
    const ThemeFailure failure = themeFailure(DomainError("Zorvik.V2", 2, said));
    EXPECT_EQ(failure.detail, said);
    EXPECT_EQ(failure.text, "The folder \\u202eredlof is missing.\\r Choose Retry.");
}

}  // namespace
}  // namespace zorvik
