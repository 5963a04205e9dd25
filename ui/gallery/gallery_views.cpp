/*
 * Computes the gallery's display texts and values from plain inputs: header title, item names,
 * resource line, scope and bars, bar widths, displays caption, "Playing on" text and status dot.
 * Every function takes its data as arguments except the one-argument itemName, which searches
 * catalogItems(); none keeps state.
 */
#include "ui/gallery/gallery_views.h"

#include <cmath>

#include "ui/gallery/gallery_text.h"

namespace zorvik {

std::string headerTitle(const std::optional<GalleryDestination>& destination) {
    if (!destination) return rawValue(GalleryLibrary::all);
    // A collection destination is titled by its collection; any other kind by its library.
    if (destination->kind == GalleryDestination::Kind::collection) return rawValue(destination->collection);
    return rawValue(destination->library);
}

std::optional<std::string> itemName(const std::optional<std::string>& id, const std::vector<GalleryItem>& items) {
    if (!id) return std::nullopt;
    for (const GalleryItem& item : items)
        if (item.id == *id) return item.name;
    return std::nullopt;
}

std::optional<std::string> itemName(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return itemName(id, catalogItems());
}

namespace {
// Shown in place of a GPU percentage when gpuRuns is false.
const QString noGPU = QStringLiteral("—");
}

std::optional<ResourceLineTexts> resourceLine(const std::optional<ResourceReading>& reading, const QLocale& locale,
                                              bool gpuRuns) {
    if (!reading) return std::nullopt;
    return ResourceLineTexts{formatPercent(effectiveCPU(reading->use), locale),
                             gpuRuns ? formatPercent(effectiveGPU(reading->use), locale) : noGPU,
                             formatMemory(reading->use.memoryMB, locale), resourceScope(reading->use, locale)};
}

QString resourceScope(const ResourceUse& use, const QLocale& locale) {
    // Megapixels are named only when finite and positive; otherwise only the display count is
    // given.
    const bool sized = std::isfinite(use.megapixels) && use.megapixels > 0;
    const QString megapixels = locale.toString(use.megapixels, 'f', 1);
    if (use.displays <= 1) {
        const QString measured = sized ? QStringLiteral("one display of %1 megapixels").arg(megapixels)
                                       : QStringLiteral("one display");
        return QStringLiteral("Per display: measured on %1; each further display adds its own share").arg(measured);
    }
    // Example: two displays of 8.3 megapixels give "For 2 displays together: measured on 2
    // displays of 8.3 megapixels in all".
    const QString count = QString::number(use.displays);
    const QString measured = sized ? QStringLiteral("%1 displays of %2 megapixels in all").arg(count, megapixels)
                                   : QStringLiteral("%1 displays").arg(count);
    return QStringLiteral("For %1 displays together: measured on %2").arg(count, measured);
}

std::vector<ResourceBarValue> resourceBars(const ResourceReading& reading, const QLocale& locale, bool gpuRuns) {
    const ResourceUse& use = reading.use;
    BarColor color = BarColor::accent;
    // Impact colours apply only when use.compositorCPU is set; otherwise all three bars stay
    // accent.
    if (use.compositorCPU) {
        switch (use.impact()) {
            case ResourceImpact::low: color = BarColor::green; break;
            case ResourceImpact::medium: color = BarColor::orange; break;
            case ResourceImpact::high: color = BarColor::red; break;
        }
    }
    const double cpu = effectiveCPU(use), gpu = effectiveGPU(use);
    // CPU and GPU fractions are percent over 100 and memory is over 1024 MB, so 512 MB fills half
    // a bar; fractions above 1 are capped by barFillWidth.
    return {{"CPU", formatPercent(cpu, locale), cpu / 100, color},
            {"GPU", gpuRuns ? formatPercent(gpu, locale) : noGPU, gpuRuns ? gpu / 100 : 0, color},
            {"Memory", formatMemory(use.memoryMB, locale), use.memoryMB / 1024, color}};
}

double barFillWidth(double fraction, double trackWidth) {
    // Example: 0.5 on a 200-wide track gives 100; 0.01 gives 2, raised to the minimum of 4; a
    // negative fraction keeps 4.
    double width = 4;
    if (fraction >= 1) width = trackWidth;
    else if (fraction >= 0) width = trackWidth * fraction;  // NaN fails both tests and keeps 4
    return std::max(width, 4.0);
}

std::optional<std::string> displaysCaption(const std::vector<GalleryDisplay>& displays, bool perDisplay,
                                           const std::optional<GalleryDisplay>& selectedDisplay,
                                           const std::vector<GalleryItem>& items) {
    const auto themeName = [&](const GalleryDisplay& display) {
        return itemName(display.theme, items).value_or("nothing playing");
    };
    // In per-display mode the selected display is named even when displays is empty; otherwise
    // several displays are summed up by the first one's theme.
    if (perDisplay && selectedDisplay) return selectedDisplay->name + " — " + themeName(*selectedDisplay);
    if (displays.empty()) return std::nullopt;
    if (displays.size() == 1) return displays[0].name + " — " + themeName(displays[0]);
    return std::to_string(displays.size()) + " displays — " + themeName(displays[0]);
}

std::optional<std::string> playingText(const std::vector<std::string>& names, std::size_t displayCount) {
    if (names.empty()) return std::nullopt;
    // One display never reads "every display": a single name on a single display still gives
    // "Playing on " and that name.
    if (names.size() > 1 && names.size() == displayCount) return "Playing on every display";
    std::string text = "Playing on ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

StatusDot statusDot(const std::string& playbackState) {
    // Compares the raw state strings; any state besides "playing" and "failed" gives the secondary
    // dot.
    if (playbackState == "playing") return StatusDot::green;
    if (playbackState == "failed") return StatusDot::red;
    return StatusDot::secondary;
}

}  // namespace zorvik
