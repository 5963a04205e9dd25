#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/package/manifest_v2.h"
#include "core/package/manifest_v2_state.h"
#include "helpers/package_builder_v2.h"

namespace zorvik::test {

using Refusal = std::pair<std::string, std::string>;

// A version-2 package on disk that loads: a 200 x 100 opaque PNG master ("master.png"), a 10 s
// loop and a 60 s period. Tests add images and section entries to `document`, then load it.
class EffectsPackage {
public:
    explicit EffectsPackage(double loopSeconds = 10, double period = 60);

    V2PackageBuilder builder;
    nlohmann::json& document = builder.document;

    void addPNG(const std::string& name, int width, int height, PNGKind kind = PNGKind::rgba) {
        builder.addPNG(name, width, height, kind);
    }
    void addWebP(const std::string& name, int width, int height, WebPKind kind = WebPKind::lossless) {
        builder.addWebP(name, width, height, kind);
    }
    // Makes the master a lossless WebP of the same size ("master.webp").
    void useWebPMaster();

    ManifestV2 load();
    // The (field, reason) the reader refuses the package with; nothing when it loads. Errors of
    // other kinds propagate.
    std::optional<Refusal> refusal();
};

// One mistake in an otherwise valid document: the edit changes the section's first entry (or,
// through the package, the document and its files), and the reader must refuse it with exactly
// this field and reason.
struct Mistake {
    std::string name;
    std::function<void(nlohmann::json& entry, EffectsPackage& package)> edit;
    std::string field;
    std::string reason;
};

// An image the section readers see in sectionState(): its pixel size, alpha and asset format.
struct ImageSpec {
    int width = 1;
    int height = 1;
    bool alpha = true;
    const char* format = "png";
};

using Edit = std::function<void(nlohmann::json& entry, EffectsPackage& package)>;

// Edits of the entry by JSON pointer ("/pivot/u"): set a value, or remove the member.
inline Edit set(const std::string& pointer, const nlohmann::json& value) {
    return [pointer, value](nlohmann::json& entry, EffectsPackage&) {
        entry[nlohmann::json::json_pointer(pointer)] = value;
    };
}
inline Edit without(const std::string& pointer) {
    return [pointer](nlohmann::json& entry, EffectsPackage&) {
        const nlohmann::json::json_pointer path(pointer);
        entry[path.parent_pointer()].erase(path.back());
    };
}
// Sets several top-level members of the entry at once.
inline Edit change(const nlohmann::json& members) {
    return [members](nlohmann::json& entry, EffectsPackage&) { entry.update(members); };
}
// Several edits in order.
inline Edit both(Edit first, Edit second) {
    return [first, second](nlohmann::json& entry, EffectsPackage& package) {
        first(entry, package);
        second(entry, package);
    };
}
// The section holding `count` copies of its first entry.
inline Edit copies(const std::string& section, std::size_t count) {
    return [section, count](nlohmann::json& entry, EffectsPackage& package) {
        const nlohmann::json one = entry;
        package.document[section] = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) package.document[section].push_back(one);
    };
}

// Runs each mistake on a fresh package: prepare() adds the images the entry needs, `entry` is
// put as the only element of `section`, the mistake's edit is applied, and the load must be
// refused with exactly the listed field and reason. The unchanged entry must load.
void expectRefusals(const std::string& section, const nlohmann::json& entry,
                    const std::function<void(EffectsPackage&)>& prepare, const std::vector<Mistake>& mistakes,
                    double loopSeconds = 10, double period = 60);

// The working state the section readers see, for a document whose images are made in memory
// (master 200 x 100 pixels), so a test can look at what a section stores in the scene.
ManifestV2State sectionState(const nlohmann::json& document, const std::map<std::string, ImageSpec>& images,
                             double loopSeconds = 10, double period = 60);

SceneNode node(const nlohmann::json& value);
// A stored node as JSON, to compare with what a test expects.
nlohmann::json toJSON(const SceneNode& value);

