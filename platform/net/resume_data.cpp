/*
 * Turns resume records into small JSON objects and back, and names the partial body file kept
 * beside a resume file. Both an encoded record and a decoded one pass through the same test,
 * wellFormed, before a decoded one is used. Any text that is not a JSON object of the expected
 * shape decodes to nothing rather than throwing.
 */
#include "platform/net/resume_data.h"

#include <nlohmann/json.hpp>

namespace zorvik {

bool ResumeData::wellFormed() const {
    // At least one validator must be present, and each one that is present must be able to travel
    // as a header value.
    if (bytes <= 0 || (!etag && !lastModified)) return false;
    return (!etag || isSafeValidator(*etag)) && (!lastModified || isSafeValidator(*lastModified));
}

Bytes ResumeData::encoded() const {
    nlohmann::json record = {{"url", url}, {"bytes", bytes}};
    if (etag) record["etag"] = *etag;
    if (lastModified) record["lastModified"] = *lastModified;
    const std::string text = record.dump();
    return Bytes(text.begin(), text.end());
}

std::optional<ResumeData> ResumeData::decode(std::span<const std::uint8_t> bytes) {
    // With exceptions off, invalid text parses to a discarded value, which the object check below
    // rejects.
    const auto record = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = record.find(key);
        if (it == record.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    ResumeData data;
    const auto url = text("url");
    const auto count = record.find("bytes");
    // Only "url" and an integer "bytes" are required: a count written as 12.5 or "12" fails, while
    // a non-string etag is simply treated as absent.
    if (!url || count == record.end() || !count->is_number_integer()) return std::nullopt;
    data.url = *url;
    data.bytes = count->get<std::int64_t>();
    data.etag = text("etag");
    data.lastModified = text("lastModified");
    if (!data.wellFormed()) return std::nullopt;
    return data;
}

std::filesystem::path partialPathFor(const std::filesystem::path& resumeFile) {
    auto partial = resumeFile;
    // The suffix is appended, not swapped for the extension: "asset.json" gives
    // "asset.json.partial".
    partial += ".partial";
    return partial;
}

void discardResumeData(const std::filesystem::path& resumeFile) {
    removeItemQuietly(partialPathFor(resumeFile));
    removeItemQuietly(resumeFile);
}

}  // namespace zorvik
