// Include first, before any Highway header, in a file that compiles the CPU forms of a field
// style per SIMD target. Every unit of the program must compile the same targets: Highway picks
// one target for the whole process, and a unit without it would have no function to call.
#include "base/pixels/simd_compile.h"
