/*
 * Reads two kernel clocks with clock_gettime, each turned into seconds as a double with nanosecond
 * fractions.
 */
#include "base/host_time.h"

#include <time.h>

namespace zorvik {

double hostTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double bootClockSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace zorvik
