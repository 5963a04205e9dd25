#pragma once

namespace zorvik {

// Seconds on the monotonic clock: the one time base of scene clocks, display links and timers.
double hostTime();

}  // namespace zorvik
