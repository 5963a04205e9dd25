// Writes the built-in flow field: zv-flow-field <output path>. The build runs it into the build
// tree's resources folder; the bytes depend only on the built-in size and seed, so every build
// writes the same file.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "base/files.h"
#include "core/zones/water/v2_flow.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-flow-field <output path>\n");
        return 2;
    }
    try {
        const std::filesystem::path output = argv[1];
        std::filesystem::create_directories(output.parent_path());
        const zorvik::Bytes bytes = zorvik::V2Flow::flowField(zorvik::V2Flow::builtInSize, zorvik::V2Flow::builtInSeed);
        zorvik::writeFileAtomically(output, bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zv-flow-field: %s\n", error.what());
        return 1;
    }
    return 0;
}
