#pragma once

namespace zorvik {

// Blocks of a mebibyte or more (decoded images, frame surfaces, pixel buffers) get mappings of
// their own, which go back to the system when freed. Without this the C library raises its
// mapping threshold to the largest block freed so far, so after a theme's start-up its big
// buffers come from the heap, and the space its temporary ones leave there stays with the
// process (about 45 MiB while the default theme plays). Each heap keeps up to a mebibyte free at
// its top, so the scratch rows a render thread frees after every frame are not handed back and
// faulted in again. Call once, early in main, before threads start.
void returnLargeBlocksToSystem();

// Hands back to the system the memory the C library keeps free inside its heaps. A theme's trees,
// zones and pictures are built by several threads, each allocating from a heap of its own, and
// what an apply frees there stays with the process: the library gives back only a heap's free
// top, so the resident size climbs from apply to apply while what is allocated stays the same.
// Walks every heap (milliseconds): call it off the main thread, after memory was let go in bulk.
void returnFreedMemoryToSystem();

}  // namespace zorvik
