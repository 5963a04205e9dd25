// zv-render <package-dir> <W>x<H>[@scale] <time> <out.png> [options]: loads a theme package the way
// the application does and renders it headless at that size in points, writing PNG files. Theme
// authors use it to check looks and that a theme closes its loop.
//
//   (default)                     a still through the production renderer (layer tree, zones, frame
//                                 batch, as playback draws it)
//   --sequence <count> <fps> <dir> count frames from the time, 1/fps apart, through one production
//                                 sequence (the live 24-fps cadence replayed between them), written
//                                 as <dir>/frame-00000.png ...; <out.png> is then not given
//   --offline [--modules] [--sway S] [--drift S]
//                                 the offline frame: the still, each GPU zone drawn alone, and with
//                                 --modules the CPU scene modules; S scales sway and drift
//   --backend gl|cpu              what composites the production renderer's layer tree: the GL
//                                 compositor (default) or the CPU one (pixman)
//   --cpu                         the reference renderer's frame
//   --loop-check [--period S] [--diff <png>]
//                                 renders the time and the time plus the package's period (or S)
//                                 with the chosen renderer; exit 0 when no channel differs by more
//                                 than 1, else prints where and how much, writes the difference
//                                 image when asked and exits 2
//
// Refusals (a package that does not load, a renderer's error) print their text and exit 1; a
// malformed command line prints the usage and exits 2.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "base/files.h"
#include "base/resources.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_production_renderer.h"
#include "core/reference/scene_renderer.h"
#include "core/reference/v2_offline_renderer.h"
#include "core/json/scene_node.h"
#include "core/package/loaded_scene.h"

namespace {

using namespace zorvik;

int usage() {
    std::fprintf(stderr,
                 "usage: zv-render <package-dir> <W>x<H>[@scale] <time> <out.png> [--backend gl|cpu | --cpu | --offline "
                 "[--modules] [--sway S] [--drift S]] [--loop-check [--period S] [--diff <png>]]\n"
                 "       zv-render <package-dir> <W>x<H>[@scale] <time> --sequence <count> <fps> <dir> "
                 "[--backend gl|cpu]\n");
    return 2;
}

struct Options {
    std::filesystem::path package;
    double width = 0, height = 0, scale = 1;
    double time = 0;
    std::filesystem::path out;
    std::optional<int> sequenceCount;
    double sequenceFPS = 0;
    std::filesystem::path sequenceDir;
    bool offline = false, modules = false, cpu = false, loopCheck = false;
    std::optional<double> sway, drift, period;
    std::optional<std::filesystem::path> diff;
    std::optional<V2ProductionRenderer::Compositor> backend;
};

std::optional<double> number(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool parseSize(const std::string& text, Options& o) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::size_t at = text.find('@', x);
    const auto w = number(text.substr(0, x).c_str());
    const auto h = number(text.substr(x + 1, at == std::string::npos ? std::string::npos : at - x - 1).c_str());
    if (!w || !h) return false;
    o.width = *w;
    o.height = *h;
    if (at != std::string::npos) {
        const auto s = number(text.substr(at + 1).c_str());
        if (!s || *s <= 0) return false;
        o.scale = *s;
    }
    return true;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](int ahead = 1) -> const char* { return i + ahead < argc ? argv[i + ahead] : nullptr; };
        const auto numberAfter = [&](std::optional<double>& into) {
            const char* v = value();
            if (!v) return false;
            into = number(v);
            ++i;
            return into.has_value();
        };
        if (a == "--backend") {
            const char* v = value();
            if (!v || o.backend) return std::nullopt;
            const std::string name = v;
            if (name == "gl") o.backend = V2ProductionRenderer::Compositor::gl;
            else if (name == "cpu") o.backend = V2ProductionRenderer::Compositor::cpu;
            else return std::nullopt;
            ++i;
        } else if (a == "--cpu") {
            o.cpu = true;
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--modules") {
            o.modules = true;
        } else if (a == "--loop-check") {
            o.loopCheck = true;
        } else if (a == "--sway") {
            if (!numberAfter(o.sway)) return std::nullopt;
        } else if (a == "--drift") {
            if (!numberAfter(o.drift)) return std::nullopt;
        } else if (a == "--period") {
            if (!numberAfter(o.period) || !(*o.period > 0)) return std::nullopt;
        } else if (a == "--diff") {
            if (!value()) return std::nullopt;
            o.diff = value();
            ++i;
        } else if (a == "--sequence") {
            if (!value(3)) return std::nullopt;
            const double count = number(value(1)).value_or(0), fps = number(value(2)).value_or(0);
            if (count < 1 || count > 100000 || count != std::floor(count) || !(fps > 0)) return std::nullopt;
            o.sequenceCount = static_cast<int>(count);
            o.sequenceFPS = fps;
            o.sequenceDir = value(3);
            i += 3;
        } else if (a.size() > 1 && a[0] == '-' && !number(a.c_str())) {
            return std::nullopt;
        } else {
            positional.push_back(a);
        }
    }
    const std::size_t wanted = o.sequenceCount ? 3 : 4;
    if (positional.size() != wanted || (o.cpu && o.offline)) return std::nullopt;
    if (o.sequenceCount && (o.cpu || o.offline || o.loopCheck)) return std::nullopt;
    if ((o.modules || o.sway || o.drift) && !o.offline) return std::nullopt;
    if ((o.period || o.diff) && !o.loopCheck) return std::nullopt;
    if (o.backend && (o.cpu || o.offline)) return std::nullopt;  // those draw without the layer compositor
    o.package = positional[0];
    if (!parseSize(positional[1], o)) return std::nullopt;
    const auto t = number(positional[2].c_str());
    if (!t) return std::nullopt;
    o.time = *t;
    if (!o.sequenceCount) o.out = positional[3];
    return o;
}

