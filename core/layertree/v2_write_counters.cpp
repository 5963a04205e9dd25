#include "core/layertree/v2_write_counters.h"

#include <string>

#include "core/layertree/v2_diagnostics.h"

namespace zorvik {

namespace {

struct Counters {
    V2WriteCounters::Counts calls{};
    V2WriteCounters::Counts changes{};
    std::int64_t pathChanges = 0;
    std::int64_t contentsChanges = 0;
};

Counters& counters() {
    static Counters state;
    return state;
}

}  // namespace

const V2WriteCounters::Counts& V2WriteCounters::calls() { return counters().calls; }
const V2WriteCounters::Counts& V2WriteCounters::changes() { return counters().changes; }
std::int64_t V2WriteCounters::pathChanges() { return counters().pathChanges; }
std::int64_t V2WriteCounters::contentsChanges() { return counters().contentsChanges; }

void V2WriteCounters::recordCall(V2LayerClass layerClass, bool changed) {
    const int index = v2_layer_class::rawValue(layerClass);
    Counters& state = counters();
    ++state.calls[index];
    if (changed) ++state.changes[index];
}

void V2WriteCounters::recordPathChange() { ++counters().pathChanges; }
void V2WriteCounters::recordContentsChange() { ++counters().contentsChanges; }

nlohmann::ordered_json V2WriteCounters::report() {
    const Counters& state = counters();
    nlohmann::ordered_json classes = nlohmann::ordered_json::object();
    for (V2LayerClass layerClass : v2_layer_class::allCases) {
        const int index = v2_layer_class::rawValue(layerClass);
        if (state.calls[index] <= 0) continue;
        classes[std::string(v2_layer_class::name(layerClass))] = {{"calls", state.calls[index]},
                                                                  {"changes", state.changes[index]}};
    }
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    result["classes"] = std::move(classes);
    result["pathChanges"] = state.pathChanges;
    result["contentsChanges"] = state.contentsChanges;
    result["counting"] = V2Diagnostics::counting();
    return result;
}

void V2WriteCounters::reset() { counters() = Counters(); }

}  // namespace zorvik
