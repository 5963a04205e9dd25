// "Living seaside daisies": a meadow of daisies above a calm bay on a clear morning. The painting
// is the master; what moves is small and local (rings where fish rise, glints on the sun's path,
// swaying daisies, gulls), so a frame changes few pixels and the scene costs little to run.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "themes/builtin_themes.h"
#include "themes/paint_kit.h"
#include "themes/theme_parts.h"

namespace zorvik::themes {
namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
constexpr double kHorizon = 0.465;  // of the height
constexpr double kSunU = 0.70;
constexpr double kSunV = 0.30;

// The meadow's upper edge, as a fraction of the height, across the width.
double meadowTop(double u) {
    return 0.66 + 0.10 * u + 0.035 * std::sin(u * 5.1 + 0.4) + 0.012 * std::sin(u * 17.0);
}

// One soft puff of a fair-weather cloud, in design units: a lit disc over a greyer shadow disc
// that sits a little lower and reaches a little wider.
struct CloudPuff {
    int cluster;
    double x, y, r;
    double shadowY() const { return y + r * 0.25; }
    double shadowRadius() const { return r * 1.1; }
};

// The clouds: clusters of puffs, the same on every build. The painting and the clouds' drift
// mask both read them.
std::vector<CloudPuff> cloudPuffs() {
    PaintRandom random(0x5ea51de);
    const struct {
        double u, v, size;
    } clusters[] = {{0.12, 0.12, 1.0}, {0.36, 0.07, 0.7}, {0.5, 0.2, 0.55}, {0.88, 0.1, 0.8}, {0.24, 0.3, 0.5}};
    std::vector<CloudPuff> puffs;
    for (int c = 0; c < 5; ++c) {
        for (int i = 0; i < 22; ++i) {
            const double x = (clusters[c].u + random.range(-0.07, 0.07) * clusters[c].size) * kWidth;
            const double y = (clusters[c].v + random.range(-0.02, 0.02) * clusters[c].size) * kHeight;
            puffs.push_back({c, x, y, random.range(40, 120) * clusters[c].size});
        }
    }
    return puffs;
}

void paintSky(cairo_t* cr) {
    const double horizon = kHorizon * kHeight;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, horizon);
    addGradientStop(sky, 0, hex(0x4f86c2));
    addGradientStop(sky, 0.55, hex(0x9cc3e3));
    addGradientStop(sky, 0.9, hex(0xf1e2c9));
    addGradientStop(sky, 1, hex(0xfbe7c4));
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, 0, 0, kWidth, horizon + 2);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);

    const double sunX = kSunU * kWidth, sunY = kSunV * kHeight;
    softDisc(cr, sunX, sunY, kWidth * 0.42, hex(0xfff1d2), 0.55);
    softDisc(cr, sunX, sunY, kWidth * 0.09, hex(0xfff8e6), 0.8);
    softDisc(cr, sunX, sunY, kWidth * 0.022, hex(0xffffff), 1);

    // Fair-weather clouds, lit from the sun's side.
    for (const CloudPuff& puff : cloudPuffs()) {
        const double lit = std::clamp(0.5 + (puff.x - kSunU * kWidth) * -0.0004, 0.0, 1.0);
        softDisc(cr, puff.x, puff.shadowY(), puff.shadowRadius(), hex(0xb9c9dc), 0.25);
        softDisc(cr, puff.x, puff.y, puff.r, mix(hex(0xf4f6fa), hex(0xfff6e4), lit), 0.55);
    }
}

void paintHeadlands(cairo_t* cr) {
    const double horizon = kHorizon * kHeight;
    const struct {
        double from, to, height;
        std::uint32_t color;
    } lands[] = {{-0.02, 0.34, 0.07, 0x7d93a3}, {0.8, 1.02, 0.025, 0xa9b8c4}, {-0.02, 0.2, 0.045, 0x5e7686}};
    for (const auto& land : lands) {
        cairo_move_to(cr, land.from * kWidth, horizon + 1);
        const int steps = 48;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double u = land.from + (land.to - land.from) * t;
            const double rise = std::sin(M_PI * std::pow(t, 0.7)) * (0.8 + 0.2 * std::sin(t * 23.0));
            cairo_line_to(cr, u * kWidth, horizon - rise * land.height * kHeight);
        }
        cairo_line_to(cr, land.to * kWidth, horizon + 1);
        cairo_close_path(cr);
        setColor(cr, hex(land.color));
        cairo_fill(cr);
    }
}

