/*
 * Builds a water-type zone's constant content from its scene node. Bands and ripples each become
 * four rows of four floats, with bands first. Each foam crest becomes four rows drawn from seeded
 * noise, the mask polygon becomes x, y pairs, and a 48-float constants block is filled. Positions
 * go from artwork fractions to backing pixels as scale × (artwork origin + fraction × artwork
 * size). build fills elements and foam before the constants, because the constants record their
 * counts. The tile lists come last: they map each 32-pixel square to the items that can touch it,
 * and their column counts overwrite slots 34 and 47, which the block leaves 0.
 */
#include "core/zones/water/v2_zone_content.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/constants.h"
#include "core/simulations/scene_noise.h"

namespace zorvik {

namespace {

// Crests of one foam entry beyond this count are not made: a node that no reader validated may
// ask for any number, and the zone must still be built in bounded time.
constexpr std::int64_t maxCrestsPerEntry = 4096;

// Every record in this file is built from these rows, so the foam and elements vectors always grow
// by multiples of four floats.
void row(std::vector<float>& out, double x, double y, double z, double w) {
    out.insert(out.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)});
}

// Clamps q to 0...1 and applies 3q² − 2q³, which gives 0 at 0, 0.5 at 0.5 and 1 at 1, with flat
// ends.
double smootherEdge(double q) {
    q = std::clamp(q, 0.0, 1.0);
    return q * q * (3 - 2 * q);
}

// A crest's centre, length, glide and wide stroke in backing pixels, kept so buildFoamTiles can
// bound its reach; entry i here belongs to foam record i.
struct FoamCrestLimits {
    double x, y, length, glide, wide;
};

void appendFoam(V2ZoneContent& content, const V2ZoneContent::Inputs& in, std::vector<FoamCrestLimits>& crests) {
    const SceneNode foam = in.node->member("foam");
    if (!foam.isArray()) return;
    const Rect& a = in.artwork;
    const double s = in.scale;
    for (const SceneNode& g : foam.arrayValue()) {
        // whole turns a missing, non-finite or huge count into 0, and the cap keeps the loop
        // bounded.
        const std::int64_t count = std::min(V2ZoneContent::whole(g.number("count", 0)), maxCrestsPerEntry);
        if (count <= 0) continue;
        const SceneNode region = g.member("region");
        const double left = region.number("left", 0), top = region.number("top", 0);
        const double width = region.number("right", 0) - left, height = region.number("bottom", 0) - top;
        const double feather = region.number("feather", 0.2);
        // A foamTuning below 0.1 counts as 0.1, so the square root never sees a negative value.
        const double k = s * g.number("strokeScale", 1) * in.pointsPerDp * std::sqrt(std::max(in.foamTuning, 0.1));
        const auto tint = V2ZoneContent::color(g.number("color", 0));
        const auto seed = static_cast<std::uint64_t>(V2ZoneContent::whole(g.number("seed", 0)));
        const double cyclesPerLoop = g.number("cyclesPerLoop", 0);
        const double lengthDp = g.number("lengthDp", 0), glideU = g.number("glide", 0);
        const double alpha = g.number("alpha", 0), tilt = g.number("tiltRadians", 0.14);
        for (std::int64_t j = 0; j < count; ++j) {
            // Crest j of an entry gets the same values whatever the entry's count. The order of
            // the draws below fixes which value feeds which term, so reordering them changes every
            // crest.
            SceneNoise noise(seed * 53 + 19 * static_cast<std::uint64_t>(j));
            const double u1 = noise.next(), u2 = noise.next(), u3 = noise.next(), u4 = noise.next();
            const double cycles = cyclesPerLoop + static_cast<double>(noise.nextInt(2));
            const double u6 = noise.next();
            const double cx = left + u1 * width, cy = top + u2 * height;
            // depth is the crest's fraction down the region, from 0 at the top to 1 at the bottom.
            // The 0.0001 floor keeps a zero height from dividing by zero, and the clamp pins the
            // result to 0...1.
            const double depth = std::clamp((cy - top) / std::max(height, 0.0001), 0.0, 1.0);
            // For example, lengthDp 20, u4 0.5, depth 1, s 2 and pointsPerDp 1 give 2 × 1.0 × 20 ×
            // 1 × 1.0 = 40 pixels; at depth 0 the length would be 0.45 of that.
            const double length = s * (0.6 + 0.8 * u4) * lengthDp * in.pointsPerDp * (0.45 + 0.55 * depth);
            const double x = s * (a.minX() + cx * a.width), y = s * (a.minY() + cy * a.height);
            // The distance to the nearer region edge is divided by feather × |size| and passed
            // through smootherEdge; min and max let a negative size work. With width 0.5 and
            // feather 0.2, a crest 0.05 in from an edge gives 0.05 / 0.1 = 0.5, so a fade of 0.5.
            const auto edge = [&](double c, double lo, double size) {
                const double hi = lo + size;
                return smootherEdge(std::min(c - std::min(lo, hi), std::max(lo, hi) - c) /
                                    std::max(std::abs(size) * feather, 0.0001));
            };
            const double fade = edge(cx, left, width) * edge(cy, top, height);
            // Opacity grows from 0.6 at the top to 1 at the bottom, and foamTuning × alpha is
            // capped at 1.
            const double opacity = (0.6 + 0.4 * depth) * fade * std::min(in.foamTuning * alpha, 1.0);
            const double glide = s * glideU * a.width;
            const double wide = (2.2 + 2.4 * depth) * k, narrow = (1.0 + 1.1 * depth) * k;
            // These four rows make sixteen floats per crest, which is why build takes foamCount as
            // foam.size() / 16.
            row(content.foam, x, y, u3, cycles);
            row(content.foam, length, glide, opacity, 0);
            row(content.foam, wide, narrow, tint[0], tint[1]);
            // The tilt's cosine and sine too, so that no pixel evaluates them.
            const double angle = tilt * (u6 - 0.5);
            row(content.foam, tint[2], angle, std::cos(angle), std::sin(angle));
            crests.push_back({x, y, length, glide, wide});
        }
    }
}

