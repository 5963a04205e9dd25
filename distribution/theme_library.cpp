#include "distribution/theme_library.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/uuid.h"
#include "distribution/distribution_error.h"
#include "distribution/json_record.h"
#include "distribution/theme_id.h"

namespace zorvik {

namespace {

namespace fs = std::filesystem;
using Kind = DistributionError::Kind;

constexpr std::string_view kIndexName = "installed.json";
constexpr std::string_view kSetAsideIndexName = "installed.json.bad";
constexpr std::string_view kStagingPrefix = ".install-";
constexpr std::string_view kPackageExtension = ".zvdesktop";

void require(bool condition, Kind kind) {
    if (!condition) throw DistributionError(kind);
}

bool existsWithoutFollowing(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

[[noreturn]] void throwFileError(const fs::path& path, const char* what, const std::error_code& code) {
    throw FileError(path.string(), std::string(what) + " (" + code.message() + ")", code.value());
}

void flushFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throwFileErrorFromErrno(folder, "Could not open folder");
    if (::fsync(fd.get()) != 0) throwFileErrorFromErrno(folder, "Could not flush folder");
}

// Never replaces what is at `to`, even one created since it was checked; file systems that do
// not know the flag get a plain rename.
void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if ((errno == EINVAL || errno == ENOSYS) && ::rename(from.c_str(), to.c_str()) == 0) return;
    throwFileErrorFromErrno(to, "Could not move the package into place");
}

// "<id>-<version>-<sha256>.zvdesktop", read from the right because the id may hold hyphens.
std::optional<InstalledTheme> parsePackageName(std::string_view name) {
    if (name.size() <= kPackageExtension.size() || !name.ends_with(kPackageExtension)) return std::nullopt;
    auto stem = name.substr(0, name.size() - kPackageExtension.size());
    if (stem.size() < 64 + 1) return std::nullopt;
    const auto digest = stem.substr(stem.size() - 64);
    stem = stem.substr(0, stem.size() - 64);
    if (!isSha256Text(digest) || !stem.ends_with('-')) return std::nullopt;
    stem.remove_suffix(1);
    const auto hyphen = stem.rfind('-');
    if (hyphen == std::string_view::npos) return std::nullopt;
    const auto versionText = stem.substr(hyphen + 1);
    const auto id = stem.substr(0, hyphen);
    // Version > 0 written without leading zeros, so one version has exactly one folder name.
    if (versionText.empty() || versionText[0] == '0') return std::nullopt;
    std::int64_t version = 0;
    const auto [end, error] = std::from_chars(versionText.data(), versionText.data() + versionText.size(), version);
    if (error != std::errc() || end != versionText.data() + versionText.size()) return std::nullopt;
    if (!isValidThemeID(id)) return std::nullopt;
    return InstalledTheme{std::string(id), std::string(digest), version};
}

}  // namespace

InstalledTheme InstalledTheme::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    return InstalledTheme{record.string("id"), record.string("sha256"), record.integer("version")};
}

nlohmann::json InstalledTheme::toJSON() const { return {{"id", id}, {"sha256", sha256}, {"version", version}}; }

// The index as loaded: its valid entries, and whether a file stands at "installed.json" that could
// not be used and must be kept aside before the next write replaces it.
struct ThemeLibrary::Index {
    std::map<std::string, InstalledTheme> themes;
    bool setAside = false;
    // The package folder names the library answers for: every entry of a readable index (valid
    // or not), or the themes rebuilt when there is no index at all. None when an index stands
    // there but could not be read: then nothing is known to be unlisted.
    std::optional<std::set<std::string>> listedFolders;
};

ThemeLibrary::ThemeLibrary(fs::path root, ValidatePackage validatePackage)
    : root_(std::move(root)), validatePackage_(std::move(validatePackage)) {
    // Installed themes are the user's own; like the other distribution folders, the library is private.
    createPrivateDirectory(root_);
    std::error_code error;

    // What a killed install or index write left: staging folders, packages on their way out and
    // temporary index files.
    std::vector<fs::path> leftovers;
    fs::directory_iterator items(root_, error);
    if (error) throwFileError(root_, "Could not list the library folder", error);
    for (const auto& item : items) {
        const auto name = item.path().filename().string();
        const std::string tempIndexPrefix = "." + std::string(kIndexName) + ".";
        if (name.starts_with(kStagingPrefix) || (name.starts_with(tempIndexPrefix) && name.ends_with(".tmp")))
            leftovers.push_back(item.path());
    }
    for (const auto& leftover : leftovers) removeItemQuietly(leftover);
    removeUnlistedPackages();
}

