#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/files.h"
#include "platform/net/http_message.h"

namespace zorvik {

// What an interrupted GET needs to continue: the URL it fetched, the validator of the body it
// was receiving (a strong entity tag or else a Last-Modified date) and how many bytes of that
// body are held. The bytes themselves lie in a partial file beside the resume file
// (`partialPathFor`), so a record is small JSON and a killed process leaves one partial per asset.
struct ResumeData {
    std::string url;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    std::int64_t bytes = 0;

    // The value of If-Range: the entity tag verbatim, else the date.
    std::string validator() const { return etag ? *etag : lastModified.value_or(std::string()); }

    // A positive count and validators that can travel as a header value (isSafeValidator). A
    // record read from disk or taken from a response is used only when this holds.
    bool wellFormed() const;

    Bytes encoded() const;
    // Nothing unless the bytes are a record of this form that is well formed.
    static std::optional<ResumeData> decode(std::span<const std::uint8_t> bytes);
};

// Where the body behind the resume file at `resumeFile` is kept.
std::filesystem::path partialPathFor(const std::filesystem::path& resumeFile);

// Deletes a resume file and its partial body, ignoring every error.
void discardResumeData(const std::filesystem::path& resumeFile);

}  // namespace zorvik