// Absolute backing pixels an item can touch, one pixel more than the shader's own rejection.
struct TileReach {
    double left, right, top, bottom;
};

// Tile lists longer than this in all are not made (items of unbounded reach on a huge zone):
// the shader then visits every item, which draws the same pixels.
constexpr double maxTileEntries = 1 << 22;

// Every item that can touch a pixel of a tile is listed for that tile, in item order, so tiles
// never change the pixels. Answers the number of tile columns (0 for a zone without tiles).
double buildTiles(const Rect& p, const std::vector<TileReach>& items, std::vector<std::uint32_t>& tiles,
                  std::vector<std::uint32_t>& index) {
    const double side = V2ZoneContent::tileSide;
    // For example, a pixel rect 100 wide gives ceil(100 / 32) = 4 columns. An empty size returns
    // 0, the no-tiles value, with tiles and index untouched.
    const auto columns = static_cast<std::int64_t>(std::ceil(p.width / side));
    const auto rows = static_cast<std::int64_t>(std::ceil(p.height / side));
    if (columns <= 0 || rows <= 0) return 0;
    std::vector<std::vector<std::uint32_t>> lists(static_cast<std::size_t>(columns * rows));
    double entries = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TileReach& c = items[i];
        // An item with any NaN edge reaches no tile; buildFoamTiles marks crests of no length this
        // way.
        if (std::isnan(c.left) || std::isnan(c.right) || std::isnan(c.top) || std::isnan(c.bottom)) continue;
        // Clamps the item's tile range into the grid: infinite edges reach the first or last tile,
        // and an item wholly outside gives c1 < c0 or r1 < r0 and adds nothing. For example, left
        // p.x + 40 and right p.x + 70 give columns 1 to 2.
        const auto first = [&](double v) { return std::max<double>(0, std::floor(v / side)); };
        const auto last = [&](double v, std::int64_t n) { return std::min<double>(static_cast<double>(n - 1), std::floor(v / side)); };
        const double c0 = first(c.left - p.x), c1 = last(c.right - p.x, columns);
        const double r0 = first(c.top - p.y), r1 = last(c.bottom - p.y, rows);
        // Entries are summed in double so a huge reach cannot overflow. The cap is checked before
        // the item is listed, and tiles and index are only written after the loop, so returning 0
        // leaves them empty.
        if (c1 >= c0 && r1 >= r0) entries += (c1 - c0 + 1) * (r1 - r0 + 1);
        if (entries > maxTileEntries) return 0;
        // Items are visited in ascending i, so each tile's list keeps item order.
        for (double r = r0; r <= r1; ++r)
            for (double col = c0; col <= c1; ++col)
                lists[static_cast<std::size_t>(r * static_cast<double>(columns) + col)].push_back(static_cast<std::uint32_t>(i));
    }
    // Flattens the lists row by row: each tile gets its start in index and its count.
    for (const auto& list : lists) {
        tiles.push_back(static_cast<std::uint32_t>(index.size()));
        tiles.push_back(static_cast<std::uint32_t>(list.size()));
        index.insert(index.end(), list.begin(), list.end());
    }
    return static_cast<double>(columns);
}

