#include "core/fields/styles/lava_drift.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

LavaDrift::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"blobs", "radius", "rise", "drift", "stretch", "softness", "heat", "depth", "sheen", "highlight",
                   "harmonics"});
    blobs = fp::whole(node, "blobs", 5, 4, 6);
    radius = fp::number(node, "radius", 0.31, 0.28, 0.44);
    rise = fp::number(node, "rise", 0.13, 0.06, 0.24);
    drift = fp::number(node, "drift", 0.075, 0.02, 0.14);
    stretch = fp::number(node, "stretch", 0.18, 0, 0.32);
    softness = fp::number(node, "softness", 0.012, 0.01, 0.015);
    heat = fp::number(node, "heat", 1.0, 0.5, 1.4);
    depth = fp::number(node, "depth", 0.48, 0, 0.8);
    sheen = fp::number(node, "sheen", 0.8, 0, 1.2);
    highlight = fp::highlight(node, name, {1.0f, 0.88f, 0.67f});
    harmonics = fp::harmonics(node, name, "blob", blobs, 3, {2, 1, 2, 1, 2, 1});
}

UniformBlock LavaDrift::Parameters::packed() const {
    UniformBlock block{
        FieldVector::of(static_cast<double>(blobs), radius, rise, drift),
        FieldVector::of(stretch, softness, heat, depth),
        {highlight[0], highlight[1], highlight[2], static_cast<float>(sheen)},
    };
    fp::appendHarmonicRows(block, harmonics);
    return block;
}

}  // namespace zorvik