void paintSea(cairo_t* cr) {
    const double horizon = kHorizon * kHeight;
    const double shore = 0.80 * kHeight;  // below the meadow's lowest edge
    cairo_pattern_t* sea = cairo_pattern_create_linear(0, horizon, 0, shore);
    addGradientStop(sea, 0, hex(0x86a8bd));
    addGradientStop(sea, 0.25, hex(0x3f7b9a));
    addGradientStop(sea, 0.75, hex(0x1f6580));
    addGradientStop(sea, 1, hex(0x2f8a8f));
    cairo_set_source(cr, sea);
    cairo_rectangle(cr, 0, horizon, kWidth, shore - horizon);
    cairo_fill(cr);
    cairo_pattern_destroy(sea);

    // Swell lines, finer and fainter toward the horizon.
    PaintRandom random(0xb41);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 2600; ++i) {
        const double depth = std::pow(random.next(), 1.6);  // 0 at the horizon
        const double y = horizon + 4 + depth * (shore - horizon - 8);
        const double x = random.range(-100, kWidth + 100);
        const double length = 12 + depth * random.range(30, 180);
        const bool light = random.next() < 0.55;
        setColor(cr, light ? hex(0xcfe4ec) : hex(0x174f66), (light ? 0.16 : 0.22) * (0.4 + depth));
        cairo_set_line_width(cr, 0.8 + depth * 2.6);
        cairo_move_to(cr, x, y);
        cairo_curve_to(cr, x + length * 0.3, y - 1.5 * depth, x + length * 0.7, y - 1.5 * depth, x + length, y);
        cairo_stroke(cr);
    }
    // The sun's path: bright broken strokes below the sun, widening toward the viewer.
    for (int i = 0; i < 900; ++i) {
        const double depth = random.next();
        const double y = horizon + 3 + depth * (shore - horizon) * 0.85;
        const double spread = (0.02 + depth * 0.10) * kWidth;
        const double x = kSunU * kWidth + random.range(-1, 1) * random.range(0, 1) * spread;
        const double length = 6 + depth * random.range(10, 70);
        setColor(cr, hex(0xfff0cf), random.range(0.25, 0.8) * (1 - 0.5 * depth));
        cairo_set_line_width(cr, 1 + depth * 2.5);
        cairo_move_to(cr, x - length / 2, y);
        cairo_line_to(cr, x + length / 2, y);
        cairo_stroke(cr);
    }
}

void meadowPath(cairo_t* cr) {
    cairo_move_to(cr, 0, kHeight);
    for (int i = 0; i <= 128; ++i) {
        const double u = i / 128.0;
        cairo_line_to(cr, u * kWidth, meadowTop(u) * kHeight);
    }
    cairo_line_to(cr, kWidth, kHeight);
    cairo_close_path(cr);
}

struct PaintedDaisy {
    double x, y, radius;
};

