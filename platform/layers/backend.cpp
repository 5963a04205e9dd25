#include "platform/layers/backend.h"

namespace zorvik {

bool Backend::canShowFramesOf(const FrameHost&, const FrameHost&) const { return false; }

void Backend::showFramesOf(FrameHost&, FrameHost*) const {}

bool Backend::showsFramesOf(const FrameHost&, const FrameHost&) const { return false; }

}  // namespace zorvik
