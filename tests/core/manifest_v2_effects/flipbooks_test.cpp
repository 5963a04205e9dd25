// Flipbooks: frame animations played at a fixed rate or shown by timed keys.
#include "effects_package.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// Loop 10 s: 12 fps over one loop is 120 steps, a whole number of two-frame sequences.
const json kRated = {{"files", {"f0.png", "f1.png"}}, {"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"fps", 12}};
// Timed keys, run with a 1 s loop so the span is 1 s.
const json kTimed = {{"files", {"f0.png", "f1.png"}},
                     {"u", 0.5},
                     {"v", 0.5},
                     {"width", 0.1},
                     {"keys", {{{"at", 0}, {"file", 0}}, {{"at", 0.5}, {"file", 1}}}}};

// Preparation for both base entries: two 8 x 8 frames with alpha, under the names the entries
// list. Sequence and key indices 0 and 1 refer to these.
void twoFrames(EffectsPackage& package) {
    package.addPNG("f0.png", 8, 8);
    package.addPNG("f1.png", 8, 8);
}

// Covers the frame-rate form, in which fps is required and keys is not allowed. The limits on
// frame count, sequence length and flipbook count are each tested one past the edge.
TEST(ManifestV2Flipbooks, RefusesEachMistakeOfAFrameRateFlipbook) {
    expectRefusals(
        "flipbooks", kRated, twoFrames,
        {
            {"nine flipbooks", copies("flipbooks", 9), "flipbooks", "maximum 8 flipbooks"},
            {"no fps", without("/fps"), "flipbooks[]", "missing or unknown keys"},
            {"keys and fps", set("/keys", json::array()), "flipbooks[]", "missing or unknown keys"},
            {"files not a list", set("/files", "f0.png"), "files", "expected array (max 512 entries)"},
            {"one frame", set("/files", {"f0.png"}), "flipbooks.files", "2...16 frames required"},
            {"seventeen frames", set("/files", json(std::vector<std::string>(17, "f0.png"))), "flipbooks.files",
             "2...16 frames required"},
            {"frame not a name", set("/files/1", 1), "flipbooks.files", "expected file names"},
            {"frame of another size", both(addPNG("f2.png", 4, 4), set("/files/1", "f2.png")), "flipbooks.files",
             "frames must share dimensions"},
            {"frame without alpha", both(addPNG("f2.png", 8, 8, PNGKind::rgb), set("/files/1", "f2.png")), "f2.png",
             "requires alpha channel"},
            {"same frame twice", set("/files/1", "f0.png"), "flipbooks.files",
             "each frame once (repeats and order go in sequence)"},
            {"periodLoops", set("/periodLoops", 121), "periodLoops", "invalid numeric value"},
            {"span not dividing", set("/periodLoops", 4), "flipbooks.periodLoops",
             "must divide period/loopSeconds exactly"},
            {"empty sequence", set("/sequence", json::array()), "flipbooks.sequence", "1...64 steps"},
            {"sequence of 65", set("/sequence", json(std::vector<int>(65, 0))), "flipbooks.sequence", "1...64 steps"},
            {"sequence past the frames", set("/sequence", {0, 2}), "flipbooks.sequence", "invalid numeric value"},
            {"sequence missing a frame", set("/sequence", {0, 0}), "flipbooks.sequence", "every file must be shown"},
            {"fps below 1", set("/fps", 0.5), "fps", "invalid numeric value"},
            // 12.05 fps over 10 s is 120.5 steps.
            {"partial steps", set("/fps", 12.05), "flipbooks.fps",
             "fps x periodLoops x loopSeconds must be whole steps and whole sequences"},
            // 12.5 fps over 10 s is 125 steps: not a whole number of two-frame sequences.
            {"partial sequences", set("/fps", 12.5), "flipbooks.fps",
             "fps x periodLoops x loopSeconds must be whole steps and whole sequences"},
            {"crossfade", set("/crossfade", "yes"), "crossfade", "expected bool"},
            {"u", set("/u", 2), "u", "invalid numeric value"},
            {"width", set("/width", 0), "width", "invalid numeric value"},
            {"alpha", set("/alpha", 2), "alpha", "invalid numeric value"},
            {"layer", set("/layer", "sky"), "flipbooks.layer", "midground or front"},
        });
}

// Runs with a 1 s loop and 60 s period, passed as the last two arguments, so the fade limits below
// work on a 1 s span.
TEST(ManifestV2Flipbooks, RefusesEachMistakeOfATimedFlipbook) {
    expectRefusals("flipbooks", kTimed, twoFrames,
                   {
                       {"timed with a sequence", set("/sequence", {0, 1}), "flipbooks[]", "missing or unknown keys"},
                       {"timed with crossfade", set("/crossfade", true), "flipbooks[]", "missing or unknown keys"},
                       {"one key", set("/keys", {{{"at", 0}, {"file", 0}}}), "flipbooks.keys", "2...64 keys"},
                       {"key not an object", set("/keys/1", 0.5), "at", "invalid numeric value"},
                       {"key extra member", set("/keys/0/hold", 1), "flipbooks.keys[]", "missing or unknown keys"},
                       {"at of 1", set("/keys/1/at", 1.0), "at", "invalid numeric value"},
                       {"keys out of order", set("/keys/0/at", 0.75), "flipbooks.keys", "keys sorted by at, distinct"},
                       {"keys at the same time", set("/keys/1/at", 0), "flipbooks.keys", "keys sorted by at, distinct"},
                       {"file past the frames", set("/keys/1/file", 2), "file", "invalid numeric value"},
                       {"fractional file", set("/keys/1/file", 0.5), "file", "invalid numeric value"},
                       {"fade over 4 s", set("/keys/1/fadeSeconds", 4.5), "fadeSeconds", "invalid numeric value"},
                       // On a 1 s span the second key's fade may take the remaining 0.5 s, not 0.6 s.
                       {"fade past the span", set("/keys/1/fadeSeconds", 0.6), "flipbooks.keys.fadeSeconds",
                        "a fade must end before the next key and the span's end"},
                       {"fade past the next key", set("/keys/0/fadeSeconds", 0.51), "flipbooks.keys.fadeSeconds",
                        "a fade must end before the next key and the span's end"},
                       {"a frame never shown", set("/keys/1/file", 0), "flipbooks.keys", "every file must be shown"},
                   },
                   1, 60);
}

// Each case sets the frame count and an optional sequence. Without a sequence, each frame is one
// step of the sequence, so five frames make a five-step sequence.
TEST(ManifestV2Flipbooks, WholeStepsAndWholeSequences) {
    // Loop 2 s: 12.5 fps is 25 steps, whole sequences of five steps but not of four.
    const struct {
        int frames;
        json sequence;
        bool loads;
    } cases[] = {
        {5, nullptr, true},
        {4, nullptr, false},
        {2, {0, 1, 0, 1, 1}, true},  // repeats go in the sequence, which sets the steps
        {3, {0, 1, 2, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, sequence " + c.sequence.dump());
        // With a 2 s loop, 12.5 fps gives 25 steps. These divide into 5 sequences of five steps
        // but into 6.25 sequences of four.
        EffectsPackage package(2, 60);
        json flipbook = kRated;
        // Replaces the base's two files so that the frame count matches the case.
        flipbook["files"] = json::array();
        for (int i = 0; i < c.frames; ++i) {
            package.addPNG("f" + std::to_string(i) + ".png", 8, 8);
            flipbook["files"].push_back("f" + std::to_string(i) + ".png");
        }
        flipbook["fps"] = 12.5;
        // A null sequence means the key is left out entirely, not written as null.
        if (!c.sequence.is_null()) flipbook["sequence"] = c.sequence;
        package.document["flipbooks"] = {flipbook};
        EXPECT_EQ(package.refusal(), c.loads ? std::nullopt
                                             : std::optional<Refusal>(Refusal{
                                                   "flipbooks.fps",
                                                   "fps x periodLoops x loopSeconds must be whole steps and whole "
                                                   "sequences"}));
    }
}

// Both fades end exactly on a limit: key 0 fades from 0 to 0.5 and reaches key 1, and key 1 fades
// from 0.5 to 1.0 and reaches the end of the 1 s span. Equal ends load, while 0.51 and 0.6 are
// refused above.
TEST(ManifestV2Flipbooks, FadeMayEndExactlyAtTheSpansEnd) {
    EffectsPackage package(1, 60);
    twoFrames(package);
    json flipbook = kTimed;
    flipbook["keys"][1]["fadeSeconds"] = 0.5;
    flipbook["keys"][0]["fadeSeconds"] = 0.5;
    // Repeats the base value of 0.5 so the arithmetic above depends on no other line.
    flipbook["keys"][1]["at"] = 0.5;
    // The front layer is accepted here, whereas sky is refused for flipbooks.
    flipbook["layer"] = "front";
    package.document["flipbooks"] = {flipbook};
    EXPECT_EQ(package.refusal(), std::nullopt);
}

// Unlike sprites and drifters, both flipbook forms are stored exactly as written, with no sheet or
// cell added.
TEST(ManifestV2Flipbooks, StoredUnchanged) {
    ManifestV2State state =
        sectionState({{"flipbooks", {kRated, kTimed}}}, {{"f0.png", {8, 8}}, {"f1.png", {8, 8}}}, 1, 60);
    readFlipbooksSection(state);
    EXPECT_EQ(toJSON(state.scene.at("flipbooks")), json::array({kRated, kTimed}));
    // Checks the second frame, to show that every frame is recorded in used, not only the first.
    EXPECT_TRUE(state.used.count("f1.png"));
}

}  // namespace
}  // namespace zorvik::test
