#pragma once

namespace zorvik {

// Seconds on the monotonic clock: the one time base of scene clocks, display links and timers.
double hostTime();

// Seconds since boot, counting suspend and ignoring changes of the wall clock: for gates that
// must open on time whatever the user does to the clock.
double bootClockSeconds();

}  // namespace zorvik