inline EffectsPackage::EffectsPackage(double loopSeconds, double period) {
    document["loopSeconds"] = loopSeconds;
    document["period"] = period;
    builder.setPNGMaster(200, 100);
}

inline void EffectsPackage::useWebPMaster() {
    std::filesystem::remove(builder.directory() / "master.png");
    document["assets"].erase("master.png");
    builder.setWebPMaster(200, 100);
}

inline ManifestV2 EffectsPackage::load() {
    builder.write();
    return ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt);
}

inline std::optional<Refusal> EffectsPackage::refusal() {
    try {
        load();
    } catch (const ManifestV2Error& error) {
        return Refusal{error.field(), error.reason()};
    }
    return std::nullopt;
}

inline void expectRefusals(const std::string& section, const nlohmann::json& entry,
                           const std::function<void(EffectsPackage&)>& prepare, const std::vector<Mistake>& mistakes,
                           double loopSeconds, double period) {
    {
        SCOPED_TRACE(section + ": the unchanged entry");
        EffectsPackage package(loopSeconds, period);
        prepare(package);
        package.document[section] = nlohmann::json::array({entry});
        EXPECT_EQ(package.refusal(), std::nullopt);
    }
    for (const auto& mistake : mistakes) {
        SCOPED_TRACE(section + ": " + mistake.name);
        EffectsPackage package(loopSeconds, period);
        prepare(package);
        package.document[section] = nlohmann::json::array({entry});
        mistake.edit(package.document[section][0], package);
        EXPECT_EQ(package.refusal(), (Refusal{mistake.field, mistake.reason}));
    }
}

inline SceneNode node(const nlohmann::json& value) {
    return SceneNode::decode(value.dump());
}

inline nlohmann::json toJSON(const SceneNode& value) {
    switch (value.kind()) {
        case SceneNode::Kind::object: {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [key, member] : value.objectValue()) object[key] = toJSON(member);
            return object;
        }
        case SceneNode::Kind::array: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : value.arrayValue()) array.push_back(toJSON(element));
            return array;
        }
        case SceneNode::Kind::number:
            return value.numberValue();
        case SceneNode::Kind::string:
            return value.stringValue();
        case SceneNode::Kind::boolean:
            return value.boolValue();
        case SceneNode::Kind::null:
            return nullptr;
    }
    return nullptr;
}

inline ManifestV2State sectionState(const nlohmann::json& document, const std::map<std::string, ImageSpec>& images,
                                    double loopSeconds, double period) {
    ManifestV2State state;
    state.root = node(document);
    state.identifier = "effects";
    state.loopSeconds = loopSeconds;
    state.period = period;
    state.referenceWidth = state.root.number("referenceWidth", 1536);
    state.masterFile = "master.png";
    state.masterWidth = 200;
    state.masterHeight = 100;
    for (const auto& [name, spec] : images) {
        Image::Description description;
        description.width = spec.width;
        description.height = spec.height;
        description.bytesPerRow = static_cast<std::size_t>(spec.width) * 4;
        description.alphaInfo = spec.alpha ? AlphaInfo::premultipliedFirst : AlphaInfo::noneSkipFirst;
        state.images[name] = Image::make(description, std::vector<std::uint8_t>(description.bytesPerRow * spec.height));
        state.assetNodes[name] = node({{"format", spec.format}});
    }
    state.used = {state.masterFile};
    return state;
}

// Adds a PNG of the given size to the package as an edit of a refusal case.
inline Edit addPNG(const std::string& name, int width, int height, PNGKind kind = PNGKind::rgba) {
    return [=](nlohmann::json&, EffectsPackage& package) { package.addPNG(name, width, height, kind); };
}

// A region in the artwork's unit square, as the manifest writes it.
inline nlohmann::json region(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// A package preparation that adds nothing.
inline void nothing(EffectsPackage&) {}

}  // namespace zorvik::test
