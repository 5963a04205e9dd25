// memory_policy_probe [plain]: what a render thread's frames cost the system in page faults under
// the process's memory policy (or, with "plain", the C library's defaults). A worker thread, with
// a heap of its own as the render threads have, and then the main thread each draw 20 "frames":
// the scratch rows of a band of a 3840-pixel-wide zone (eight blocks under a mebibyte, about
// 900 KiB in all) allocated, written whole and freed, and a small record of the frame made after
// them that lives until the next frame's rows are freed. Prints "worker <faults> main <faults>":
// the page faults of the frames after the first, when every page the rows need has been touched
// once. Built without the sanitizers, which bring an allocator of their own.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system/memory_policy.h"

namespace {

long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The faults of frames 2 … 20 on the calling thread.
long frameFaults() {
    constexpr std::size_t rowBytes = 3840 * 4 * 8, rows = 8;
    long before = 0;
    void* record = nullptr;
    for (int frame = 0; frame < 20; ++frame) {
        if (frame == 1) before = threadFaults();
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < rows; ++i) {
            void* block = std::malloc(rowBytes);
            if (block == nullptr) std::abort();
            std::memset(block, frame, rowBytes);
            blocks.push_back(block);
        }
        // Volatile reads keep the writes from being dropped with the blocks.
        for (void* block : blocks) static_cast<void>(*static_cast<volatile unsigned char*>(block));
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
        std::free(record);
        record = std::malloc(64);
    }
    std::free(record);
    return threadFaults() - before;
}

}  // namespace

int main(int argc, char** argv) {
    if (!(argc > 1 && std::strcmp(argv[1], "plain") == 0)) zorvik::returnLargeBlocksToSystem();
    long worker = 0;
    std::thread([&] { worker = frameFaults(); }).join();
    const long main = frameFaults();
    std::printf("worker %ld main %ld\n", worker, main);
    return 0;
}
