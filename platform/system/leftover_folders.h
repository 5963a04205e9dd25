#pragma once

// The folders the application writes whole files to (base/files.h), as the start's removal of what
// killed writes left there sees them (base/atomic_write_leftovers.h): its own folders of settings,
// data and caches with everything beneath them; and, in the desktop's folders other programs write
// too, only the temporary files of what the application writes there (the login item, the link
// handler, the lists of the user's choices of applications).

#include <vector>

#include "base/atomic_write_leftovers.h"

namespace zorvik {

// Of this user's XDG folders; reads the environment, so called on the main thread.
std::vector<LeftoverFolder> applicationLeftoverFolders();

}  // namespace zorvik
