/*
 * Exports a diagnostic snapshot as a folder holding its JSON and its joined log lines, built under
 * a temporary name beside the destination and then renamed into place. The rename never
 * overwrites: an occupied name is replaced only after isEarlierPackage confirms an earlier export,
 * by an atomic exchange that is checked again and undone if what came out differs; otherwise the
 * next numbered name is tried. Any failure removes the temporary folder before the error is passed
 * on.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "base/error.h"
#include "base/files.h"
#include "base/private_folder.h"
#include "support/diagnostic_snapshot.h"

namespace zorvik {

namespace {

constexpr int kMaxNameTries = 1000;

void writeFileAt(int folder, const char* name, const std::string& text, const std::filesystem::path& shownAs) {
    // O_EXCL and O_NOFOLLOW make the call fail rather than write into an existing file or through
    // a link; the fsync puts the content on disk before the folder is moved into place.
    FileDescriptor fd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) throwFileErrorFromErrno(shownAs / name, "Could not create file");
    writeFully(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), shownAs / name);
    if (::fsync(fd.get()) != 0) throwFileErrorFromErrno(shownAs / name, "Could not flush file");
}

// A real folder (not a link) holding exactly the regular files "metrics.json" and "recent.log":
// what an earlier export left, and the only thing an export may replace.
bool isEarlierPackage(int parent, const std::string& name) {
    FileDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return false;
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and folder keeps its own for fstatat.
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (!listing) return false;
    std::set<std::string> names;
    bool onlyFiles = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW makes a link to a regular file count as something other than a file.
        if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            onlyFiles = false;
        names.insert(entryName);
    }
    ::closedir(listing);
    return onlyFiles && names == std::set<std::string>{"metrics.json", "recent.log"};
}

// "<stem> N<ext>" for the Nth try; the name itself first.
std::string candidateName(const std::filesystem::path& name, int attempt) {
    if (attempt == 1) return name.string();
    // Attempt 3 for "Zorvik-diagnostics.zvdiagnostics" gives "Zorvik-diagnostics 3.zvdiagnostics".
    return name.stem().string() + " " + std::to_string(attempt) + name.extension().string();
}

}  // namespace

std::filesystem::path writeDiagnosticsPackageAt(const std::filesystem::path& destination,
                                                const DiagnosticSnapshot& snapshot) {
    const std::string metrics = toJSON(snapshot).dump(2);  // members sorted by name
    std::string log;
    for (std::size_t i = 0; i < snapshot.logs.size(); ++i) log += (i ? "\n" : "") + snapshot.logs[i];

    const auto parentPath = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    FileDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) throwFileErrorFromErrno(parentPath, "Could not open folder");

    // The package is built complete in a hidden sibling, then moved into place in one step.
    const std::string temporary = atomicWriteTemporaryName(destination.filename().string());
    if (::mkdirat(parent.get(), temporary.c_str(), 0755) != 0)
        throwFileErrorFromErrno(parentPath / temporary, "Could not create folder");
    try {
        FileDescriptor folder(::openat(parent.get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) throwFileErrorFromErrno(parentPath / temporary, "Could not open folder");
        writeFileAt(folder.get(), "metrics.json", metrics, parentPath / temporary);
        writeFileAt(folder.get(), "recent.log", log, parentPath / temporary);
        ::fsync(folder.get());

        for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
            const std::string name = candidateName(destination.filename(), attempt);
            // RENAME_NOREPLACE fails with EEXIST when the name is taken, so nothing can be
            // overwritten between a check and the move.
            if (::renameat2(parent.get(), temporary.c_str(), parent.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
                ::fsync(parent.get());
                return parentPath / name;
            }
            if (errno != EEXIST) throwFileErrorFromErrno(parentPath / name, "Could not move the package into place");
            // Anything other than an earlier package is left untouched and the next number is
            // tried.
            if (!isEarlierPackage(parent.get(), name)) continue;
            // The exchange swaps both entries in one step, so the name is never empty; the earlier
            // package now sits under the temporary name.
            if (::renameat2(parent.get(), temporary.c_str(), parent.get(), name.c_str(), RENAME_EXCHANGE) != 0)
                throwFileErrorFromErrno(parentPath / name, "Could not replace the earlier package");
            // What came out must still be the earlier package; anything swapped in meanwhile goes
            // back where it was.
            if (isEarlierPackage(parent.get(), temporary)) {
                removeTreeAt(parent.get(), temporary);
                ::fsync(parent.get());
                return parentPath / name;
            }
            // Swapping back puts the other item at its name again and the new package under the
            // temporary name, ready for the next number.
            if (::renameat2(parent.get(), temporary.c_str(), parent.get(), name.c_str(), RENAME_EXCHANGE) != 0)
                throwFileErrorFromErrno(parentPath / name, "Could not restore an item");
        }
        // After kMaxNameTries names, from the plain one up to " 1000", the export gives up.
        throw FileError(destination.string(), "No free name for the package", EEXIST);
    } catch (...) {
        // Removes the temporary folder with whatever it holds at that moment, then rethrows the
        // original error.
        removeTreeAt(parent.get(), temporary);
        throw;
    }
}

}  // namespace zorvik
