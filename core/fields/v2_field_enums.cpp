#include "core/fields/v2_field_enums.h"

namespace zorvik {

ColorSpace colorSpace(V2FieldColor color) {
    return color == V2FieldColor::p3 ? ColorSpace::displayP3() : ColorSpace::sRGB();
}

}  // namespace zorvik
