#pragma once

#include "base/error.h"

namespace zorvik {

// The failures of preparing a theme's animation. what() is the text the user reads; the case
// says which failure it is, and two errors are equal when their cases are.
class MotionError : public Error {
public:
    enum class Case { unsupported, invalid, exportFailed, interrupted };

    explicit MotionError(Case c);
    static MotionError unsupported() { return MotionError(Case::unsupported); }
    static MotionError invalid() { return MotionError(Case::invalid); }
    static MotionError exportFailed() { return MotionError(Case::exportFailed); }
    static MotionError interrupted() { return MotionError(Case::interrupted); }

    Case errorCase() const { return case_; }
    friend bool operator==(const MotionError& a, const MotionError& b) { return a.case_ == b.case_; }

    static const char* description(Case c);

private:
    Case case_;
};

}  // namespace zorvik
