#pragma once

// The bitmap redraw helper lives with the graphics layer, where the simulations below the layer
// tree reach it too; this name stays for code that has always included it here.
#include "platform/graphics/image_drawing.h"
