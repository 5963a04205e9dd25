#include "helpers/archive_builder.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "base/sha256.h"

namespace zorvik::test {

ArchiveBuilder::Entry& ArchiveBuilder::add(const std::string& path, const Bytes& bytes) {
    entries.push_back(Entry{path, bytes, std::nullopt, std::nullopt});
    return entries.back();
}

ArchiveBuilder::Entry& ArchiveBuilder::add(const std::string& path, std::string_view text) {
    return add(path, Bytes(text.begin(), text.end()));
}

void ArchiveBuilder::addFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file()) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if ((a == "manifest.json") != (b == "manifest.json")) return a == "manifest.json";
        return a < b;
    });
    for (const auto& name : names) add(name, readFileCapped(folder / name, 200'000'000));
}

void ArchiveBuilder::wrongDigest(const std::string& path) {
    for (auto& entry : entries)
        if (entry.path == path) {
            Bytes other = entry.bytes;
            other.push_back(0);
            entry.declaredSha256 = sha256HexOf(other);
            return;
        }
    throw std::invalid_argument("no entry " + path);
}

nlohmann::json ArchiveBuilder::table() const {
    auto table = nlohmann::json::array();
    for (const auto& entry : entries)
        table.push_back({{"path", entry.path},
                         {"bytes", entry.declaredBytes.value_or(static_cast<std::int64_t>(entry.bytes.size()))},
                         {"sha256", entry.declaredSha256.value_or(sha256HexOf(entry.bytes))}});
    return table;
}

std::string ArchiveBuilder::tableBytes() const { return tableText.value_or(table().dump()); }

std::string ArchiveBuilder::header() const {
    const std::string text = tableBytes();
    std::string out = magic.value_or("ZVSTORE1");
    const std::uint64_t length = lengthField.value_or(text.size());
    for (int i = 0; i < 8; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    return out + text;
}

std::size_t ArchiveBuilder::entryOffset(std::size_t index) const {
    std::size_t offset = header().size();
    for (std::size_t i = 0; i < index; ++i) offset += entries.at(i).bytes.size();
    return offset;
}

std::size_t ArchiveBuilder::size() const {
    const std::size_t full = entryOffset(entries.size()) + (trailingByte ? 1 : 0);
    return truncateAt ? std::min(*truncateAt, full) : full;
}

void ArchiveBuilder::emit(const std::function<void(const char*, std::size_t)>& sink) const {
    const std::size_t limit = size();
    std::size_t written = 0;
    auto put = [&](const char* data, std::size_t count) {
        const std::size_t n = std::min(count, limit - written);
        if (n > 0) sink(data, n);
        written += n;
    };
    const std::string head = header();
    put(head.data(), head.size());
    for (const auto& entry : entries) put(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size());
    const char newline = 0x0A;
    if (trailingByte) put(&newline, 1);
}

Bytes ArchiveBuilder::build() const {
    Bytes out;
    out.reserve(size());
    emit([&](const char* data, std::size_t count) { out.insert(out.end(), data, data + count); });
    return out;
}

std::filesystem::path ArchiveBuilder::write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    emit([&](const char* data, std::size_t count) { out.write(data, static_cast<std::streamsize>(count)); });
    out.close();
    if (!out) throw std::runtime_error("could not write archive " + file.string());
    return file;
}

}  // namespace zorvik::test
