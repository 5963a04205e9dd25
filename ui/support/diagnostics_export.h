#pragma once

// "Export Diagnostics…": a chooser of its own each time, modeless and without a parent window,
// whose confirmation writes the diagnostics package into the chosen folder. It asks for a folder
// rather than a file name because the package is itself a folder, and Qt's save dialog, given
// the name of an existing folder, enters it instead of offering to replace it.

#include <memory>

class QFileDialog;

namespace zorvik {

class SupportServices;

// Shows a new chooser whose confirmation writes kDiagnosticsPackageName into the chosen folder,
// and returns at once with it (tests answer it; it deletes itself when it closes). Its
// completion holds the services weakly: once they are gone nothing is written. A cancelled
// chooser writes nothing. `services` none: the application's support services.
QFileDialog* exportDiagnostics(const std::shared_ptr<SupportServices>& services = nullptr);

}  // namespace zorvik
