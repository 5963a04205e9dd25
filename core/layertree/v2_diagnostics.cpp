#include "core/layertree/v2_diagnostics.h"

#include <ctype.h>
#include <locale.h>
#include <stdlib.h>

#include <string>

namespace zorvik {

namespace {

struct Switches {
    bool guards = true;
    bool particlePrecompute = true;
    bool shareImages = true;
    bool counting = false;
    bool freezeLayers = false;
    bool suppressZones = false;
    std::set<std::string> hiddenClasses;
    V2Diagnostics::Probe probe = V2Diagnostics::Probe::off;
    std::set<std::string> rate12;
    float linkRate = 0;
    bool rainMetal = true;
    bool frameSurfaces = true;
    bool zoneRings = true;
    bool displayImages = true;
    bool foamTiles = true;
    std::optional<double> fieldRate;
    std::optional<double> fieldScale;
    V2Diagnostics::FieldFinish fieldFinish = V2Diagnostics::FieldFinish::native;
    std::optional<V2Diagnostics::FieldColor> fieldColor;
};

Switches& switches() {
    static Switches state;
    return state;
}

// The whole text as a C-locale number: no white space, no trailing characters. strtod's own
// notation in the C locale, so a leading "+" and hexadecimal forms read as they do everywhere
// else in C; only the white space it would skip up front is refused here.
std::optional<double> parseNumber(std::string_view text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (text.empty() || cLocale == locale_t(0) || isspace_l(static_cast<unsigned char>(text.front()), cLocale))
        return std::nullopt;
    const std::string whole(text);
    char* end = nullptr;
    const double value = strtod_l(whole.c_str(), &end, cLocale);
    if (end != whole.c_str() + whole.size()) return std::nullopt;
    return value;
}

nlohmann::ordered_json sortedArray(const std::set<std::string>& values) {
    auto array = nlohmann::ordered_json::array();
    for (const std::string& value : values) array.push_back(value);  // std::set iterates sorted
    return array;
}

}  // namespace

std::string_view V2Diagnostics::probeName(Probe probe) {
    switch (probe) {
        case Probe::off: return "off";
        case Probe::null: return "null";
        case Probe::tiny: return "tiny";
        case Probe::full: return "full";
    }
    return "off";
}

std::optional<V2Diagnostics::Probe> V2Diagnostics::probeFromName(std::string_view text) {
    for (Probe probe : {Probe::off, Probe::null, Probe::tiny, Probe::full})
        if (probeName(probe) == text) return probe;
    return std::nullopt;
}

bool V2Diagnostics::guards() { return switches().guards; }
void V2Diagnostics::setGuards(bool value) { switches().guards = value; }
bool V2Diagnostics::particlePrecompute() { return switches().particlePrecompute; }
void V2Diagnostics::setParticlePrecompute(bool value) { switches().particlePrecompute = value; }
bool V2Diagnostics::shareImages() { return switches().shareImages; }
void V2Diagnostics::setShareImages(bool value) { switches().shareImages = value; }
bool V2Diagnostics::counting() { return switches().counting; }
void V2Diagnostics::setCounting(bool value) { switches().counting = value; }
bool V2Diagnostics::freezeLayers() { return switches().freezeLayers; }
void V2Diagnostics::setFreezeLayers(bool value) { switches().freezeLayers = value; }
bool V2Diagnostics::suppressZones() { return switches().suppressZones; }
void V2Diagnostics::setSuppressZones(bool value) { switches().suppressZones = value; }
const std::set<std::string>& V2Diagnostics::hiddenClasses() { return switches().hiddenClasses; }
void V2Diagnostics::setHiddenClasses(std::set<std::string> value) { switches().hiddenClasses = std::move(value); }
V2Diagnostics::Probe V2Diagnostics::probe() { return switches().probe; }
void V2Diagnostics::setProbe(Probe value) { switches().probe = value; }
const std::set<std::string>& V2Diagnostics::rate12() { return switches().rate12; }
void V2Diagnostics::setRate12(std::set<std::string> value) { switches().rate12 = std::move(value); }
float V2Diagnostics::linkRate() { return switches().linkRate; }
void V2Diagnostics::setLinkRate(float value) { switches().linkRate = value; }
bool V2Diagnostics::rainMetal() { return switches().rainMetal; }
void V2Diagnostics::setRainMetal(bool value) { switches().rainMetal = value; }
bool V2Diagnostics::frameSurfaces() { return switches().frameSurfaces; }
void V2Diagnostics::setFrameSurfaces(bool value) { switches().frameSurfaces = value; }
bool V2Diagnostics::zoneRings() { return switches().zoneRings; }
void V2Diagnostics::setZoneRings(bool value) { switches().zoneRings = value; }
bool V2Diagnostics::displayImages() { return switches().displayImages; }
void V2Diagnostics::setDisplayImages(bool value) { switches().displayImages = value; }
bool V2Diagnostics::foamTiles() { return switches().foamTiles; }
void V2Diagnostics::setFoamTiles(bool value) { switches().foamTiles = value; }
std::optional<double> V2Diagnostics::fieldRate() { return switches().fieldRate; }
void V2Diagnostics::setFieldRate(std::optional<double> value) { switches().fieldRate = value; }
std::optional<double> V2Diagnostics::fieldScale() { return switches().fieldScale; }
void V2Diagnostics::setFieldScale(std::optional<double> value) { switches().fieldScale = value; }
V2Diagnostics::FieldFinish V2Diagnostics::fieldFinish() { return switches().fieldFinish; }
void V2Diagnostics::setFieldFinish(FieldFinish value) { switches().fieldFinish = value; }
std::optional<V2Diagnostics::FieldColor> V2Diagnostics::fieldColor() { return switches().fieldColor; }
void V2Diagnostics::setFieldColor(std::optional<FieldColor> value) { switches().fieldColor = value; }

nlohmann::ordered_json V2Diagnostics::snapshot() {
    const Switches& s = switches();
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    result["guards"] = s.guards;
    result["particlePrecompute"] = s.particlePrecompute;
    result["shareImages"] = s.shareImages;
    result["counting"] = s.counting;
    result["freezeLayers"] = s.freezeLayers;
    result["suppressZones"] = s.suppressZones;
    result["hiddenClasses"] = sortedArray(s.hiddenClasses);
    result["probe"] = std::string(probeName(s.probe));
    result["rate12"] = sortedArray(s.rate12);
    result["linkRate"] = s.linkRate;
    result["rainMetal"] = s.rainMetal;
    result["frameSurfaces"] = s.frameSurfaces;
    result["zoneRings"] = s.zoneRings;
    result["displayImages"] = s.displayImages;
    result["foamTiles"] = s.foamTiles;
    result["fieldRate"] = s.fieldRate.value_or(12.0);
    result["fieldScale"] = s.fieldScale.value_or(0.5);
    result["fieldFinish"] = s.fieldFinish == FieldFinish::direct ? "direct" : "native";
    result["fieldColor"] = s.fieldColor == FieldColor::p3 ? "p3" : "srgb";
    return result;
}

bool V2Diagnostics::isDefault() {
    const Switches& s = switches();
    return s.guards && s.particlePrecompute && s.shareImages && !s.counting && !s.freezeLayers &&
           !s.suppressZones && s.hiddenClasses.empty() && s.probe == Probe::off && s.rate12.empty() &&
           s.linkRate == 0 && s.rainMetal && s.frameSurfaces && s.zoneRings && s.displayImages && s.foamTiles &&
           (!s.fieldRate || *s.fieldRate == 12) && (!s.fieldScale || *s.fieldScale == 0.5) &&
           s.fieldFinish == FieldFinish::native && (!s.fieldColor || *s.fieldColor == FieldColor::srgb);
}

bool V2Diagnostics::setOverride(std::string_view name, std::string_view value) {
    Switches& s = switches();
    if (name == "fieldRate") {
        const auto number = parseNumber(value);
        if (!number || (*number != 8 && *number != 12 && *number != 24)) return false;
        s.fieldRate = *number;
        return true;
    }
    if (name == "fieldScale") {
        const auto number = parseNumber(value);
        if (!number || (*number != 0.25 && *number != 0.5 && *number != 1)) return false;
        s.fieldScale = *number;
        return true;
    }
    if (name == "fieldFinish") {
        if (value != "native" && value != "direct") return false;
        s.fieldFinish = value == "direct" ? FieldFinish::direct : FieldFinish::native;
        return true;
    }
    if (name == "fieldColor") {
        if (value != "srgb" && value != "p3") return false;
        s.fieldColor = value == "p3" ? FieldColor::p3 : FieldColor::srgb;
        return true;
    }
    return false;
}

void V2Diagnostics::resetAll() { switches() = Switches(); }

}  // namespace zorvik
