/*
 * Builds version-2 test packages: a manifest held in `document` plus files written through the
 * embedded PackageBuilder. Each add* writes the bytes into the package folder and records their
 * digest, size, pixel size and format under "assets". useAsMaster copies one such entry into
 * "master". Nothing reaches "manifest.json" until write(), so every edit to `document` must come
 * before it.
 */
#include "helpers/package_builder_v2.h"

#include <bit>
#include <cmath>

#include "base/sha256.h"

namespace zorvik::test {

V2PackageBuilder::V2PackageBuilder()
    : document({{"schemaVersion", 2},
                {"product", "zorvik"},
                {"id", "test-theme"},
                {"focus", {{"u", 0.5}, {"v", 0.5}}},
                {"loopSeconds", 12},
                {"period", 12},
                {"assets", nlohmann::json::object()},
                {"master", nlohmann::json::object()}}) {}

nlohmann::json V2PackageBuilder::assetEntry(const Bytes& bytes, int width, int height, const std::string& format) {
    return {{"sha256", sha256HexOf(bytes)},
            {"bytes", bytes.size()},
            {"width", width},
            {"height", height},
            {"format", format}};
}

void V2PackageBuilder::addAsset(const std::string& name, const Bytes& bytes, int width, int height,
                                const std::string& format) {
    package.writeFile(name, bytes);
    // Adding a name a second time overwrites both the file and its entry.
    document["assets"][name] = assetEntry(bytes, width, height, format);
}

GeneratedImage V2PackageBuilder::addPNG(const std::string& name, int width, int height, PNGKind kind) {
    GeneratedImage image = makePNG(width, height, kind);
    addAsset(name, image.file, width, height, "png");
    return image;
}

GeneratedImage V2PackageBuilder::addWebP(const std::string& name, int width, int height, WebPKind kind) {
    GeneratedImage image = makeWebP(width, height, kind);
    addAsset(name, image.file, width, height, "webp");
    return image;
}

// Each sample is 8 bytes, x then y, and each float's bits are pushed lowest byte first, so the
// file is little-endian on any host. For example, the sample at (0, 0) is (0.0, 0.5).
Bytes V2PackageBuilder::addFlowField(const std::string& name, int width, int height, std::optional<float> poison) {
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(width) * height * 8);
    auto put = [&bytes](float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            put(static_cast<float>(0.5 * std::sin(x * 0.3)));
            put(static_cast<float>(0.5 * std::cos(y * 0.2)));
        }
    // Overwrites the last 4 bytes, which hold the y of the last sample. It is skipped when width
    // or height is 0, because then there are no bytes.
    if (poison && !bytes.empty()) {
        const auto bits = std::bit_cast<std::uint32_t>(*poison);
        for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    addAsset(name, bytes, width, height, "rg32float");
    return bytes;
}

void V2PackageBuilder::useAsMaster(const std::string& name) {
    // `name` must already be declared by an add*, since its width, height and digest are copied
    // from that entry.
    const nlohmann::json& asset = document["assets"][name];
    document["master"] = {
        {"file", name}, {"width", asset["width"]}, {"height", asset["height"]}, {"sha256", asset["sha256"]}};
}

GeneratedImage V2PackageBuilder::setWebPMaster(int width, int height, WebPKind kind, const std::string& name) {
    GeneratedImage image = addWebP(name, width, height, kind);
    useAsMaster(name);
    return image;
}

GeneratedImage V2PackageBuilder::setPNGMaster(int width, int height, PNGKind kind, const std::string& name) {
    GeneratedImage image = addPNG(name, width, height, kind);
    useAsMaster(name);
    return image;
}

// `document` is passed to writeManifest as it stands, with no checks.
const std::filesystem::path& V2PackageBuilder::write() {
    package.writeManifest(document);
    return directory();
}

Bytes V2PackageBuilder::manifestBytes() const { return package.readFile("manifest.json"); }

void V2PackageBuilder::writeValid(V2PackageBuilder& builder) {
    // The defaults give a lossless opaque WebP named "master.webp".
    builder.setWebPMaster(16, 9);
    builder.write();
}

}  // namespace zorvik::test
