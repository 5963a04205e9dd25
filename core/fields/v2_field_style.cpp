#include "core/fields/v2_field_style.h"

namespace zorvik {

const SceneNode& emptyFieldParameters() {
    static const SceneNode empty{SceneNode::Object{}};
    return empty;
}

}  // namespace zorvik
