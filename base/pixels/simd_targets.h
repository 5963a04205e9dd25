#pragma once

// The SIMD targets the CPU passes run on. Every kernel is compiled once per target with
// Highway (`foreach_target.h`) and dispatched at run time to the best one this CPU has; tests
// force the baseline to prove that every target draws the same bytes.

#include <string>

namespace zorvik::pixels {

// Limits dispatch to the baseline target (true) or lifts the limit (false). Not for use while
// kernels run on other threads.
void forceBaselineSimd(bool baseline);
// The name of the target dispatch picks now ("AVX2", "SSE4", "EMU128", …).
std::string simdTargetName();

}  // namespace zorvik::pixels