void paintMeadow(cairo_t* cr, const std::vector<PaintedDaisy>& keepClear) {
    meadowPath(cr);
    cairo_pattern_t* grass = cairo_pattern_create_linear(0, 0.64 * kHeight, 0, kHeight);
    addGradientStop(grass, 0, hex(0x7f9f45));
    addGradientStop(grass, 0.4, hex(0x4f7a2c));
    addGradientStop(grass, 1, hex(0x2b4a1b));
    cairo_set_source(cr, grass);
    cairo_fill(cr);
    cairo_pattern_destroy(grass);
    // A darker rim along the meadow's edge reads as the lip of the slope above the water.
    for (int i = 0; i <= 128; ++i) {
        const double u = i / 128.0;
        (i == 0 ? cairo_move_to : cairo_line_to)(cr, u * kWidth, meadowTop(u) * kHeight + 3);
    }
    setColor(cr, hex(0x35521f), 0.6);
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);

    // Blades and daisies together, back to front, so nearer ones overlap farther ones.
    PaintRandom random(0xda151e5);
    struct Mark {
        double x, y;
        bool daisy;
    };
    std::vector<Mark> marks;
    for (int i = 0; i < 14000; ++i) {
        const double u = random.next();
        const double top = meadowTop(u);
        const double v = top + std::pow(random.next(), 0.8) * (1.02 - top);
        marks.push_back({u * kWidth, v * kHeight, false});
    }
    for (int i = 0; i < 520; ++i) {
        const double u = random.next();
        const double top = meadowTop(u) + 0.012;
        const double v = top + std::pow(random.next(), 1.1) * (1.0 - top);
        const double x = u * kWidth, y = v * kHeight;
        const bool clear = std::any_of(keepClear.begin(), keepClear.end(),
                                       [&](const PaintedDaisy& d) { return std::hypot(d.x - x, d.y - y) < d.radius; });
        if (!clear) marks.push_back({x, y, true});
    }
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.y < b.y; });

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const Mark& mark : marks) {
        const double depth = std::clamp((mark.y / kHeight - 0.64) / 0.36, 0.0, 1.0);  // 0 far, 1 near
        const double size = 0.25 + depth * 1.4;
        if (mark.daisy) {
            const double radius = (5 + 38 * depth * depth) * random.range(0.8, 1.15);
            setColor(cr, hex(0x3d6b25));
            cairo_set_line_width(cr, std::max(radius * 0.12, 0.8));
            cairo_move_to(cr, mark.x, mark.y + radius * 2.5);
            cairo_curve_to(cr, mark.x + radius * 0.2, mark.y + radius * 1.5, mark.x - radius * 0.1, mark.y + radius,
                           mark.x, mark.y);
            cairo_stroke(cr);
            paintDaisy(cr, mark.x, mark.y, radius, random.range(0.45, 0.75), random.range(0, 2 * M_PI), random);
        } else {
            const double height = random.range(14, 34) * size;
            const double lean = random.range(-0.45, 0.45) * height;
            const RGB blade = mix(hex(0x9dbb55), hex(0x2f5a1e), random.next() * 0.6 + depth * 0.3);
            setColor(cr, blade, 0.85);
            cairo_set_line_width(cr, 0.8 + 1.6 * size);
            cairo_move_to(cr, mark.x, mark.y);
            cairo_curve_to(cr, mark.x, mark.y - height * 0.5, mark.x + lean * 0.5, mark.y - height * 0.8, mark.x + lean,
                           mark.y - height);
            cairo_stroke(cr);
        }
    }
}

// A tall daisy on its stem, the stem's foot at the middle of the bottom edge: the sway pivot.
Surface paintSwayingDaisy(int width, int height, std::uint64_t seed) {
    Surface surface = makeSurface(width, height);
    Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    PaintRandom random(seed);
    const double radius = width * 0.36;
    const double headX = width * 0.5 + random.range(-0.06, 0.06) * width;
    const double headY = radius * 0.75 + 4;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, hex(0x3c6a22));
    cairo_set_line_width(cr, width * 0.045);
    cairo_move_to(cr, width * 0.5, height);
    cairo_curve_to(cr, width * 0.46, height * 0.7, headX + width * 0.05, height * 0.35, headX, headY);
    cairo_stroke(cr);
    // One leaf half way up.
    cairo_move_to(cr, width * 0.49, height * 0.72);
    cairo_curve_to(cr, width * 0.7, height * 0.62, width * 0.85, height * 0.66, width * 0.9, height * 0.58);
    cairo_curve_to(cr, width * 0.75, height * 0.72, width * 0.6, height * 0.74, width * 0.49, height * 0.76);
    cairo_close_path(cr);
    setColor(cr, hex(0x4f8a2c));
    cairo_fill(cr);
    paintDaisy(cr, headX, headY, radius, 0.62, random.range(0, 2 * M_PI), random);
    return surface;
}

