#include "distribution/theme_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "base/json.h"
#include "base/sha256.h"
#include "distribution/distribution_error.h"
#include "distribution/json_record.h"
#include "distribution/theme_id.h"

namespace zorvik::ThemeArchive {

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::array<std::string_view, 4> kExtensions = {"json", "png", "webp", "rg32float"};

[[noreturn]] void unsafe() { throw DistributionError(DistributionError::Kind::unsafeArchive); }

// Fills the whole span or reports how much arrived before the end of the file.
std::size_t readFully(int fd, std::span<std::uint8_t> into, const std::filesystem::path& name) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::read(fd, into.data() + done, into.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileErrorFromErrno(name, "Could not read archive");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void readExactlyInto(int fd, std::span<std::uint8_t> into, const std::filesystem::path& name) {
    if (readFully(fd, into, name) != into.size()) unsafe();
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ^[A-Za-z0-9_][A-Za-z0-9_.-]*$: one flat name, never "..", "/x", ".x" or "-x".
bool matchesPathPattern(std::string_view path) {
    if (path.empty() || !(isAsciiLetterOrDigit(path[0]) || path[0] == '_')) return false;
    return std::all_of(path.begin(), path.end(),
                       [](char c) { return isAsciiLetterOrDigit(c) || c == '_' || c == '.' || c == '-'; });
}

bool hasAllowedExtension(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    return std::find(kExtensions.begin(), kExtensions.end(), path.substr(dot + 1)) != kExtensions.end();
}

std::string lowercased(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<Entry> readTable(int fd, const std::filesystem::path& name) {
    std::array<std::uint8_t, 8> header{};
    readExactlyInto(fd, header, name);
    if (!std::equal(magic.begin(), magic.end(), header.begin())) unsafe();
    readExactlyInto(fd, header, name);
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | header[static_cast<std::size_t>(i)];
    if (length == 0 || length > maxTableBytes) unsafe();
    const Bytes tableBytes = readExactly(static_cast<std::size_t>(length), fd);

    const auto table = parseJSONStrict(bytesAsText(tableBytes));
    if (!table.is_array()) throw JSONDecodeError("entry table: expected an array");
    std::vector<Entry> entries;
    entries.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) entries.push_back(Entry::fromJSON(table[i], "[" + std::to_string(i) + "]"));

    // The table as a whole.
    if (entries.empty() || entries.size() > maxEntries) unsafe();
    std::set<std::string> folded;
    for (const auto& entry : entries) folded.insert(lowercased(entry.path));
    if (folded.size() != entries.size()) unsafe();
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.path == "manifest.json"; })) unsafe();

    // Every entry, in table order.
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.path.size() > maxPathLength || !matchesPathPattern(entry.path) || !hasAllowedExtension(entry.path))
            unsafe();
        if (entry.bytes < 1 || entry.bytes > maxTotalBytes) unsafe();
        if (!isSha256Text(entry.sha256)) unsafe();
        total += entry.bytes;
        if (total > maxTotalBytes) unsafe();
    }
    return entries;
}

void extractEntry(int archiveFD, const std::filesystem::path& archiveName, int folderFD,
                  const std::filesystem::path& destination, const Entry& entry, std::vector<std::uint8_t>& buffer,
                  const FileStepHook& step) {
    const auto file = destination / entry.path;
    if (step) step("create entry");
    // On the folder's descriptor and never through a link: the name is flat and the folder new,
    // so the file can only land inside it.
    FileDescriptor out(::openat(folderFD, entry.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) unsafe();
    // The mode must not depend on the process's umask.
    if (::fchmod(out.get(), 0600) != 0) throwFileErrorFromErrno(file, "Could not set file mode");

    Sha256Hasher hasher;
    auto remaining = static_cast<std::uint64_t>(entry.bytes);
    while (remaining > 0) {
        const auto chunk = std::span(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunkBytes)));
        readExactlyInto(archiveFD, chunk, archiveName);
        hasher.update(chunk);
        if (step) step("write entry");
        writeFully(out.get(), chunk, file);
        remaining -= chunk.size();
    }
    if (step) step("flush entry");
    if (::fsync(out.get()) != 0) throwFileErrorFromErrno(file, "Could not flush file");
    if (hexLower(hasher.finish()) != entry.sha256) throw DistributionError(DistributionError::Kind::integrity);
    if (::close(out.release()) != 0) throwFileErrorFromErrno(file, "Could not close file");
}

}  // namespace

Entry Entry::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    return Entry{record.string("path"), record.integer("bytes"), record.string("sha256")};
}

Bytes readExactly(std::size_t count, int fd) {
    Bytes bytes(count);
    readExactlyInto(fd, bytes, "archive");
    return bytes;
}

FileDescriptor openArchive(const std::filesystem::path& archive, DistributionError::Kind refusal) {
    FileDescriptor fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) throw DistributionError(refusal);
        throwFileErrorFromErrno(archive, "Could not open the archive");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwFileErrorFromErrno(archive, "Could not read the archive's attributes");
    if (!S_ISREG(info.st_mode)) throw DistributionError(refusal);
    return fd;
}

void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    const FileStepHook& step) {
    struct stat existing {};
    if (::lstat(destination.c_str(), &existing) == 0) unsafe();
    const FileDescriptor fd = openArchive(archive, DistributionError::Kind::unsafeArchive);
    extractArchive(fd.get(), archive, destination, step);
}

void extractArchive(int archiveFD, const std::filesystem::path& archiveName, const std::filesystem::path& destination,
                    const FileStepHook& step) {
    // lstat, so that a dangling link counts as something that exists and is never followed.
    struct stat existing {};
    if (::lstat(destination.c_str(), &existing) == 0) unsafe();

    const auto entries = readTable(archiveFD, archiveName);

    if (step) step("create folder");
    // Private until the package is validated and moved into place.
    if (::mkdir(destination.c_str(), 0700) != 0) throwFileErrorFromErrno(destination, "Could not create folder");
    try {
        FileDescriptor folder(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0) throwFileErrorFromErrno(destination, "Could not open folder");
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
            std::min<std::int64_t>(kChunkBytes, std::max_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                                                    return a.bytes < b.bytes;
                                                })->bytes)));
        for (const auto& entry : entries) extractEntry(archiveFD, archiveName, folder.get(), destination, entry, buffer, step);
        std::uint8_t extra = 0;
        if (readFully(archiveFD, std::span(&extra, 1), archiveName) != 0) unsafe();
    } catch (...) {
        removeItemQuietly(destination);
        throw;
    }
}

}  // namespace zorvik::ThemeArchive
