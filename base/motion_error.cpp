/*
 * Maps each MotionError case to the sentence the user reads; the constructor passes it to Error,
 * so what() returns it, and keeps the case for comparison.
 */
#include "base/motion_error.h"

namespace zorvik {

MotionError::MotionError(Case c) : Error(description(c)), case_(c) {}

const char* MotionError::description(Case c) {
    switch (c) {
        case Case::unsupported:
            return "Animation for this theme is still being prepared.";
        case Case::invalid:
            return "The animation download could not be verified. Please try again.";
        case Case::exportFailed:
            return "The animation could not be exported. Please try again.";
        case Case::interrupted:
            return "Export was interrupted. Keep Zorvik open and try again.";
    }
    // Reached only for a value cast into Case outside the four enumerators, which gets empty text.
    return "";
}

}  // namespace zorvik
