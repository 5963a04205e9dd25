/*
 * Turns a signed feed envelope into one release item, verifying the Ed25519 signature over the
 * exact payload bytes before any of the payload is parsed. The fields come from the JSON object
 * and its nested "download" record, then pass text, size and digest checks. The download URL is
 * checked against the network policy last. Every malformed field throws invalidCatalog through
 * `refuseFeed`.
 */
#include "support/update_feed.h"

#include <algorithm>

#include "base/json.h"
#include "distribution/catalog_records.h"
#include "distribution/distribution_error.h"
#include "distribution/ed25519.h"
#include "distribution/grapheme_count.h"
#include "distribution/json_record.h"

namespace zorvik {

namespace {

// Every shape and field failure raises this one kind.
[[noreturn]] void refuseFeed() {
    throw DistributionError(DistributionError::Kind::invalidCatalog);
}

// Exactly 64 characters from 0-9 and a-f, so an upper-case "A" is refused.
bool isLowerHexDigest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Version texts reach dialogs and file names: short, printable, one line.
bool isPlainVersionText(const std::string& text) {
    // Empty text is refused, as is text with more than 64 graphemes.
    if (text.empty() || !hasAtMostGraphemes(text, UpdateFeed::maxVersionGraphemes)) return false;
    // Control bytes below 0x20 (newline and tab included) and DEL are refused; bytes of 0x80 and
    // above pass, so UTF-8 text is allowed.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

UpdateItem UpdateFeed::verify(std::span<const std::uint8_t> envelope, std::span<const std::uint8_t> publicKey,
                              const NetworkPolicy& policy) {
    // The size is checked before any decoding.
    if (envelope.size() > maxFeedBytes) refuseFeed();
    const SignedCatalog signedFeed = SignedCatalog::decode(envelope);
    const Ed25519PublicKey key(publicKey);
    // The signature is checked against the raw payload bytes, before they are parsed.
    if (!key.isValidSignature(signedFeed.signature, signedFeed.payload))
        throw DistributionError(DistributionError::Kind::signature);

    const auto json = parseJSONStrict(bytesAsText(signedFeed.payload));
    if (!json.is_object()) refuseFeed();
    const JSONRecord record(json);
    UpdateItem item;
    item.version = record.string("version");
    item.displayVersion = record.string("displayVersion");
    record.record("download", [&item](const nlohmann::json& value, const std::string& path) {
        // A "download" that is not an object is refused.
        if (!value.is_object()) refuseFeed();
        const JSONRecord download(value, path);
        item.url = download.string("url");
        item.size = download.integer("size");
        item.sha256 = download.string("sha256");
        return 0;
    });
    if (!isPlainVersionText(item.version) || !isPlainVersionText(item.displayVersion)) refuseFeed();
    // The size must be at least 1 byte, and the digest lower-case hexadecimal.
    if (item.size < 1 || !isLowerHexDigest(item.sha256)) refuseFeed();
    policy.validate(item.url);
    return item;
}

}  // namespace zorvik
