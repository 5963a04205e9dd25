#include "platform/system/memory_policy.h"

#include <malloc.h>

namespace zorvik {

void returnLargeBlocksToSystem() {
    // A fixed threshold also stops the library from moving it. Blocks this large are made a few
    // times per theme, not per frame, so their mapping costs nothing that shows.
    constexpr int threshold = 1 << 20;
    ::mallopt(M_MMAP_THRESHOLD, threshold);
}

void returnFreedMemoryToSystem() { ::malloc_trim(0); }

}  // namespace zorvik