void ThemeLibrary::removeUnlistedPackages() {
    // A crash between moving a package into place and listing it leaves a folder that nothing
    // will ever use; up to 100 MB each, they must not stay for good.
    const auto listed = readIndex().listedFolders;
    if (!listed) return;
    std::vector<fs::path> unlisted;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(root_, error)) {
        const auto name = item.path().filename().string();
        if (name.ends_with(kPackageExtension) && !listed->contains(name)) unlisted.push_back(item.path());
    }
    // Set aside first, so a crash halfway through the removal leaves staging, never half a package.
    for (const auto& folder : unlisted) discardPackage(folder, false);
}

fs::path ThemeLibrary::packageURL(const InstalledTheme& theme) const {
    return root_ / (theme.id + "-" + std::to_string(theme.version) + "-" + theme.sha256 + std::string(kPackageExtension));
}

bool ThemeLibrary::isValidEntry(const std::string& key, const InstalledTheme& theme) const {
    if (!isValidThemeID(key) || key != theme.id || theme.version <= 0 || !isSha256Text(theme.sha256)) return false;
    std::error_code error;
    return fs::exists(packageURL(theme) / "manifest.json", error);
}

std::map<std::string, InstalledTheme> ThemeLibrary::rebuildFromPackages() const {
    std::map<std::string, InstalledTheme> themes;
    std::map<std::string, std::string> chosenNames;
    std::error_code error;
    fs::directory_iterator items(root_, error);
    if (error) return themes;
    for (const auto& item : items) {
        const auto name = item.path().filename().string();
        const auto parsed = parsePackageName(name);
        if (!parsed || !item.is_directory(error) || item.is_symlink(error) || !isValidEntry(parsed->id, *parsed)) continue;
        // Per theme the highest version; between two archives of one version the greater name,
        // so every rebuild picks the same one.
        const auto found = themes.find(parsed->id);
        if (found != themes.end() && (found->second.version > parsed->version ||
                                      (found->second.version == parsed->version && chosenNames[parsed->id] > name)))
            continue;
        themes[parsed->id] = *parsed;
        chosenNames[parsed->id] = name;
    }
    return themes;
}

ThemeLibrary::Index ThemeLibrary::readIndex() const {
    const auto file = root_ / kIndexName;
    Index index;
    try {
        const auto bytes = readFileCapped(file, maxIndexBytes);
        const auto document = parseJSONStrict(bytesAsText(bytes));
        if (!document.is_object()) throw JSONDecodeError("installed themes: expected an object");
        std::set<std::string> listed;
        for (const auto& [key, value] : document.items()) {
            auto theme = InstalledTheme::fromJSON(value, key);
            listed.insert(packageURL(theme).filename().string());
            if (isValidEntry(key, theme)) index.themes.emplace(key, std::move(theme));
        }
        index.listedFolders = std::move(listed);
        return index;
    } catch (const Error&) {
        // Missing, unreadable, too long or undecodable: one bad file must not make every installed
        // theme disappear, so the packages themselves say what is installed. A file (not a
        // folder) in the way is kept aside for inspection at the next write.
        struct stat info {};
        const bool present = ::lstat(file.c_str(), &info) == 0 || errno != ENOENT;
        index.setAside = present && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
        index.themes = rebuildFromPackages();
        if (!present) {
            index.listedFolders.emplace();
            for (const auto& [id, theme] : index.themes) index.listedFolders->insert(packageURL(theme).filename().string());
        }
        return index;
    }
}

std::map<std::string, InstalledTheme> ThemeLibrary::loadInstalled() const { return readIndex().themes; }

void ThemeLibrary::writeIndex(const Index& loaded, const std::map<std::string, InstalledTheme>& themes) {
    if (loaded.setAside) {
        step("set aside index");
        // Best effort: failing to keep the copy must not stop the repair.
        ::rename((root_ / kIndexName).c_str(), (root_ / kSetAsideIndexName).c_str());
    }
    auto document = nlohmann::json::object();
    for (const auto& [id, theme] : themes) document[id] = theme.toJSON();
    step("write index");
    writeFileAtomically(root_ / kIndexName, document.dump(), 0600);
}

