#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "helpers/package_builder.h"

namespace zorvik::test {

// Writes version-2 packages on top of PackageBuilder. `document` starts as a valid manifest
// without a master or assets:
//   {"schemaVersion": 2, "product": "zorvik", "id": "test-theme", "focus": {"u": 0.5, "v": 0.5},
//    "loopSeconds": 12, "period": 12, "assets": {}, "master": {}}
// Set a master (setWebPMaster / setPNGMaster), add files, edit `document` freely, then write().
// Every add* writes the file and declares it under "assets" with its digest, size, pixel size
// and format; section readers reference files by these names.
class V2PackageBuilder {
public:
    PackageBuilder package;  // the folder, raw writes and the corruption hooks
    nlohmann::json document;

    V2PackageBuilder();

    const std::filesystem::path& directory() const { return package.directory(); }

    // {"sha256", "bytes", "width", "height", "format"} for the bytes.
    static nlohmann::json assetEntry(const Bytes& bytes, int width, int height, const std::string& format);

    // Writes and declares a file of any format.
    void addAsset(const std::string& name, const Bytes& bytes, int width, int height, const std::string& format);
    GeneratedImage addPNG(const std::string& name, int width, int height, PNGKind kind = PNGKind::rgba);
    GeneratedImage addWebP(const std::string& name, int width, int height, WebPKind kind = WebPKind::lossless);
    // A raw flow field of width × height samples (x, y as little-endian floats) from a smooth
    // pattern; `poison`, when given, replaces the y of the last sample (a NaN or an infinity).
    Bytes addFlowField(const std::string& name, int width, int height, std::optional<float> poison = std::nullopt);

    // Makes the declared asset `name` the master: "master" gets its file, size and digest.
    void useAsMaster(const std::string& name);
    // Adds the image and makes it the master.
    GeneratedImage setWebPMaster(int width, int height, WebPKind kind = WebPKind::losslessOpaque,
                                 const std::string& name = "master.webp");
    GeneratedImage setPNGMaster(int width, int height, PNGKind kind = PNGKind::rgb,
                                const std::string& name = "master.png");

    // Writes "manifest.json" from `document`; returns the package folder.
    const std::filesystem::path& write();
    // The bytes write() put in "manifest.json".
    Bytes manifestBytes() const;

    // A package that loads: a 16×9 lossless WebP master and nothing else, written.
    static void writeValid(V2PackageBuilder& builder);
};

}  // namespace zorvik::test
