#include "platform/system/application_id.h"

namespace zorvik {

std::string_view applicationID() {
    // Defined for this file alone (platform/CMakeLists.txt), so changing the id rebuilds one file.
    return ZORVIK_APP_ID;
}

std::string desktopEntryName() {
    return std::string(applicationID()) + ".desktop";
}

}  // namespace zorvik
