#include "base/error.h"

#include "base/display_text.h"

namespace zorvik {

// The path stays raw for callers that act on it; only the text a user may read escapes it.
FileError::FileError(const std::string& path, const std::string& what, int code)
    : Error(what + ": " + displayText(path, kDisplayLineMaxCharacters)), path_(path), code_(code) {}

}  // namespace zorvik
