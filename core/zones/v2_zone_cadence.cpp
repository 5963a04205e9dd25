#include "core/zones/v2_zone_cadence.h"

namespace zorvik {

V2ZoneCadence::Entry V2ZoneCadence::enterSlot(double t) {
    // Time running backwards (a seek, a new clock) restarts the counting.
    if (!origin || (lastTime && t < *lastTime)) {
        origin = t;
        slot = -1;
        lastTime.reset();
    }
    const std::int64_t s = slotAt(t);
    if (s <= slot) {
        ++notDue;
        return Entry::sameSlot;
    }
    slot = s;
    return lastTime ? Entry::newSlot : Entry::firstFrame;
}

double V2ZoneCadence::lastRendered() const { return lastTime.value_or(0); }

bool V2ZoneCadence::schedule(double t) {
    lastTime = t;
    ++scheduled;
    return true;
}

bool V2ZoneCadence::skipUnchanged() {
    // lastTime stays at the last rendered time, so slow motion accumulates until it shows.
    ++unchanged;
    return false;
}

void V2ZoneCadence::note(double t) {
    if (!origin || (lastTime && t < *lastTime)) origin = t;
    slot = slotAt(t);
    lastTime = t;
}

std::optional<double> V2ZoneCadence::nextSlotStart() const {
    if (!origin || !(fps > 0)) return std::nullopt;
    const double base = epochAligned ? 0 : *origin;
    return base + static_cast<double>(slot + 1) / fps;
}

void V2ZoneCadence::reset() {
    origin.reset();
    lastTime.reset();
    slot = -1;
}

std::int64_t V2ZoneCadence::slotAt(double t) const {
    const double base = epochAligned ? 0 : origin.value_or(t);
    return static_cast<std::int64_t>(std::floor(fps * (t - base) + 1e-7));
}

}  // namespace zorvik
