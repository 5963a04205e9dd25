#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "core/package/scene_manifest.h"
#include "core/json/scene_node.h"
#include "core/json/v2_validation.h"
#include "core/package/manifest_v2_images.h"

namespace zorvik {

// The working state of one version-2 read, shared by the document reader and every section
// reader.
//
// How a section reader plugs in:
//  - Each section has one function below, defined in its own file manifest_v2_<section>.cpp,
//    and ManifestV2::load calls them in this fixed order once the package contents (listing,
//    sizes, digests, formats, decoded images, the prepared master) have passed.
//  - A reader validates root.member(<its key>) with the V2Validation primitives, throwing the
//    first ManifestV2Error it meets; it never catches another reader's error.
//  - Every image it references goes through checkImageFormat(..., images, assetNodes, used),
//    which adds the file to `used`; a flow file it takes from `flowFiles` is added to `used` by
//    hand. A package file that no reader marks used is refused at the end.
//  - It stores what the engine reads in `scene` under its scene key (an absent list section
//    stores an empty array), and the zone reader fills `zones` and `zoneFlowData`.
struct ManifestV2State {
    // Settled by the document reader before any section runs.
    SceneNode root;
    std::string identifier;
    double loopSeconds = 0;
    double period = 0;
    double referenceWidth = 1536;
    std::string masterFile;
    double masterWidth = 0;   // MW, pixels
    double masterHeight = 0;  // MH, pixels
    double aspect() const { return masterHeight / masterWidth; }  // A = MH / MW

    AssetMap assetNodes;                    // the "assets" entries by file name
    std::map<std::string, SceneAsset> assetRecords;  // declared values of every file that passed
    ImageMap images;                        // decoded PNG and WebP assets by file name
    std::map<std::string, Bytes> flowFiles; // verified rg32float contents by file name
    std::set<std::string> used;             // file names the document references
    SceneNode::Object scene;                // the scene dictionary the engine reads

    // Filled by the zone reader.
    std::vector<SceneNode> zones;
    std::map<std::string, Bytes> zoneFlowData;
};

// The section readers, in the order ManifestV2::load runs them.
void readSpritesSection(ManifestV2State& state);
void readDriftersSection(ManifestV2State& state);
void readFlocksSection(ManifestV2State& state);
void readWaterRingsSection(ManifestV2State& state);
void readSteamSection(ManifestV2State& state);
void readTwinklesSection(ManifestV2State& state);
void readShootingStarsSection(ManifestV2State& state);
void readFlipbooksSection(ManifestV2State& state);
void readRainGlassSection(ManifestV2State& state);
void readSwimmersSection(ManifestV2State& state);
void readBlinksSection(ManifestV2State& state);
void readParticlesSection(ManifestV2State& state);
void readZonesSection(ManifestV2State& state);  // "zones" and the legacy "water"
void readLightSection(ManifestV2State& state);  // package-wide field rules, then "light"

// ^[a-z0-9][a-z0-9_-]*$ over the whole text: the form of the theme's and the zones' identifiers.
bool isWellFormedIdentifier(std::string_view id);

}  // namespace zorvik
