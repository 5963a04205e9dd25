#include "core/layertree/v2_tuning.h"

namespace zorvik {

V2Tuning& V2Tuning::current() {
    static V2Tuning tuning;
    return tuning;
}

}  // namespace zorvik