void ThemeLibrary::discardPackage(const fs::path& folder, bool reportFailure) {
    const auto trash = root_ / (std::string(kStagingPrefix) + makeUUIDString());
    step("set aside package");
    if (::rename(folder.c_str(), trash.c_str()) != 0) {
        if (reportFailure) throwFileErrorFromErrno(folder, "Could not remove the package");
        return;
    }
    step("delete package");
    std::error_code error;
    fs::remove_all(trash, error);
    if (error && reportFailure) throwFileError(folder, "Could not remove the package", error);
}

fs::path ThemeLibrary::installTheme(const CatalogTheme& theme, const fs::path& archiveURL, std::string_view appVersion) {
    require(isValidThemeID(theme.id) && theme.version > 0 && isSha256Text(theme.archive.sha256), Kind::integrity);
    require(!theme.isDisabled(), Kind::disabled);
    require(!theme.requiresNewerApp(appVersion), Kind::incompatible);

    // Opened once and checked, hashed and extracted through this one descriptor, so a file
    // swapped in after the check can never be installed. A link is refused by the open itself;
    // a FIFO neither blocks the open nor passes the regular-file check.
    const FileDescriptor archive = ThemeArchive::openArchive(archiveURL, Kind::integrity);
    struct stat info {};
    if (::fstat(archive.get(), &info) != 0) throwFileErrorFromErrno(archiveURL, "Could not read the archive's attributes");
    require(info.st_size == theme.archive.bytes, Kind::integrity);
    require(hexLower(sha256OfDescriptor(archive.get(), archiveURL)) == theme.archive.sha256, Kind::integrity);

    const auto installed = readIndex().themes;
    const auto current = installed.find(theme.id);
    require(current == installed.end() || current->second.version <= theme.version, Kind::rollback);
    const std::optional<InstalledTheme> listedBefore =
        current == installed.end() ? std::nullopt : std::optional<InstalledTheme>(current->second);

    if (::lseek(archive.get(), 0, SEEK_SET) != 0) throwFileErrorFromErrno(archiveURL, "Could not rewind the archive");
    const auto staging = root_ / (std::string(kStagingPrefix) + makeUUIDString());
    try {
        ThemeArchive::extractArchive(archive.get(), archiveURL, staging, step_);
        validatePackage_(staging, theme.id);

        const InstalledTheme record{theme.id, theme.archive.sha256, theme.version};
        const auto package = packageURL(record);
        bool moved = false;
        if (existsWithoutFollowing(package)) {
            // The same archive was unpacked before: keep that folder if it still holds a usable theme.
            validatePackage_(package, theme.id);
        } else {
            // The files are flushed; the folder's entries must be too before it becomes visible,
            // and the rename before the index names it.
            step("flush staging");
            flushFolder(staging);
            step("move into place");
            renameWithoutReplacing(staging, package);
            moved = true;
            step("flush library");
            flushFolder(root_);
        }

        const auto index = readIndex();
        auto themes = index.themes;
        const auto old = themes.find(theme.id);
        std::optional<InstalledTheme> replaced =
            old == themes.end() ? std::nullopt : std::optional<InstalledTheme>(old->second);
        // An index rebuilt from the folders already finds the package just moved in; the one it
        // replaces is the one listed before the move.
        if (replaced == record) replaced = listedBefore;
        themes[theme.id] = record;
        try {
            writeIndex(index, themes);
        } catch (...) {
            if (moved) discardPackage(package, false);
            throw;
        }
        if (replaced && *replaced != record) discardPackage(packageURL(*replaced), false);
        if (existsWithoutFollowing(staging)) {
            step("delete staging");
            removeItemQuietly(staging);
        }
        return package;
    } catch (...) {
        removeItemQuietly(staging);
        throw;
    }
}

void ThemeLibrary::removeTheme(std::string_view id) {
    const auto index = readIndex();
    auto themes = index.themes;
    const auto found = themes.find(std::string(id));
    if (found == themes.end()) return;
    const auto removed = found->second;
    themes.erase(found);
    writeIndex(index, themes);
    discardPackage(packageURL(removed), true);
}

}  // namespace zorvik
