#include "core/base/json.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace zorvik {

JSONDecodeError::JSONDecodeError(std::string detail)
    : Error("The data couldn’t be read because it isn’t in the correct format."), detail_(std::move(detail)) {}

nlohmann::json parseJSONStrict(std::string_view text) {
    std::vector<std::unordered_set<std::string>> keys;
    std::string problem;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) -> bool {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                if (depth >= kMaxJSONDepth && problem.empty()) problem = "nesting too deep";
                if (event == Event::object_start) keys.emplace_back();
                break;
            case Event::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case Event::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && problem.empty())
                    problem = "duplicate key \"" + parsed.get<std::string>() + "\"";
                break;
            case Event::value:
                if (parsed.is_number_float() && !std::isfinite(parsed.get<double>()) && problem.empty())
                    problem = "number out of range";
                break;
            default:
                break;
        }
        // Stop building as soon as something is wrong; the result is discarded.
        return problem.empty();
    };
    nlohmann::json result;
    try {
        result = nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
    } catch (const nlohmann::json::exception& e) {
        throw JSONDecodeError(e.what());
    }
    if (!problem.empty()) throw JSONDecodeError(problem);
    return result;
}

}  // namespace zorvik
