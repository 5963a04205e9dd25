// Feeds arbitrary bytes to the theme archive reader as an archive, extracted into a fresh folder.
// Whatever the bytes, extraction either yields exactly the declared flat files or fails with one
// of its errors and leaves no folder; nothing may ever appear outside the destination.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "distribution/theme_archive.h"

namespace {

namespace fs = std::filesystem;

// One private folder per process, on memory where the machine has it; the destination inside it
// is made and removed by every run.
struct Workspace {
    fs::path folder;
    Workspace() {
        std::string pattern = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                              "/zorvik-fuzz-archive-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
    }
    ~Workspace() { zorvik::removeItemQuietly(folder); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Workspace workspace;
    const auto destination = workspace.folder / "out";

    // The archive lives in memory: the reader takes an open descriptor, as the library gives it.
    zorvik::FileDescriptor archive(::memfd_create("archive", MFD_CLOEXEC));
    if (archive.get() < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(archive.get(), data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::lseek(archive.get(), 0, SEEK_SET);

    bool extracted = false;
    try {
        zorvik::ThemeArchive::extractArchive(archive.get(), "archive", destination);
        extracted = true;
    } catch (const zorvik::Error&) {
        // Refusals are the expected outcome for almost every input.
    }
    // Only the destination may exist in the workspace, and only after a success; inside it only
    // regular files.
    for (const auto& item : fs::directory_iterator(workspace.folder))
        if (item.path() != destination || !extracted) std::abort();
    if (extracted) {
        for (const auto& item : fs::directory_iterator(destination))
            if (!item.is_regular_file() || item.is_symlink()) std::abort();
        zorvik::removeItemQuietly(destination);
    }
    return 0;
}
