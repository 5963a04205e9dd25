#include <optional>
#include <string_view>

#include "base/base64.h"
#include "base/json.h"
#include "distribution/catalog_records.h"
#include "distribution/json_record.h"

namespace zorvik {

namespace {

// The envelope is one object holding two long base64 strings. The general JSON reader spends
// most of a catalog refresh copying those strings character by character, so the plainest form
// (ASCII strings without escapes, no duplicate keys) is read here directly. Anything else takes
// the general strict reader, so both roads accept and refuse exactly the same documents. Extra
// members also take the general reader: a duplicate check over arbitrary keys here would be
// quadratic in the number of members, on bytes that are not yet known to be signed.
struct PlainEnvelope {
    std::string_view payload;
    std::string_view signature;
};

std::optional<PlainEnvelope> scanPlainEnvelope(std::string_view text) {
    std::size_t pos = 0;
    const auto skipSpace = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    };
    const auto expect = [&](char c) {
        skipSpace();
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    };
    // A string of printable ASCII without escapes; nothing for any other string. The two base64
    // fields are only delimited here: base64 decoding refuses every character this check would.
    const auto plainString = [&](bool checked) -> std::optional<std::string_view> {
        if (!expect('"')) return std::nullopt;
        const std::size_t start = pos;
        const std::size_t end = text.find('"', start);
        if (end == std::string_view::npos) return std::nullopt;
        if (checked) {
            for (std::size_t i = start; i < end; ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
            }
        }
        pos = end + 1;
        return text.substr(start, end - start);
    };

    std::optional<std::string_view> payload, signature;
    if (!expect('{')) return std::nullopt;
    skipSpace();
    if (pos < text.size() && text[pos] == '}') return std::nullopt;  // members missing
    do {
        const auto key = plainString(true);
        if (!key || !expect(':')) return std::nullopt;
        auto* field = *key == "payload" ? &payload : *key == "signature" ? &signature : nullptr;
        if (!field || *field) return std::nullopt;  // another member, or a duplicate
        *field = plainString(false);
        if (!*field) return std::nullopt;
    } while (expect(','));
    if (!expect('}')) return std::nullopt;
    skipSpace();
    if (pos != text.size() || !payload || !signature) return std::nullopt;
    return PlainEnvelope{*payload, *signature};
}

}  // namespace

SignedCatalog SignedCatalog::fromJSON(const nlohmann::json& value) {
    const JSONRecord record(value);
    return {.payload = record.base64("payload"), .signature = record.base64("signature")};
}

SignedCatalog SignedCatalog::decode(std::span<const std::uint8_t> bytes) {
    const auto text = bytesAsText(bytes);
    if (const auto plain = scanPlainEnvelope(text)) {
        auto payload = base64DecodeStrict(plain->payload);
        auto signature = base64DecodeStrict(plain->signature);
        if (payload && signature) return {.payload = std::move(*payload), .signature = std::move(*signature)};
    }
    return fromJSON(parseJSONStrict(text));
}

}  // namespace zorvik
