/*
 * Decodes the catalog's JSON records into their structs and encodes a resource reference back into
 * JSON. Each fromJSON wraps its value in a JSONRecord, together with the path at which the value
 * was reached, and reads every field through that record. Nested records and arrays are decoded by
 * handing the child type's fromJSON to record(), optionalRecord() or array(). decode runs text
 * conversion, strict parsing and these decoders in a chain, so no partial catalog is ever
 * returned. The title and version helpers work only on a theme that has already been decoded.
 */
#include "distribution/catalog_records.h"

#include "base/json.h"
#include "distribution/json_record.h"
#include "distribution/locale_language.h"
#include "distribution/version_number.h"

namespace zorvik {

CatalogAsset CatalogAsset::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    return {.url = record.url("url"), .bytes = record.integer("bytes"), .sha256 = record.string("sha256")};
}

ThemeResourceReference ThemeResourceReference::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    return {
        .cpu = record.number("cpu"),
        .gpu = record.number("gpu"),
        .memoryMB = record.number("memoryMB"),
        .seconds = record.number("seconds"),
        .megapixels = record.number("megapixels"),
        .fps = record.number("fps"),
        .displays = record.integer("displays"),
        .compositorCPU = record.optionalNumber("compositorCPU"),
        .systemGPUPlaying = record.optionalNumber("systemGPUPlaying"),
        .systemGPUPaused = record.optionalNumber("systemGPUPaused"),
        .powerW = record.optionalNumber("powerW"),
        .machine = record.optionalString("machine"),
        .measured = record.optionalString("measured"),
    };
}

nlohmann::json ThemeResourceReference::toJSON() const {
    nlohmann::json out = {
        {"cpu", cpu},           {"gpu", gpu}, {"memoryMB", memoryMB}, {"seconds", seconds},
        {"megapixels", megapixels}, {"fps", fps}, {"displays", displays},
    };
    // Generic, so it serves both the double and the string optionals; an unset field such as
    // powerW adds no key at all.
    const auto put = [&out](const char* key, const auto& field) {
        if (field) out[key] = *field;
    };
    put("compositorCPU", compositorCPU);
    put("systemGPUPlaying", systemGPUPlaying);
    put("systemGPUPaused", systemGPUPaused);
    put("powerW", powerW);
    put("machine", machine);
    put("measured", measured);
    return out;
}

CatalogTheme CatalogTheme::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    return {
        .id = record.string("id"),
        .titles = record.stringMap("titles"),
        .collection = record.string("collection"),
        .light = record.string("light"),
        .version = record.integer("version"),
        .archive = record.record("archive", CatalogAsset::fromJSON),
        .minAppVersion = record.string("minAppVersion"),
        .poster = record.record("poster", CatalogAsset::fromJSON),
        .thumbnail = record.record("thumbnail", CatalogAsset::fromJSON),
        .disabled = record.optionalBoolean("disabled"),
        .resources = record.optionalRecord("resources", ThemeResourceReference::fromJSON),
    };
}

std::string CatalogTheme::localizedTitle() const { return localizedTitle(currentLanguageCode()); }

std::string CatalogTheme::localizedTitle(std::string_view languageCode) const {
    // The map's key type is std::string with a non-transparent comparator, so the view is copied
    // before lookup. With titles {"en": "Ocean", "fr": "Océan"}, "fr" gives "Océan", "de" gives
    // "Ocean", and an empty map gives the id.
    if (const auto found = titles.find(std::string(languageCode)); found != titles.end()) return found->second;
    if (const auto english = titles.find("en"); english != titles.end()) return english->second;
    return id;
}

bool CatalogTheme::requiresNewerApp(std::string_view appVersion) const {
    // Both sides are compared as VersionNumber values, not as text, and only a strictly lower
    // application version counts. An application at exactly minAppVersion is compatible.
    return VersionNumber(appVersion) < VersionNumber(minAppVersion);
}

ThemeCatalog ThemeCatalog::fromJSON(const nlohmann::json& value) {
    // The top-level record is built without a path.
    const JSONRecord record(value);
    return {
        .schemaVersion = record.integer("schemaVersion"),
        .version = record.integer("version"),
        .publishedAt = record.string("publishedAt"),
        .themes = record.array("themes", CatalogTheme::fromJSON),
    };
}

ThemeCatalog ThemeCatalog::decode(std::span<const std::uint8_t> bytes) {
    // Parsing errors are thrown before any field is read.
    return fromJSON(parseJSONStrict(bytesAsText(bytes)));
}

}  // namespace zorvik
