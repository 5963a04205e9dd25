#pragma once

// What a running program says of itself in its metrics file, for tests that start the real
// program.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/json.h"

namespace zorvik::test {

// The metrics file the program under `dataHome` (its $XDG_DATA_HOME) last wrote; an empty object
// before the first, or while the file is being replaced.
inline nlohmann::json metricsIn(const std::filesystem::path& dataHome) {
    try {
        const Bytes bytes = readFileCapped(dataHome / "zorvik" / "metrics.json", 1 << 22);
        return parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// The playback state the program last wrote to its metrics file; empty before the first.
inline std::string playbackStateIn(const std::filesystem::path& dataHome) {
    const auto metrics = metricsIn(dataHome);
    const auto state = metrics.find("state");
    return state != metrics.end() && state->is_string() ? state->get<std::string>() : "";
}

}  // namespace zorvik::test
