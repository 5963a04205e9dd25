#pragma once

namespace zorvik {

// The compositor's one shader library: every quad of a frame (solid colours, image and surface
// contents, gradients, finished offscreen groups with or without a mask) is drawn by it.
extern const char* const layerShaderSource;

}  // namespace zorvik
