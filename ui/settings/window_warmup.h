#pragma once

namespace zorvik {

// Starts loading the views of the windows the tray and links open (gallery, settings, welcome,
// feedback) into the shared QML engine, off the GUI thread, so that each window's first show only
// builds and paints its items. Called once the displays play; a second call does nothing.
void warmApplicationWindows();

}  // namespace zorvik
