#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/files.h"

namespace zorvik::test {

// ---- Generated images ----------------------------------------------------------------------------

enum class PNGKind {
    rgba,              // 8-bit RGBA, alpha from 0 to 255
    rgb,               // 8-bit RGB, opaque
    grayAlpha,         // 8-bit grey + alpha
    palette,           // 4-colour palette with a tRNS chunk (entries of alpha 255, 128, 0, 64)
    exifOrientation6,  // RGB with an eXIf chunk holding orientation 6
    animated,          // RGBA APNG: acTL of 3 frames, the default image being the first
};

enum class WebPKind {
    lossless,        // VP8L with alpha
    losslessOpaque,  // VP8L without alpha
    lossy,           // VP8 (opaque)
    lossyAlpha,      // VP8X + ALPH + VP8
    animated,        // VP8X + ANIM + 3 ANMF frames, lossless
};

struct GeneratedImage {
    Bytes file;  // the encoded file
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    Bytes expectedRGBA;  // straight RGBA of image 0 for lossless files; empty for lossy ones
};

// Deterministic pixels (gradients and an alpha ramp), so decoders can be checked pixel by pixel.
GeneratedImage makePNG(int width, int height, PNGKind kind = PNGKind::rgba);
GeneratedImage makeWebP(int width, int height, WebPKind kind = WebPKind::lossless);

// Splices a chunk into a PNG, right after IHDR (before any image data).
Bytes insertPNGChunk(const Bytes& png, std::string_view type, const Bytes& data);
// EXIF in TIFF layout whose first directory holds only the orientation tag.
Bytes exifWithOrientation(int orientation, bool bigEndian = true);
// Adds a metadata chunk ("EXIF", "ICCP", "XMP ") to a WebP file through libwebpmux.
Bytes addWebPChunk(const Bytes& webp, const char* fourcc, const Bytes& data);

// ---- Packages ------------------------------------------------------------------------------------

// Writes theme packages into a private temporary folder that is removed with the builder.
//
// Version 1: edit `manifest` (it starts as a valid document without assets), add assets with
// addAsset/addPNG/addWebP (each writes the file and declares it with its digest, size and pixel
// size), then writeManifest(). Version 2 or anything unusual: writeFile() any name with any bytes
// and writeManifest(document) or writeManifestText(text), which are written verbatim.
class PackageBuilder {
public:
    PackageBuilder();
    ~PackageBuilder();
    PackageBuilder(const PackageBuilder&) = delete;
    PackageBuilder& operator=(const PackageBuilder&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    // {"schemaVersion": 1, "product": "zorvik", "id": "test-theme", "background": "master.png",
    //  "scene": {"loopSeconds": 12}, "assets": {}}
    nlohmann::json manifest;

    // The manifest above with a 32×24 RGBA "master.png", written: a package that loads.
    static void writeValidVersion1(PackageBuilder& builder);

    std::filesystem::path writeFile(const std::string& name, const Bytes& bytes);
    std::filesystem::path writeFile(const std::string& name, std::string_view text);
    Bytes readFile(const std::string& name) const;

    void addAsset(const std::string& key, const Bytes& bytes, int width, int height);
    GeneratedImage addPNG(const std::string& key, int width, int height, PNGKind kind = PNGKind::rgba);
    GeneratedImage addWebP(const std::string& key, int width, int height, WebPKind kind = WebPKind::lossless);
    // {"sha256": lower-case digest, "bytes": size, "width": width, "height": height}
    static nlohmann::json assetEntry(const Bytes& bytes, int width, int height);

    std::filesystem::path writeManifest();
    std::filesystem::path writeManifest(const nlohmann::json& document);
    std::filesystem::path writeManifestText(std::string_view text);

    // Corruption hooks.
    void uppercaseDigest(const std::string& key);                // in `manifest`
    void changeFileSize(const std::string& name, int delta);     // append zero bytes or cut the end
    void flipByte(const std::string& name, std::size_t offset);  // same size, other contents
    // Moves the written manifest to "real-manifest.json" and puts a symbolic link in its place.
    void symlinkManifest();
    void addHiddenFile(const std::string& name = ".hidden", std::string_view text = "hidden");

private:
    std::filesystem::path directory_;
};

}  // namespace zorvik::test
