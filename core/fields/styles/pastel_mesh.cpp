#include "core/fields/styles/pastel_mesh.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

PastelMesh::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"forms", "radius", "opacity", "drift", "morph", "colorSlide", "depth", "vignette", "harmonics"});
    forms = fp::whole(node, "forms", 5, 4, 6);
    radius = fp::number(node, "radius", 0.58, 0.35, 0.8);
    opacity = fp::number(node, "opacity", 0.94, 0.5, 1);
    drift = fp::number(node, "drift", 0.16, 0.04, 0.22);
    morph = fp::number(node, "morph", 0.2, 0, 0.3);
    colorSlide = fp::number(node, "colorSlide", 0.06, 0, 0.22);
    depth = fp::number(node, "depth", 0.06, 0, 0.16);
    vignette = fp::number(node, "vignette", 0.06, 0, 0.08);
    harmonics = fp::harmonics(node, name, "form", forms, 4, {3, 4, 3, 4, 2, 3});
}

UniformBlock PastelMesh::Parameters::packed() const {
    UniformBlock block{
        FieldVector::of(static_cast<double>(forms), radius, opacity, drift),
        FieldVector::of(morph, colorSlide, depth, vignette),
    };
    fp::appendHarmonicRows(block, harmonics);
    return block;
}

}  // namespace zorvik
