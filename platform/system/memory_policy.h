#pragma once

namespace zorvik {

// Blocks of a mebibyte or more (decoded images, frame surfaces, pixel buffers) get mappings of
// their own, which go back to the system when freed. Without this the C library raises its
// mapping threshold to the largest block freed so far, so after a theme's start-up its big
// buffers come from the heap, and the space its temporary ones leave there stays with the
// process (about 45 MiB while the default theme plays). Call once, early in main, before
// threads start.
void returnLargeBlocksToSystem();

}  // namespace zorvik
