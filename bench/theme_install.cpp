// Theme archives and installs, measured in a memory-backed folder so that disk flushes do not
// dominate; best of the repetitions. Ratios within this process compare CPU time (steadier on a
// busy machine; on a memory folder the copies are CPU work too); the one against bsdtar compares
// wall time, as bsdtar runs in a child process.
//   extractArchive of a 100,000,000-byte, 25-entry archive against the floor of the same work
//   done bare (read, SHA-256, write, flush of the same entries), and against bsdtar -xf of an
//   uncompressed tar of the same entries (which does not hash);
//   installTheme of a ~50 MB version-2 theme with a pass-through validation against its floor,
//   sha256OfFile plus extractArchive of the same archive.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/sha256.h"
#include "distribution/file_digest.h"
#include "distribution/theme_archive.h"
#include "distribution/theme_library.h"
#include "helpers/temporary_folder.h"
#include "tests/distribution/library/library_fixture.h"

extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 1 << 20;

struct Workspace {
    test::TemporaryFolder folder{"zorvik-bench-install", test::TemporaryFolder::memoryBase()};
    test::ArchiveBuilder largest;  // 25 entries, 100,000,000 bytes in all
    fs::path archive = folder / "largest.zvstore";
    fs::path tar = folder / "largest.tar";
    std::size_t contentsOffset = 0;  // where the first entry's bytes start
    test::TestThemeArchive theme;  // a version-2 theme of about 50 MB

    Workspace() {
        std::mt19937_64 random(7);
        largest.add("manifest.json", std::string_view(R"({"schemaVersion":2,"id":"largest"})"));
        const std::size_t rest = 100'000'000 - largest.entries[0].bytes.size();
        for (std::size_t i = 0; i < 24; ++i) {
            Bytes bytes(rest / 24 + (i < rest % 24 ? 1 : 0));
            for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
                const auto value = random();
                std::memcpy(bytes.data() + j, &value, 8);
            }
            largest.add("layer" + std::to_string(i) + ".png", bytes);
        }
        largest.write(archive);
        contentsOffset = largest.entryOffset(0);  // hashes every entry for the table: not inside a timing

        const auto entries = folder / "entries";
        fs::create_directory(entries);
        std::vector<std::string> args = {"bsdtar", "-cf", tar.string(), "-C", entries.string()};
        for (const auto& entry : largest.entries) {
            writeFileAtomically(entries / entry.path, entry.bytes, 0600);
            args.push_back(entry.path);
        }
        if (run(args) != 0) throw std::runtime_error("bsdtar could not create the tar");
        removeItemQuietly(entries);

        // 23 water zones of 2 MiB flow fields, the master and the manifest: 25 entries.
        theme = test::makeThemeArchive(folder / "theme.zvstore", "large", 1, 0, 23);
    }

    static int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

// Runs `body` once per iteration into a destination that does not exist yet, removing it
// outside the timing.
template <typename Body>
void eachIntoFreshFolder(benchmark::State& state, Body body) {
    const auto destination = workspace().folder / "out";
    for (auto _ : state) {
        body(destination);
        state.PauseTiming();
        removeItemQuietly(destination);
        state.ResumeTiming();
    }
}

void BM_ExtractArchive(benchmark::State& state) {
    eachIntoFreshFolder(state, [](const fs::path& out) { ThemeArchive::extractArchive(workspace().archive, out); });
}

// The same reads, digests, writes and flushes with no checks at all.
void BM_ExtractFloor(benchmark::State& state) {
    const auto& w = workspace();
    eachIntoFreshFolder(state, [&](const fs::path& out) {
        FileDescriptor in(::open(w.archive.c_str(), O_RDONLY | O_CLOEXEC));
        ::lseek(in.get(), static_cast<off_t>(w.contentsOffset), SEEK_SET);
        ::mkdir(out.c_str(), 0700);
        std::vector<std::uint8_t> buffer(kChunk);
        for (const auto& entry : w.largest.entries) {
            FileDescriptor file(::open((out / entry.path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            Sha256Hasher hasher;
            for (std::size_t left = entry.bytes.size(); left > 0;) {
                const auto n = ::read(in.get(), buffer.data(), std::min(left, kChunk));
                if (n <= 0) throw std::runtime_error("short archive");
                hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
                if (::write(file.get(), buffer.data(), static_cast<std::size_t>(n)) != n)
                    throw std::runtime_error("short write");
                left -= static_cast<std::size_t>(n);
            }
            ::fsync(file.get());
            benchmark::DoNotOptimize(hasher.finish());
        }
    });
}

void BM_Bsdtar(benchmark::State& state) {
    const auto& w = workspace();
    eachIntoFreshFolder(state, [&](const fs::path& out) {
        ::mkdir(out.c_str(), 0700);
        if (Workspace::run({"bsdtar", "-xf", w.tar.string(), "-C", out.string()}) != 0) state.SkipWithError("bsdtar");
    });
}

void BM_InstallTheme(benchmark::State& state) {
    const auto& w = workspace();
    const auto catalogTheme = w.theme.theme();
    const auto root = w.folder / "library";
    ThemeLibrary library(root, [](const fs::path&, const std::string&) {});
    for (auto _ : state) {
        library.installTheme(catalogTheme, w.theme.file, test::kAppVersion);
        state.PauseTiming();
        library.removeTheme(catalogTheme.id);
        state.ResumeTiming();
    }
}

void BM_InstallFloor(benchmark::State& state) {
    const auto& w = workspace();
    eachIntoFreshFolder(state, [&](const fs::path& out) {
        benchmark::DoNotOptimize(sha256OfFile(w.theme.file));
        ThemeArchive::extractArchive(w.theme.file, out);
    });
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(false);
}

BENCHMARK(BM_ExtractArchive)->Apply(configure);
BENCHMARK(BM_ExtractFloor)->Apply(configure);
BENCHMARK(BM_Bsdtar)->Apply(configure);
BENCHMARK(BM_InstallTheme)->Apply(configure);
BENCHMARK(BM_InstallFloor)->Apply(configure);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(
        argc, argv,
        {{"BM_ExtractArchive", "BM_ExtractFloor", "extractArchive 100 MB / read+SHA-256+write+fsync floor", 1.1},
         {"BM_ExtractArchive", "BM_Bsdtar", "extractArchive 100 MB / bsdtar -xf (no hashing)", 1.5, true},
         {"BM_InstallTheme", "BM_InstallFloor", "installTheme 50 MB / sha256OfFile+extractArchive floor", 1.1}});
}
