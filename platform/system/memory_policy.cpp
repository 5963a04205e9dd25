#include "platform/system/memory_policy.h"

#include <malloc.h>

namespace zorvik {

void returnLargeBlocksToSystem() {
    // A fixed threshold also stops the library from moving it. Blocks this large are made a few
    // times per theme, not per frame, so their mapping costs nothing that shows.
    constexpr int threshold = 1 << 20;
    ::mallopt(M_MMAP_THRESHOLD, threshold);
    // Setting the mapping threshold also freezes the trim threshold at its default of 128 KiB,
    // and a render thread's heap then gives its free top back (madvise, a TLB shootdown on every
    // core) whenever a frame's scratch rows are freed, only to fault the same pages in, zeroed,
    // for the next frame: at 3840x2160 a field zone's rows of a band pass 128 KiB, and that churn
    // cost a third of Firefly Lake's CPU there. Blocks below the mapping threshold are the
    // heap's, so the heap keeps as much free at its top.
    ::mallopt(M_TRIM_THRESHOLD, threshold);
}

void returnFreedMemoryToSystem() { ::malloc_trim(0); }

}  // namespace zorvik
