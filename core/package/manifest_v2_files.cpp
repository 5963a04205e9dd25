#include "core/package/manifest_v2_files.h"

#include <cerrno>

#include "base/error.h"

namespace zorvik {

namespace {

[[noreturn]] void throwFileError(const std::filesystem::path& path, const char* what, const std::error_code& ec) {
    throw FileError(path.string(), std::string(what) + " (" + ec.message() + ")", ec.value());
}

}  // namespace

std::set<std::string> listFolderNames(const std::filesystem::path& directory) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    if (ec) throwFileError(directory, "Could not list folder", ec);
    return names;
}

std::optional<Bytes> readDeclaredFile(const std::filesystem::path& path, std::uint64_t bytes) {
    // Look at the entry itself first, so a link is not followed and a device or FIFO never opened.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec) throwFileError(path, "Could not read file attributes", ec);
    if (status.type() != std::filesystem::file_type::regular) return std::nullopt;
    if (std::filesystem::file_size(path, ec) != bytes || ec) return std::nullopt;
    // One byte beyond the declared size is let in, so a file that grew is seen as the wrong size;
    // one that grew further still since its size was read is the wrong size all the same.
    try {
        Bytes contents = readFileCapped(path, static_cast<std::size_t>(bytes) + 1, SymlinkPolicy::refuse);
        if (contents.size() != bytes) return std::nullopt;
        return contents;
    } catch (const FileError& e) {
        if (e.code() == EFBIG) return std::nullopt;
        throw;
    }
}

}  // namespace zorvik
