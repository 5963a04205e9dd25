// zv-field-poster <spec.json> <time> <width> <height> <out.png>: renders one still of a field
// entry alone (or of an object whose "field" is one, with its "period") at that scene time, or
// at the entry's poster time when the time is "poster", and writes it as a PNG. Style authors
// use it to review looks by eye and loop closure (the frames at t and t + period match).
// Exit status 0, 1 after printing the refusal's text, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "base/files.h"
#include "core/layertree/v2_production_renderer.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zv-field-poster <spec.json> <time|poster> <width> <height> <out.png>\n");
    return 2;
}

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvik;
    if (argc != 6) return usage();
    std::optional<double> time;
    double t = 0, w = 0, h = 0;
    if (std::string(argv[2]) != "poster") {
        if (!parseNumber(argv[2], t)) return usage();
        time = t;
    }
    if (!parseNumber(argv[3], w) || !parseNumber(argv[4], h) || w < 1 || h < 1 || w > 16384 || h > 16384 ||
        w != static_cast<int>(w) || h != static_cast<int>(h))
        return usage();
    try {
        // Field entries are small; a cap keeps a wrong file from being read whole.
        const Bytes bytes = readFileCapped(argv[1], 1 << 20);
        const std::string json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const ImageRef poster = V2ProductionRenderer::fieldPoster(json, time, static_cast<int>(w), static_cast<int>(h));
        V2ProductionRenderer::writePNG(*poster, argv[5]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
