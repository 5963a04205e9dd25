// Writes the built-in flow field: zv-flow-field <output path>. The build runs it into the build
// tree's resources folder; the bytes depend only on the size and the seed below, so every build
// writes the same file.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "core/base/files.h"
#include "core/zones/v2_flow.h"

namespace {
constexpr int side = 512;
constexpr std::uint32_t seed = 512;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-flow-field <output path>\n");
        return 2;
    }
    try {
        const std::filesystem::path output = argv[1];
        std::filesystem::create_directories(output.parent_path());
        const zorvik::Bytes bytes = zorvik::V2Flow::flowField(side, seed);
        zorvik::writeFileAtomically(output, bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zv-flow-field: %s\n", error.what());
        return 1;
    }
    return 0;
}
