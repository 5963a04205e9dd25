#include "base/error.h"

namespace zorvik {

FileError::FileError(const std::string& path, const std::string& what, int code)
    : Error(what + ": " + path), path_(path), code_(code) {}

}  // namespace zorvik