void buildFoamTiles(V2ZoneContent& content, const V2ZoneContent::Inputs& in, const std::vector<FoamCrestLimits>& crests) {
    std::vector<TileReach> reach;
    for (const FoamCrestLimits& c : crests) {
        // !(length > 0) also catches a NaN length.
        if (!(c.length > 0)) {
            const double none = std::numeric_limits<double>::quiet_NaN();  // reaches no tile
            reach.push_back({none, none, none, none});
            continue;
        }
        // For example, length 40, glide 10 and wide 3 give half-extents of 20 + 5 + 3 + 2 = 30
        // along x and 2.4 + 3 + 2 = 7.4 along y.
        const double x = 0.5 * c.length + 0.5 * c.glide + c.wide + 2, y = 0.06 * c.length + c.wide + 2;
        reach.push_back({c.x - x, c.x + x, c.y - y, c.y + y});
    }
    // build calls this only after copying the constants; that copy writes 0 to slot 34, so calling
    // it earlier would lose the count.
    content.constants[34] = static_cast<float>(buildTiles(in.pixelRect, reach, content.foamTiles, content.foamIndex));
}

// A band or ripple reaches its sweep widened by its half length, and its height (a ripple's
// amplitude plus its two strokes).
void buildElementTiles(V2ZoneContent& content, const V2ZoneContent::Inputs& in) {
    std::vector<TileReach> reach;
    // This relies on appendElements putting all bands before the ripples, so an index below
    // bandCount is a band.
    const auto count = static_cast<std::size_t>(content.bandCount + content.rippleCount);
    for (std::size_t i = 0; i < count; ++i) {
        // Record i holds a motion row (from x, to x, y, cycles) followed by a shape row (length,
        // thickness or amplitude, stroke, waves).
        const float* motion = &content.elements[16 * i];
        const float* shape = motion + 4;
        const bool band = static_cast<int>(i) < content.bandCount;
        const double x = static_cast<double>(shape[0]) + 2;
        // A band reaches its thickness; a ripple reaches its amplitude plus 1.3 strokes and half a
        // pixel. Both get 2 more pixels.
        const double y = (band ? shape[1] : shape[1] + 1.3 * shape[2] + 0.5) + 2;
        // from and to x may come in either order, so min and max sort them.
        reach.push_back({std::min(motion[0], motion[1]) - x, std::max(motion[0], motion[1]) + x, motion[2] - y, motion[2] + y});
    }
    content.constants[47] = static_cast<float>(buildTiles(in.pixelRect, reach, content.elementTiles, content.elementIndex));
}

