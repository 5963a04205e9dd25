#pragma once

// Whether a window that was just asked to show reached the screen: exposed (on X11 mapped and
// viewable, on Wayland a configured surface) as opposed to merely visible to Qt, which a window
// is from its show on, before the window manager maps it, and while it is minimised. Main thread
// only.

#include <functional>

class QWindow;

namespace zorvik {

// Runs `done` once: true as soon as `window` is exposed (at once when it already is), false when
// it is hidden, closed or destroyed first, or when there is no window.
void whenExposed(QWindow* window, std::function<void(bool)> done);

}  // namespace zorvik
