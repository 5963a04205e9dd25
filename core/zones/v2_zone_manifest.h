#pragma once

// What a zone kind's manifest reader may ask of the package read it runs in. The zones sit below
// the package reader, so a kind never sees its state: the zones section reader implements this
// over it.

#include <initializer_list>
#include <string>

#include "base/files.h"
#include "core/json/scene_node.h"

namespace zorvik {

class V2ZoneManifest {
public:
    virtual ~V2ZoneManifest() = default;
    virtual double loopSeconds() const = 0;
    virtual double period() const = 0;  // the scene period
    // Checks that `file` is a PNG with alpha of the master's size and marks it used; throws
    // ManifestV2Error(field, "must match master dimensions") for another size.
    virtual void requireMasterMask(const std::string& file, const std::string& field) = 0;
    // The verified rg32float contents of a package file, marked used; null when there is none.
    virtual const Bytes* flowFile(const std::string& file) = 0;
    // Stores the flow field the zone of `id` renders with.
    virtual void storeZoneFlow(const std::string& id, Bytes flow) = 0;
    // Stores a value of the scene dictionary under `key` unless one is stored already.
    virtual void storeSceneValueOnce(const std::string& key, SceneNode value) = 0;
};

// True when a / b lies within 1e-9 of a whole number (halves rounded away from zero).
bool isWholeQuotient(double a, double b);

// Whether the entry has `key` with a value that is not null.
bool isGivenKey(const SceneNode& node, const std::string& key);

// The keys every water-type entry shares, checked in their order: "fps" among `rates`, then
// "region".
void readZoneRateAndRegion(const SceneNode& zone, std::initializer_list<double> rates);

}  // namespace zorvik