void appendElements(V2ZoneContent& content, const V2ZoneContent::Inputs& in, const char* key, bool band) {
    const SceneNode list = in.node->member(key);
    if (!list.isArray()) return;
    const Rect& a = in.artwork;
    const double s = in.scale;
    for (const SceneNode& e : list.arrayValue()) {
        // Cycles per period default to 2 for a band and 3 for a ripple.
        row(content.elements, s * (a.minX() + e.number("fromU", 0) * a.width), s * (a.minX() + e.number("toU", 0) * a.width),
            s * (a.minY() + e.number("v", 0) * a.height), e.number("cyclesPerPeriod", band ? 2 : 3));
        // Bands are validated with "thicknessV"; "thicknessU" is the older spelling.
        const double thickness = e.hasKey("thicknessV") ? e.number("thicknessV", 0) : e.number("thicknessU", 0);
        // Both thickness and amplitude are taken as fractions of the artwork width, and the stroke
        // is at least 1 pixel.
        row(content.elements, s * e.number("lengthU", 0) * a.width,
            s * (band ? thickness : e.number("amplitudeV", 0)) * a.width,
            s * std::max(e.number("strokeDp", 1.4) * in.pointsPerDp, 1.0), e.number("waves", 3));
        row(content.elements, e.number("phase", 0), e.number("crestTurns", 2), e.number("alpha", 0), 0);
        const auto rgb = V2ZoneContent::color(e.number("color", 0));
        row(content.elements, rgb[0], rgb[1], rgb[2], 0);
        // These counts go to constant slots 26 and 27 and tell buildElementTiles where bands end.
        ++(band ? content.bandCount : content.rippleCount);
    }
}

}  // namespace