// The identifier the package gives itself: the tool checks a package, not a catalog entry.
std::string packageId(const std::filesystem::path& directory) {
    const Bytes bytes = readFileCapped(directory / "manifest.json", kMaxManifestBytes + 1);
    return SceneNode::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .member("id")
        .stringValue();
}

std::filesystem::path flowURL() {
    const auto folder = resourceFolder();
    return folder ? *folder / "EngineV2" / "flow512.rg32float" : std::filesystem::path();
}

V2ProductionRenderer::Arguments productionArguments(const Options& o, std::shared_ptr<DesktopTheme> theme) {
    V2ProductionRenderer::Arguments a;
    a.theme = std::move(theme);
    a.flowURL = flowURL();
    a.width = o.width;
    a.height = o.height;
    a.scale = o.scale;
    a.compositor = o.backend.value_or(V2ProductionRenderer::Compositor::gl);
    return a;
}

// Renders stills at scene times with the renderer the options chose; built once, used for both
// frames of a loop check.
class StillRenderer {
public:
    StillRenderer(const Options& o, std::shared_ptr<DesktopTheme> theme) : o_(o), theme_(std::move(theme)) {
        if (o.cpu) {
            cpu_ = std::make_unique<SceneRenderer>(theme_->scene());
        } else if (o.offline) {
            offline_ = std::make_unique<V2OfflineRenderer>(theme_, flowURL(), false, o.width, o.height, o.scale);
        } else {
            production_ = std::make_unique<V2ProductionRenderer>(productionArguments(o, theme_));
        }
    }
    ImageRef at(double t) {
        if (cpu_) return cpu_->render(o_.width * o_.scale, o_.height * o_.scale, t);
        if (offline_) return offline_->frame(t, o_.sway, o_.drift, o_.modules);
        return production_->renderStill(t);
    }

private:
    const Options& o_;
    std::shared_ptr<DesktopTheme> theme_;
    std::unique_ptr<SceneRenderer> cpu_;
    std::unique_ptr<V2OfflineRenderer> offline_;
    std::unique_ptr<V2ProductionRenderer> production_;
};

// Compares two frames channel by channel; writes the difference image when asked. Exit status.
int loopVerdict(const Image& a, const Image& b, const std::optional<std::filesystem::path>& diffPath) {
    if (a.width() != b.width() || a.height() != b.height()) {
        std::printf("loop not closed: frames of different sizes\n");
        return 2;
    }
    const int w = a.width(), h = a.height();
    int most = 0, mostX = 0, mostY = 0;
    long long pixels = 0;
    std::vector<std::uint8_t> diff(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* ra = a.row(y);
        const std::uint8_t* rb = b.row(y);
        for (int x = 0; x < w; ++x) {
            int pixelMost = 0;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int(ra[x * 4 + c]) - int(rb[x * 4 + c]));
                pixelMost = std::max(pixelMost, d);
                if (c < 3) diff[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<std::uint8_t>(std::min(255, d * 8));
            }
            diff[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = 255;
            if (pixelMost > 1) ++pixels;
            if (pixelMost > most) {
                most = pixelMost;
                mostX = x;
                mostY = y;
            }
        }
    }
    if (most <= 1) return 0;
    std::printf("loop not closed: max difference %d at (%d, %d), %lld pixels\n", most, mostX, mostY, pixels);
    if (diffPath) {
        Image::Description d;
        d.width = w;
        d.height = h;
        d.bytesPerRow = static_cast<std::size_t>(w) * 4;
        V2ProductionRenderer::writePNG(*Image::make(d, std::move(diff)), *diffPath);
    }
    return 2;
}

int run(const Options& o) {
    const auto theme = DesktopTheme::load(o.package, packageId(o.package));
    if (o.sequenceCount) {
        V2ProductionRenderer renderer(productionArguments(o, theme));
        std::filesystem::create_directories(o.sequenceDir);
        for (int k = 0; k < *o.sequenceCount; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.png", k);
            V2ProductionRenderer::writePNG(*renderer.render(o.time + k / o.sequenceFPS), o.sequenceDir / name);
        }
        return 0;
    }
    StillRenderer renderer(o, theme);
    const ImageRef frame = renderer.at(o.time);
    V2ProductionRenderer::writePNG(*frame, o.out);
    if (!o.loopCheck) return 0;
    const double period = o.period ? *o.period : theme->scene()->period();
    return loopVerdict(*frame, *renderer.at(o.time + period), o.diff);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) return usage();
    MainQueue::shared().adoptCurrentThread();
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
}