// A gull in side view, wings up (`wingsDown` false) or down, facing right.
Surface paintGull(int width, int height, bool wingsDown) {
    Surface surface = makeSurface(width, height);
    Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    const double cx = width * 0.5, cy = height * 0.55;
    // Wings first, so the body covers their roots.
    const double tipY = wingsDown ? height * 0.92 : height * 0.08;
    const double elbowY = wingsDown ? cy + height * 0.12 : cy - height * 0.22;
    for (const double side : {-1.0, 1.0}) {
        cairo_move_to(cr, cx - width * 0.06, cy);
        cairo_curve_to(cr, cx + side * width * 0.12, elbowY, cx + side * width * 0.3, elbowY, cx + side * width * 0.46,
                       tipY);
        cairo_curve_to(cr, cx + side * width * 0.28, elbowY + height * 0.1, cx + side * width * 0.1, cy + height * 0.08,
                       cx + width * 0.06, cy + height * 0.04);
        cairo_close_path(cr);
        setColor(cr, hex(0xc9ced3));
        cairo_fill_preserve(cr);
        setColor(cr, hex(0x59626b), 0.9);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, width * 0.2, height * 0.09);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    setColor(cr, hex(0xf6f7f8));
    cairo_fill(cr);
    setColor(cr, hex(0x2f353b));
    cairo_arc(cr, cx + width * 0.17, cy - height * 0.02, std::max(width * 0.012, 1.0), 0, 2 * M_PI);
    cairo_fill(cr);
    setColor(cr, hex(0xf0b43c));
    cairo_move_to(cr, cx + width * 0.2, cy - height * 0.01);
    cairo_line_to(cr, cx + width * 0.26, cy + height * 0.02);
    cairo_line_to(cr, cx + width * 0.2, cy + height * 0.04);
    cairo_close_path(cr);
    cairo_fill(cr);
    return surface;
}

// The sea between the horizon and the meadow's edge, stopping short of the grass so that the
// moving water never drags the meadow's rim with it.
nlohmann::json seaZone() {
    const double top = kHorizon + 0.002;
    std::vector<std::pair<double, double>> outline = {{0, top}, {1, top}};
    for (int i = 24; i >= 0; --i) {
        const double u = i / 24.0;
        outline.emplace_back(u, std::min(meadowTop(u) - 0.006, 0.799));
    }
    nlohmann::json bands = nlohmann::json::array();
    nlohmann::json ripples = nlohmann::json::array();
    PaintRandom random(0x5eab);
    for (int i = 0; i < 6; ++i) {
        const double depth = (i + 0.5) / 6;  // 0 at the horizon
        bands.push_back({{"fromU", 0.0},
                         {"toU", 1.0},
                         {"v", kHorizon + 0.01 + depth * 0.17},
                         {"lengthU", 0.18 + 0.25 * depth},
                         {"color", i % 2 ? 0xffd8ecf2 : 0xff1a5670},
                         {"alpha", i % 2 ? 0.16 : 0.2},
                         {"thicknessV", 0.003 + 0.006 * depth},
                         {"phase", random.next()},
                         {"cyclesPerPeriod", 1 + i % 3}});
    }
    // Small ripples walking through the sun's path, where they catch the light.
    for (int i = 0; i < 5; ++i) {
        const double depth = (i + 0.5) / 5;
        ripples.push_back({{"fromU", kSunU - 0.03 - 0.07 * depth},
                           {"toU", kSunU + 0.03 + 0.07 * depth},
                           {"v", kHorizon + 0.02 + depth * 0.2},
                           {"lengthU", 0.03 + 0.04 * depth},
                           {"color", 0xfffff2d6},
                           {"alpha", 0.16 + 0.08 * depth},
                           {"amplitudeV", 0.0006 + 0.0008 * depth},
                           {"waves", 2},
                           {"crestTurns", 2},
                           {"strokeDp", 0.6 + 0.8 * depth},
                           {"phase", random.next()},
                           {"cyclesPerPeriod", 2 + i % 2}});
    }
    return {{"id", "sea"},
            {"mode", "water"},
            {"fps", 20},
            {"region", fractionRegion(0, kHorizon, 1, 0.8)},
            {"mask", polygonMask(outline, 10)},
            {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 4142}, {"size", 256}}},
            {"flowMotion", {{"cyclesX", 2}, {"cyclesY", 1}}},
            {"displacementPx", 2.5},
            {"riseDp", 1.5},
            {"risesPerPeriod", 4},
            {"bands", bands},
            {"ripples", ripples},
            {"glint", {{"amount", 0.16}, {"threshold", 0.74}, {"wavelengthPx", 160}, {"cyclesPerPeriod", 4}}},
            {"foam",
             {{{"region", fractionRegion(0.0, kHorizon, 0.33, kHorizon + 0.02)},
               {"count", 24},
               {"seed", 808},
               {"lengthDp", 8},
               {"alpha", 0.3},
               {"color", 0xfff4fbfc},
               {"glide", 0.04},
               {"cyclesPerLoop", 1}}}}};
}

