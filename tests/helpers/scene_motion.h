#pragma once

#include "core/layertree/v2_motion.h"

namespace zorvik::test {

// The motion of a view showing an artwork of the view's own size: referenceWidth scene units
// across it (so width / referenceWidth points per dp), one loop of `loop` seconds per period.
inline V2Motion sceneMotion(Size view, double referenceWidth, bool isV2 = true, double loop = 12) {
    V2Motion::Facts facts;
    facts.loopSeconds = loop;
    facts.period = loop;
    facts.artwork = view;
    facts.isV2 = isV2;
    facts.referenceWidth = referenceWidth;
    return V2Motion(facts, view, false, V2Tuning());
}

}  // namespace zorvik::test
