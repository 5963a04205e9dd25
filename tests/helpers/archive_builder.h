#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"

namespace zorvik::test {

// Packs theme archives ("ZVSTORE1", table length, JSON table, contents back to back), valid ones
// and ones broken in exactly one way. Add entries (or a whole package folder), set at most the
// fault fields you need, then build() or write().
class ArchiveBuilder {
public:
    struct Entry {
        std::string path;
        Bytes bytes;
        // Declared in the table in place of the true digest / length when set.
        std::optional<std::string> declaredSha256;
        std::optional<std::int64_t> declaredBytes;
    };

    std::vector<Entry> entries;

    // Faults.
    std::optional<std::uint64_t> lengthField;  // the table length written in the header
    std::optional<std::string> tableText;      // the table written verbatim in place of the entries'
    std::optional<std::string> magic;          // in place of "ZVSTORE1" (any length)
    bool trailingByte = false;                 // one byte after the last entry
    std::optional<std::size_t> truncateAt;     // the archive ends at this offset

    Entry& add(const std::string& path, const Bytes& bytes);
    Entry& add(const std::string& path, std::string_view text);
    // Every regular file of a package folder, "manifest.json" first and the rest by name.
    void addFolder(const std::filesystem::path& folder);
    // Declares the digest of other bytes for the entry.
    void wrongDigest(const std::string& path);

    // The table the entries declare (ignores tableText).
    nlohmann::json table() const;
    // Where the contents of entry `index` start in the built archive.
    std::size_t entryOffset(std::size_t index) const;
    std::size_t size() const;

    Bytes build() const;
    // Streams the archive to `file` without holding it in memory; returns `file`.
    std::filesystem::path write(const std::filesystem::path& file) const;

private:
    std::string tableBytes() const;
    std::string header() const;
    // Hands the archive's bytes, faults applied, to `sink` piece by piece.
    void emit(const std::function<void(const char*, std::size_t)>& sink) const;
};

}  // namespace zorvik::test
