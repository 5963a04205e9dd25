#include <cmath>
#include <set>

#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

std::set<double> allIndexes(std::size_t count) {
    std::set<double> indexes;
    for (std::size_t i = 0; i < count; ++i) indexes.insert(static_cast<double>(i));
    return indexes;
}

void validateFrames(ManifestV2State& state, const std::vector<SceneNode>& files) {
    V::require(files.size() >= 2 && files.size() <= 16, "flipbooks.files", "2...16 frames required");
    ImageRef first;
    std::set<std::string> names;
    for (const auto& file : files) {
        V::require(file.isString(), "flipbooks.files", "expected file names");
        const ImageRef image = pngWithAlpha(state, file.stringValue());
        if (!first) first = image;
        V::require(image->width() == first->width() && image->height() == first->height(), "flipbooks.files",
                   "frames must share dimensions");
        names.insert(file.stringValue());
    }
    V::require(names.size() == files.size(), "flipbooks.files", "each frame once (repeats and order go in sequence)");
}

// A flipbook played at a fixed rate: its span must hold whole steps and whole sequences.
void validateFrameRate(const SceneNode& flipbook, const std::vector<SceneNode>& files, double span) {
    double steps = static_cast<double>(files.size());
    if (flipbook.hasKey("sequence")) {
        const auto sequence = V::array(flipbook, "sequence", true);
        V::require(!sequence.empty() && sequence.size() <= 64, "flipbooks.sequence", "1...64 steps");
        std::set<double> shown;
        for (int index : V::flipbookSequence(sequence, files)) shown.insert(index);
        V::require(shown == allIndexes(files.size()), "flipbooks.sequence", "every file must be shown");
        steps = static_cast<double>(sequence.size());
    }
    const double fps = V::number(flipbook, "fps", 0, true, false, 1, 24);
    const double total = span * fps, whole = std::round(total);
    V::require(std::abs(total - whole) <= 1e-6 && std::fmod(whole, steps) == 0, "flipbooks.fps",
               "fps x periodLoops x loopSeconds must be whole steps and whole sequences");
    V::optionalBool(flipbook, "crossfade");
}

// A flipbook shown by timed keys: each key starts a frame at a fraction of the span.
void validateTimedKeys(const SceneNode& flipbook, const std::vector<SceneNode>& files, double span) {
    const auto keys = V::array(flipbook, "keys", true);
    V::require(keys.size() >= 2 && keys.size() <= 64, "flipbooks.keys", "2...64 keys");
    const double lastFile = static_cast<double>(files.size()) - 1;
    std::set<double> shown;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SceneNode& key = keys[i];
        V::validateKeys(key, "flipbooks.keys[]", {"at", "file"}, {"fadeSeconds"});
        const double at = V::number(key, "at", 0, true, false, 0, 0.999999999);
        const double fade = V::number(key, "fadeSeconds", 0, false, false, 0, 4);
        shown.insert(V::number(key, "file", 0, true, true, 0, lastFile));
        const double next = i + 1 < keys.size() ? V::number(keys[i + 1], "at", 0, true, false, 0, 0.999999999) : 1.0;
        V::require(at < next, "flipbooks.keys", "keys sorted by at, distinct");
        V::require(at + fade / span <= next + 1e-12, "flipbooks.keys.fadeSeconds",
                   "a fade must end before the next key and the span's end");
    }
    V::require(shown == allIndexes(files.size()), "flipbooks.keys", "every file must be shown");
}

}  // namespace

void readFlipbooksSection(ManifestV2State& state) {
    const auto flipbooks = V::array(state.root, "flipbooks", false);
    V::require(flipbooks.size() <= 8, "flipbooks", "maximum 8 flipbooks");
    for (const auto& flipbook : flipbooks) {
        const bool timed = flipbook.hasKey("keys");
        std::vector<std::string> required{"files", "u", "v", "width", timed ? "keys" : "fps"};
        std::vector<std::string> optional{"alpha", "layer", "periodLoops"};
        if (!timed) optional.insert(optional.begin(), {"sequence", "crossfade"});
        V::validateKeys(flipbook, "flipbooks[]", required, optional);
        const auto files = V::array(flipbook, "files", true);
        validateFrames(state, files);
        const double periodLoops = V::number(flipbook, "periodLoops", 1, false, true, 1, 120);
        V::require(spanDividesPeriod(state, periodLoops), "flipbooks.periodLoops",
                   "must divide period/loopSeconds exactly");
        const double span = state.loopSeconds * periodLoops;
        if (timed)
            validateTimedKeys(flipbook, files, span);
        else
            validateFrameRate(flipbook, files, span);
        V::unitNumbers(flipbook, {"u", "v"});
        V::number(flipbook, "width", 0, true, false, 0.000001, 1);
        V::optionalRanges(flipbook, {{"alpha", 0, 1}});
        requireChoice(flipbook, "layer", {"midground", "front"}, "flipbooks.layer", "midground or front");
    }
    storeSection(state, "flipbooks", flipbooks);
}

}  // namespace zorvik