// The near meadow sways about its foot, pushed by gusts; the mask fades out above so the far
// meadow stays still.
nlohmann::json meadowZone() {
    const double top = 0.82;
    return {{"id", "meadow"},
            {"mode", "sway"},
            {"fps", 10},
            {"region", fractionRegion(0, top, 1, 1)},
            {"mask", polygonMask({{0, top + 0.02}, {1, top + 0.02}, {1, 1}, {0, 1}}, 64)},
            {"pivot", {{"u", 0.5}, {"v", 1.0}}},
            {"period", 8},
            {"phase", 0},
            {"displacementPx", 5},
            {"gust", {{"minimum", 0.3}, {"period1", 24}, {"period2", 48}, {"phase1", 0}, {"phase2", 0.4}}}};
}

using Point = std::pair<double, double>;

// The points of a polyline without those that lie within a hundredth of a design unit of the
// straight line between the points kept around them.
std::vector<Point> withoutStraightRuns(const std::vector<Point>& points) {
    std::vector<Point> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!kept.empty() && i + 1 < points.size()) {
            const auto [ax, ay] = kept.back();
            const auto [bx, by] = points[i + 1];
            const auto [px, py] = points[i];
            const double length = std::hypot(bx - ax, by - ay);
            if (length > 0 && std::abs((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length < 0.01) continue;
        }
        kept.push_back(points[i]);
    }
    return kept;
}

