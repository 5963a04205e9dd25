#include "core/zones/v2_zone_varying.h"

#include "core/fields/v2_field_cpu.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_kind.h"

namespace zorvik::V2ZoneVarying {

// A field over a painting, finished at the box's size by the common finish, writes a transparent
// pixel wherever its mask's coverage is 0, whatever its forms hold (the GL finish and the CPU
// resolve alike): its frames agree outside the box of the coverage that is not 0. A style's own
// finish may draw there, and an opaque field has no mask.
std::optional<PixelRect> fieldRect(const V2Zone& zone) {
    const auto field = zone.glPassAs<V2FieldPass>();
    if (!field || !field->spec.style || field->spec.isOpaque() || field->finish != V2FieldFinish::native)
        return std::nullopt;
    const V2FieldStyle& style = *field->spec.style;
    if (style.finishFunction != "fieldFinish" || (style.cpu && style.cpu->finish)) return std::nullopt;
    const int width = static_cast<int>(zone.pixelSize.width), height = static_cast<int>(zone.pixelSize.height);
    const std::vector<std::uint8_t>& coverage = field->maskCoverage;
    if (!field->mask || width < 1 || height < 1 ||
        coverage.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::nullopt;

    PixelRect box;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int first = 0, last = width;
        while (first < width && row[first] == 0) ++first;
        if (first == width) continue;
        while (row[last - 1] == 0) --last;
        box = box.united({first, y, last, y + 1});
    }
    return box;
}

std::optional<PixelRect> rect(const V2Zone& zone) { return zone.kind ? zone.kind->varyingRect(zone) : std::nullopt; }

}  // namespace zorvik::V2ZoneVarying
