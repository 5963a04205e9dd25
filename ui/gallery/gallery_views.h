#pragma once

// What the grid, the inspector and the sidebar compute for display: header title, a card's
// resource line, the inspector's displays caption, "Playing on …", resource bars and status dot.
// The views draw these as given.

#include <QLocale>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "app/resource_monitor.h"
#include "ui/gallery/gallery_display.h"
#include "ui/gallery/gallery_filter.h"
#include "ui/gallery/gallery_item.h"

namespace zorvik {

// The grid header: the library's or collection's title; "All Wallpapers" without a destination.
std::string headerTitle(const std::optional<GalleryDestination>& destination);

// The name of the item with this id; none for none or an unknown id.
std::optional<std::string> itemName(const std::optional<std::string>& id, const std::vector<GalleryItem>& items);
std::optional<std::string> itemName(const std::optional<std::string>& id);  // of catalogItems()

struct ResourceLineTexts {
    QString cpu, gpu, memory;
    QString scope;  // what the figures cover: resourceScope of the reading's use
    bool operator==(const ResourceLineTexts&) const = default;
};
// None without a reading: the line takes no room. Where no GPU runs (`gpuRuns` false: the
// device is a software rasteriser) the GPU figure is "—", not a percentage of nothing.
std::optional<ResourceLineTexts> resourceLine(const std::optional<ResourceReading>& reading,
                                              const QLocale& locale = QLocale::system(), bool gpuRuns = true);

// What a measurement's figures cover, shown wherever they are: a figure measured on one display
// is that display's cost, and every further display adds its own, so the user with two displays
// is not left to read one display's cost as the whole.
QString resourceScope(const ResourceUse& use, const QLocale& locale = QLocale::system());

enum class BarColor { accent, green, orange, red };
struct ResourceBarValue {
    std::string label;  // "CPU", "GPU", "Memory"
    QString value;
    double fraction = 0;
    BarColor color = BarColor::accent;
};
// CPU, GPU and Memory; coloured by impact when the reading has the compositor's figure. The GPU
// bar reads "—" and stays empty where no GPU runs.
std::vector<ResourceBarValue> resourceBars(const ResourceReading& reading, const QLocale& locale = QLocale::system(),
                                           bool gpuRuns = true);
// The filled width of a bar's track: at least 4 points, at most the track.
double barFillWidth(double fraction, double trackWidth);

// The displays group's caption; none without displays.
std::optional<std::string> displaysCaption(const std::vector<GalleryDisplay>& displays, bool perDisplay,
                                           const std::optional<GalleryDisplay>& selectedDisplay,
                                           const std::vector<GalleryItem>& items);
// "Playing on every display" when it plays on more than one display and on all of them, else
// "Playing on " and the names; none when it plays nowhere.
std::optional<std::string> playingText(const std::vector<std::string>& names, std::size_t displayCount);

enum class StatusDot { green, red, secondary };
StatusDot statusDot(const std::string& playbackState);

}  // namespace zorvik