// The clouds' mask outline in design units, sampled in `columns` columns of the sky: in each, a
// span over the puffs there, each grown by `reach`, at least `thread` tall; where no cloud hangs,
// a thread of that width from the middle of the cloud before to the middle of the one after. A
// cloud that would reach below `lowest` grows less downward, all its puffs alike, so that its
// underside keeps its round shape and only its deepest point touches that line. The top edge
// runs left to right, then the bottom edge back.
std::vector<Point> cloudOutline(int columns, double reach, double lowest, double thread) {
    struct Span {
        double top = kHeight, bottom = 0;
        bool cloud() const { return top < bottom; }
    };
    std::vector<Span> spans(columns + 1);
    const std::vector<CloudPuff> puffs = cloudPuffs();
    std::vector<double> reachDown(puffs.back().cluster + 1, reach);
    for (const CloudPuff& puff : puffs)
        reachDown[puff.cluster] = std::min(reachDown[puff.cluster],
                                           lowest - std::max(puff.y + puff.r, puff.shadowY() + puff.shadowRadius()));
    for (int i = 0; i <= columns; ++i) {
        const double x = static_cast<double>(i) / columns * kWidth;
        Span& span = spans[i];
        for (const CloudPuff& puff : puffs) {
            for (const auto& [cy, radius] : {Point{puff.y, puff.r}, Point{puff.shadowY(), puff.shadowRadius()}}) {
                const double grown = radius + reach, dx = x - puff.x;
                if (std::abs(dx) >= grown) continue;
                const double height = std::sqrt(1 - (dx / grown) * (dx / grown));
                span.top = std::min(span.top, cy - grown * height);
                span.bottom = std::max(span.bottom, cy + (radius + std::max(reachDown[puff.cluster], 0.0)) * height);
            }
        }
        if (!span.cloud()) continue;
        span.top = std::max(span.top, 0.0);
        if (span.bottom - span.top < thread) span.bottom = span.top + thread;
    }
    const auto middle = [&](int i) { return (spans[i].top + spans[i].bottom) / 2; };
    for (int a = 0; a <= columns; ++a) {
        if (spans[a].cloud()) continue;
        int b = a;
        while (b < columns && !spans[b + 1].cloud()) ++b;
        if (a == 0 && b == columns) throw std::logic_error("the sky has no clouds");
        const double from = a > 0 ? middle(a - 1) : middle(b + 1);
        const double to = b < columns ? middle(b + 1) : from;
        for (int i = a; i <= b; ++i) {
            const double y = from + (to - from) * (i - a + 1) / (b - a + 2);
            spans[i] = {y - thread / 2, y + thread / 2};
        }
        a = b;
    }
    std::vector<Point> top, bottom;
    for (int i = 0; i <= columns; ++i) {
        const double x = static_cast<double>(i) / columns * kWidth;
        top.emplace_back(x, spans[i].top);
        bottom.emplace_back(x, spans[i].bottom);
    }
    std::reverse(bottom.begin(), bottom.end());
    std::vector<Point> outline = withoutStraightRuns(top);
    const std::vector<Point> back = withoutStraightRuns(bottom);
    outline.insert(outline.end(), back.begin(), back.end());
    return outline;
}

// The clouds drift to and fro, and only the clouds: any shift of the sky would carry the sun's
// glow along and tear it where the shift ends. So the mask follows the clouds, grown by the
// drift's reach and the feather's ramp so that a cloud moves whole with its soft edge, and where
// no cloud hangs it narrows to a thread too thin to move anything. The sky around the sun stays
// as painted; only a cloud's own surround moves with it, inside edges as round as the puffs.
nlohmann::json cloudZone() {
    constexpr double lowest = 0.39;    // of the height: the headlands rise from just below
    constexpr double featherPx = 120;  // master pixels
    constexpr double drift = 36;       // backing pixels
    constexpr double thread = 2;       // design units
    // The drift's reach on a 1920-pixel-wide display, in design units, and the feather's.
    const double reach = drift * kWidth / 1920 + featherPx / kMasterScale;
    // The finest sampling whose outline the manifest reader takes (at most 128 points).
    int columns = 128;
    std::vector<Point> outline = cloudOutline(columns, reach, lowest * kHeight, thread);
    while (outline.size() > 128) outline = cloudOutline(columns -= 4, reach, lowest * kHeight, thread);
    double bottom = 0;
    for (auto& [u, v] : outline) {
        u /= kWidth;
        v /= kHeight;
        bottom = std::max(bottom, v);
    }
    return {{"id", "clouds"},
            {"mode", "drift"},
            {"fps", 10},
            {"region", fractionRegion(0, 0, 1, bottom)},
            {"mask", polygonMask(outline, featherPx)},
            {"period", 48},
            {"phase", 0},
            {"displacementPx", drift},
            {"vertical", {{"displacementPx", 3}, {"period", 12}, {"phase", 0.25}}}};
}

struct SwayingDaisy {
    double u, v, width;
    int pixels;
};

}  // namespace

