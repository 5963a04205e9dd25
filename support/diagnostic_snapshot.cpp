/*
 * Converts a diagnostic snapshot to and from a JSON object with one member per field; decoding
 * goes through JSONRecord, so each failure carries the path of the member at fault.
 */
#include "support/diagnostic_snapshot.h"

#include "base/json.h"
#include "distribution/json_record.h"

namespace zorvik {

namespace {

std::vector<std::string> stringArray(const JSONRecord& record, std::string_view key) {
    // Every element must be a string, and the error names that element's path, so one number
    // inside "logs" fails the whole decode.
    return record.array(key, [](const nlohmann::json& value, const std::string& path) {
        if (!value.is_string()) throw JSONDecodeError(path + ": expected a string");
        return value.get<std::string>();
    });
}

}  // namespace

nlohmann::json toJSON(const DiagnosticSnapshot& snapshot) {
    // nlohmann's default object keeps its members sorted by name, whatever order they are listed
    // in here.
    return {{"appVersion", snapshot.appVersion},   {"appBuild", snapshot.appBuild},
            {"macOSVersion", snapshot.macOSVersion}, {"channel", snapshot.channel},
            {"displayCount", snapshot.displayCount}, {"displaySizeClass", snapshot.displaySizeClass},
            {"state", snapshot.state},             {"themes", snapshot.themes},
            {"preset", snapshot.preset},           {"logs", snapshot.logs}};
}

DiagnosticSnapshot diagnosticSnapshotFromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    DiagnosticSnapshot snapshot;
    snapshot.appVersion = record.string("appVersion");
    snapshot.appBuild = record.string("appBuild");
    snapshot.macOSVersion = record.string("macOSVersion");
    snapshot.channel = record.string("channel");
    snapshot.displayCount = record.integer("displayCount");
    snapshot.displaySizeClass = record.string("displaySizeClass");
    snapshot.state = record.string("state");
    snapshot.themes = stringArray(record, "themes");
    snapshot.preset = record.string("preset");
    snapshot.logs = stringArray(record, "logs");
    return snapshot;
}

}  // namespace zorvik
