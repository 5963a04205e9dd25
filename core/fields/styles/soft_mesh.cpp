#include "core/fields/styles/soft_mesh.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

SoftMesh::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name, {"forms", "softness", "drift", "rim", "harmonics"});
    forms = fp::whole(node, "forms", 5, 4, 5);
    softness = fp::number(node, "softness", 0.7, 0.3, 1);
    drift = fp::number(node, "drift", 0.1, 0, 0.25);
    rim = fp::number(node, "rim", 0.16, 0, 0.5);
    harmonics = fp::harmonics(node, name, "form", forms, 8, {1, 2, 1, 3, 2});
}

UniformBlock SoftMesh::Parameters::packed() const {
    UniformBlock block{FieldVector::of(static_cast<double>(forms), softness, drift, rim)};
    fp::appendHarmonicRows(block, harmonics);
    return block;
}

}  // namespace zorvik