void paintSeasideDaisies(ThemeWriter& writer, const ThemeEffects& effects) {
    nlohmann::json& manifest = writer.manifest();

    // Two small daisies sway in the foreground; every swaying daisy is redrawn twelve times a
    // second, so the default theme keeps them few and small.
    const std::vector<SwayingDaisy> swaying = {{0.08, 1.0, 0.04, 200}, {0.86, 1.0, 0.045, 220}};

    Surface master = paintMasterSurface([&](cairo_t* cr) {
        paintSky(cr);
        paintHeadlands(cr);
        paintSea(cr);
        std::vector<PaintedDaisy> keepClear;
        if (effects.treeModules) {
            for (const auto& d : swaying) keepClear.push_back({d.u * kWidth, d.v * kHeight, d.width * kWidth * 1.2});
        }
        paintMeadow(cr, keepClear);
    });
    writer.setMaster("master.webp", master.get());

    // Rings where fish rise in the calm water near the shore.
    manifest["waterRings"] =
        waterRings({{0.31, 0.62, 0.018, 0.0, 2}, {0.52, 0.69, 0.024, 0.37, 1}, {0.12, 0.56, 0.012, 0.71, 3}}, 0xe8f4f6,
                   0.45, 0.28, 1.4);

    if (effects.treeModules) {
        // Glints on the sun's path.
        PaintRandom random(0x7111);
        manifest["twinkles"] = nlohmann::json::array();
        for (int i = 0; i < 18; ++i) {
            const double depth = random.next();
            manifest["twinkles"].push_back({{"u", kSunU + random.range(-1, 1) * (0.02 + 0.08 * depth)},
                                            {"v", kHorizon + 0.01 + depth * 0.25},
                                            {"sizeDp", 2.0 + 3.0 * depth},
                                            {"cyclesPerLoop", 1 + static_cast<int>(random.next() * 3)},
                                            {"phase", random.range(0, 10)},
                                            {"color", 0xfff4da},
                                            {"alpha", 0.85}});
        }
    }

    if (effects.treeModules) {
        manifest["sprites"] = nlohmann::json::array();
        for (std::size_t i = 0; i < swaying.size(); ++i) {
            const SwayingDaisy& d = swaying[i];
            const std::string name = "daisy" + std::to_string(i + 1) + ".png";
            Surface image = paintSwayingDaisy(d.pixels, d.pixels * 5 / 2, 0xda15e + i);
            writer.addPNG(name, image.get());
            manifest["sprites"].push_back({{"file", name},
                                           {"u", d.u},
                                           {"v", d.v},
                                           {"width", d.width},
                                           {"pivot", {{"u", 0.5}, {"v", 1.0}}},
                                           {"swingDegrees", 3.5},
                                           {"cyclesPerLoop", 1},
                                           {"phase", 0.23 * static_cast<double>(i)},
                                           {"gust", {{"minimum", 0.35}, {"loops1", 1}, {"loops2", 2}}}});
        }
    }

    if (effects.treeModules) {
        Surface up = paintGull(160, 72, false);
        Surface down = paintGull(160, 72, true);
        writer.addPNG("gull.png", up.get());
        writer.addPNG("gull-flap.png", down.get());
        // One gull close by; the flock below crosses far out over the bay.
        manifest["drifters"] = {{{"file", "gull.png"},
                                 {"flapFile", "gull-flap.png"},
                                 {"flapHz", 3},
                                 {"width", 0.03},
                                 {"v", 0.2},
                                 {"loopsPerCrossing", 2},
                                 {"startU", 0.1},
                                 {"bobDp", 6},
                                 {"riseFraction", 0.1}}};
        manifest["flocks"] = {{{"kind", "BIRD"},
                               {"region", fractionRegion(0.02, 0.3, 0.62, 0.42)},
                               {"count", 5},
                               {"sizeDp", 7},
                               {"color", 0xff46525e},
                               {"secondaryColor", 0xff7d8a96},
                               {"seed", 2718},
                               {"loopsPerCrossing", 4}}};
    }

    manifest["zones"] = {seaZone(), meadowZone(), cloudZone()};
    // Late morning light: a slow breath between a warm and a cooler wash.
    manifest["light"] = {{"amount", 0.012}, {"warmColor", 0xffffdcae}, {"coolColor", 0xffbcd2f0}, {"cyclesPerLoop", 1}};
}

}  // namespace zorvik::themes