// The 9.2e18 bound keeps the cast inside int64's range of about 9.22e18, where an out-of-range
// conversion would be undefined. For example, whole(-2.7) is -2.
std::int64_t V2ZoneContent::whole(double number) {
    if (!std::isfinite(number) || std::abs(number) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(number);
}

std::array<double, 3> V2ZoneContent::color(double number) {
    // A negative number wraps in the unsigned cast, so -1 gives white. 0xFF8000 gives 1, 128/255
    // and 0.
    const auto c = static_cast<std::uint64_t>(whole(number));
    return {static_cast<double>((c >> 16) & 255) / 255, static_cast<double>((c >> 8) & 255) / 255,
            static_cast<double>(c & 255) / 255};
}

double V2ZoneContent::flickerCycle(const SceneNode& node, std::size_t index, double fallback) {
    const SceneNode cycles = node.member("flicker").member("cycles");
    // A missing node, a non-array, a short array or a non-number entry all give the fallback.
    if (!cycles.isArray() || index >= cycles.arrayValue().size()) return fallback;
    const SceneNode& value = cycles.arrayValue()[index];
    return value.isNumber() ? value.numberValue() : fallback;
}

std::vector<Point> V2ZoneContent::polygonPoints(const SceneNode& node, const Rect& a, double s) {
    std::vector<Point> points;
    const SceneNode polygon = node.member("mask").member("polygon");
    if (!polygon.isArray()) return points;
    for (const SceneNode& p : polygon.arrayValue())
        points.push_back({s * (a.minX() + p.number("u", 0) * a.width), s * (a.minY() + p.number("v", 0) * a.height)});
    return points;
}

double V2ZoneContent::waveSpeed(const SceneNode& node, const Rect& a, double s, double period) {
    double fastest = 0;
    for (const char* key : {"bands", "ripples"}) {
        const SceneNode list = node.member(key);
        if (!list.isArray()) continue;
        for (const SceneNode& e : list.arrayValue()) {
            if (!e.isObject()) continue;
            // The travel is the larger of the sweep and tau × amplitudeV × crestTurns; the second
            // term is 0 without an amplitude.
            const double c = std::max(std::abs(e.number("toU", 0) - e.number("fromU", 0)),
                                      tau * e.number("amplitudeV", 0) * e.number("crestTurns", 2));
            // For example, travel 0.4, artwork width 400, scale 2, 3 cycles and period 12 give 2 ×
            // 0.4 × 400 × 3 / 12 = 80 pixels per second.
            fastest = std::max(fastest, s * c * a.width * e.number("cyclesPerPeriod", 3) / period);
        }
    }
    return fastest;
}

V2ZoneContent V2ZoneContent::build(const Inputs& in) {
    const SceneNode& z = *in.node;
    const double s = in.scale;
    const Rect& a = in.artwork;
    const bool breath = in.warp == V2Warp::breath;
    V2ZoneContent content;

    for (const Point& p : polygonPoints(z, a, s)) {
        content.polygon.push_back(static_cast<float>(p.x));
        content.polygon.push_back(static_cast<float>(p.y));
    }
    const auto points = static_cast<double>(content.polygon.size() / 2);
    double feather;
    if (points > 0) {
        // Authored in master-image pixels; the artwork shows the master at width(A) points.
        const double master = in.backgroundWidth > 0 ? in.backgroundWidth : a.width;
        feather = s * z.member("mask").number("featherPx", 0) * a.width / master;
    } else {
        // Without a polygon the feather is a fraction of the region, not a pixel count.
        feather = z.member("region").number("feather", breath ? 0.3 : 0.09);
    }

    // Bands must come first, because buildElementTiles tells bands from ripples by index against
    // bandCount.
    appendElements(content, in, "bands", true);
    appendElements(content, in, "ripples", false);
    std::vector<FoamCrestLimits> crests;
    appendFoam(content, in, crests);
    content.foamCount = static_cast<int>(content.foam.size() / 16);

    // Mask kind 3 (breath) wins even over a polygon. Kind 0 is drawn by V2ZoneMask as an ellipse.
    const double warp = in.warp == V2Warp::sway ? 1 : in.warp == V2Warp::drift ? 2 : breath ? 3 : 0;
    const double maskKind = breath ? 3 : points > 0 ? 2 : in.hasMaskImage ? 1 : 0;
    const SceneNode glint = z.member("glint"), flicker = z.member("flicker"), flow = z.member("flowMotion");
    const Rect& p = in.pixelRect;
    const Rect& b = in.backgroundRect;
    const Rect& r = in.region;
    double sighAt = -1;
    // The default of -1 means no sigh unless the node names one.
    if (z.hasKey("sighAt")) sighAt = z.number("sighAt", 0);
    // Breath reuses slots 16 to 19 for its displacement, cycles, phase and sigh in place of the
    // sway's pivot, amplitude and phase. The glint amount is capped at 0.25 after motionTuning.
    const std::array<double, 48> c{
        p.x, p.y, b.x, b.y,
        s * a.minX(), s * a.minY(), s * a.width, s * a.height,
        s * r.minX(), s * r.minY(), s * r.width, s * r.height,
        warp, in.period, in.maximumDisplacement, maskKind,
        breath ? in.maximumDisplacement : in.swayPivot.x, breath ? z.number("cyclesPerLoop", 3) : in.swayPivot.y,
        breath ? z.number("phase", 0) : in.swayAmplitude, breath ? sighAt : in.motionPhase,
        s * z.number("swayDp", 0.9) * in.pointsPerDp, s * z.number("riseDp", 2.2) * in.pointsPerDp,
        z.number("swaysPerPeriod", 3), z.number("risesPerPeriod", 5),
        feather, points, static_cast<double>(content.bandCount), static_cast<double>(content.rippleCount),
        p.width, p.height, static_cast<double>(content.foamCount), in.loop,
        flow.number("cyclesX", 1), flow.number("cyclesY", 1), 0, static_cast<double>(tileSide),
        std::min(glint.number("amount", 0) * in.motionTuning, 0.25), glint.number("threshold", 0.7),
        glint.number("wavelengthPx", 512), glint.number("cyclesPerPeriod", 3),
        flicker.number("amount", 0), flicker.number("threshold", 0.55), flickerCycle(z, 0, 7), flickerCycle(z, 1, 11),
        flickerCycle(z, 2, 17), flickerCycle(z, 3, 29), in.loop, 0};
    for (std::size_t i = 0; i < c.size(); ++i) content.constants[i] = static_cast<float>(c[i]);

    // Without tiles or items the tile vectors stay empty and slots 34 and 47 stay 0.
    if (in.foamTiles && content.foamCount > 0) buildFoamTiles(content, in, crests);
    if (in.foamTiles && content.bandCount + content.rippleCount > 0) buildElementTiles(content, in);
    return content;
}

}  // namespace zorvik
