// The module drawers that this renderer does not draw yet. Each keeps its place in the pass
// order; while it is missing, a scene that uses its module gets MotionError::unsupported in
// `renderingError` (so render() fails instead of showing a frame without it), and the other
// passes still run.

#include "core/layertree/module_keys.h"
#include "core/modules/scene_renderer.h"
#include "core/package/motion_error.h"

namespace zorvik {

void SceneRenderer::noteUnbuiltModule(std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (sceneModuleInUse(scene->manifest().scene, key)) {
            renderingError = std::make_exception_ptr(MotionError::unsupported());
            return;
        }
    }
}

void SceneRenderer::drawSwimmers(BitmapContext&, bool, const Rect&, double) {
    if (scene->v2()) noteUnbuiltModule({"swimmers"});  // version-1 scenes draw no swimmers
}


}  // namespace zorvik
