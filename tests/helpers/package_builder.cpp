/*
 * Builds test images with known pixels and temporary theme packages around them. makePNG and
 * makeWebP draw a deterministic pattern, encode it (the PNG encoder comes from the platform code,
 * WebP from libwebp) and return the file bytes with the RGBA a decoder should give back where the
 * encoding is exact. Animated PNG and PNG chunk insertion work by splitting an encoded PNG into
 * chunks and writing them out again with fresh CRCs. PackageBuilder owns a temporary folder and an
 * in-memory manifest: addPNG and addWebP write an asset and record its digest, size and
 * dimensions, the manifest reaches disk only through writeManifest, and the tampering helpers then
 * alter files or digests so they disagree with what was recorded.
 */
#include "helpers/package_builder.h"

#include <stdlib.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "platform/graphics/png_encode.h"

namespace zorvik::test {

namespace {

std::uint8_t ramp(int value, int extent) {
    // Spreads 0..extent-1 over 0..255: for width 32, x=31 gives 255; the max keeps an extent of 1
    // from dividing by zero.
    return static_cast<std::uint8_t>(value * 255 / std::max(extent - 1, 1));
}

// Every alpha value appears once the image has 256 pixels (61 is odd, so the ramp is a cycle).
std::uint8_t alphaAt(int x, int y, int width) {
    return static_cast<std::uint8_t>(((x + y * width) * 61) % 256);
}

Bytes patternRGBA(int width, int height, bool alpha, int frame = 0) {
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are tightly packed, four bytes each, row after row, matching the bytesPerRow
            // that encode() passes for RGBA.
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = ramp(x, width);
            p[1] = ramp(y, height);
            // Wraps modulo 256; each frame adds 85, so frames differ: x=1, y=2 gives 48 in frame 0
            // and 133 in frame 1.
            p[2] = static_cast<std::uint8_t>((x + y) * 16 + frame * 85);
            // Opaque patterns keep alpha 255, so their expectedRGBA still holds four channels per
            // pixel.
            p[3] = alpha ? alphaAt(x, y, width) : 255;
        }
    return rgba;
}

Bytes dropAlpha(const Bytes& rgba) {
    Bytes rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    // Copies the first three bytes of every four-byte pixel; the input is expected to be a whole
    // number of pixels.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

Bytes encode(int width, int height, PNGColorType type, const Bytes& samples, int channels) {
    PNGPixels p;
    p.width = width;
    p.height = height;
    p.colorType = type;
    p.data = samples.data();
    p.bytesPerRow = static_cast<std::size_t>(width) * channels;
    return encodePNG(p);
}

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Chunk {
    std::string type;
    Bytes data;
};

std::vector<Chunk> pngChunks(const Bytes& png) {
    std::vector<Chunk> chunks;
    // Skips the eight-byte PNG signature; each chunk is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, hence 12 + length.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length =
            (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        // The CRC is not kept, since appendChunk recomputes it when the chunk is written again.
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                          Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

void appendChunk(Bytes& out, std::string_view type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The PNG CRC covers the type and the data but not the length, which is why both are gathered
    // into `body` first.
    put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes frameControl(std::uint32_t sequence, int width, int height) {
    Bytes d;
    put32(d, sequence);
    put32(d, static_cast<std::uint32_t>(width));
    put32(d, static_cast<std::uint32_t>(height));
    // The frame's x and y offsets are both zero: every frame covers the whole canvas.
    put32(d, 0);
    put32(d, 0);
    d.insert(d.end(), {0, 1, 0, 10, 0, 0});  // delay 1/10 s, no disposal, source blend
    return d;
}

Bytes makeAPNG(int width, int height, const std::vector<Bytes>& framesRGBA) {
    // framesRGBA must hold at least one frame; the first one becomes the ordinary PNG image and
    // the first animation frame.
    const auto first = pngChunks(encode(width, height, PNGColorType::rgba, framesRGBA[0], 4));
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint32_t sequence = 0;
    for (const auto& chunk : first) {
        // The sequence == 0 test puts one fcTL before the first IDAT only, even when the encoder
        // splits the image into several IDATs.
        if (chunk.type == "IDAT" && sequence == 0) appendChunk(out, "fcTL", frameControl(sequence++, width, height));
        if (chunk.type == "IEND") {
            // The other frames go right before IEND; fcTL and fdAT share one rising counter, so
            // three one-IDAT frames give fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4, IEND.
            for (std::size_t f = 1; f < framesRGBA.size(); ++f) {
                appendChunk(out, "fcTL", frameControl(sequence++, width, height));
                for (const auto& c : pngChunks(encode(width, height, PNGColorType::rgba, framesRGBA[f], 4))) {
                    if (c.type != "IDAT") continue;
                    Bytes data;
                    put32(data, sequence++);
                    // An fdAT is the frame's IDAT data behind its own four-byte sequence number.
                    data.insert(data.end(), c.data.begin(), c.data.end());
                    appendChunk(out, "fdAT", data);
                }
            }
        }
        appendChunk(out, chunk.type, chunk.data);
        if (chunk.type == "IHDR") {
            Bytes control;
            // acTL has to come after IHDR and before any image data, and its frame count includes
            // the first frame.
            put32(control, static_cast<std::uint32_t>(framesRGBA.size()));
            put32(control, 0);  // loop forever
            appendChunk(out, "acTL", control);
        }
    }
    return out;
}

// Runs one of libwebp's simple encoders and takes its output.
template <typename Encode>
Bytes encodeWebP(Encode encode) {
    std::uint8_t* data = nullptr;
    const std::size_t size = encode(&data);
    // libwebp's simple encoders report failure by returning size 0.
    if (size == 0 || !data) throw std::runtime_error("WebP encoding failed");
    Bytes out(data, data + size);
    // The buffer was allocated by libwebp, so it goes back through WebPFree after the bytes have
    // been copied.
    WebPFree(data);
    return out;
}

Bytes makeAnimatedWebP(int width, int height, const std::vector<Bytes>& framesRGBA) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.allow_mixed = 0;
    options.minimize_size = 0;
    options.kmin = 1;  // every frame a key frame: no sub-rectangles, no merged frames
    options.kmax = 1;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // exact keeps the RGB values of transparent pixels, so lossless decoding returns expectedRGBA
    // byte for byte.
    config.exact = 1;
    int timestamp = 0;
    for (const auto& rgba : framesRGBA) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        // The row stride is width * 4 because the frames are packed RGBA from patternRGBA.
        WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        // Frames start at 0, 100 and 200 ms, so each lasts 100 ms.
        timestamp += 100;
    }
    // A null picture ends the stream, and its timestamp sets how long the last frame lasts.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool ok = WebPAnimEncoderAssemble(encoder, &assembled);
    WebPAnimEncoderDelete(encoder);
    if (!ok) throw std::runtime_error("animated WebP encoding failed");
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

}  // namespace

GeneratedImage makePNG(int width, int height, PNGKind kind) {
    GeneratedImage image;
    image.width = width;
    image.height = height;
    switch (kind) {
        case PNGKind::rgba:
        case PNGKind::animated:
            image.hasAlpha = true;
            // For animated files this is frame 0 only; frames 1 and 2 differ in the blue channel.
            image.expectedRGBA = patternRGBA(width, height, true);
            if (kind == PNGKind::animated)
                image.file = makeAPNG(
                    width, height,
                    {image.expectedRGBA, patternRGBA(width, height, true, 1), patternRGBA(width, height, true, 2)});
            else
                image.file = encode(width, height, PNGColorType::rgba, image.expectedRGBA, 4);
            break;
        case PNGKind::rgb:
        case PNGKind::exifOrientation6:
            image.expectedRGBA = patternRGBA(width, height, false);
            // expectedRGBA keeps alpha 255, and the PNG carries only its first three bytes per
            // pixel.
            image.file = encode(width, height, PNGColorType::rgb, dropAlpha(image.expectedRGBA), 3);
            if (kind == PNGKind::exifOrientation6)
                image.file = insertPNGChunk(image.file, "eXIf", exifWithOrientation(6));
            break;
        case PNGKind::grayAlpha: {
            image.hasAlpha = true;
            Bytes samples;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Truncated to a byte: x=3, y=2 gives 47.
                    const auto grey = static_cast<std::uint8_t>(x * 7 + y * 13);
                    const std::uint8_t alpha = alphaAt(x, y, width);
                    samples.insert(samples.end(), {grey, alpha});
                    image.expectedRGBA.insert(image.expectedRGBA.end(), {grey, grey, grey, alpha});
                }
            image.file = encode(width, height, PNGColorType::grayAlpha, samples, 2);
            break;
        }
        case PNGKind::palette: {
            image.hasAlpha = true;
            const std::vector<std::array<std::uint8_t, 3>> colours = {
                {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            const std::vector<std::uint8_t> alphas = {255, 128, 0, 64};
            Bytes indices;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Colours step diagonally through the four palette entries: x=1, y=2 gives
                    // index 3, white with alpha 64.
                    const int i = (x + y) % 4;
                    indices.push_back(static_cast<std::uint8_t>(i));
                    image.expectedRGBA.insert(image.expectedRGBA.end(),
                                              {colours[i][0], colours[i][1], colours[i][2], alphas[i]});
                }
            PNGPixels p;
            p.width = width;
            p.height = height;
            p.colorType = PNGColorType::palette;
            p.data = indices.data();
            // One index byte per pixel, so a row is `width` bytes long.
            p.bytesPerRow = static_cast<std::size_t>(width);
            p.palette = colours;
            p.paletteAlpha = alphas;
            image.file = encodePNG(p);
            break;
        }
    }
    return image;
}

GeneratedImage makeWebP(int width, int height, WebPKind kind) {
    GeneratedImage image;
    image.width = width;
    image.height = height;
    // losslessOpaque and lossy carry no alpha, so their pattern is drawn opaque and their hasAlpha
    // is false.
    const bool alpha = kind == WebPKind::lossless || kind == WebPKind::lossyAlpha || kind == WebPKind::animated;
    image.hasAlpha = alpha;
    const Bytes rgba = patternRGBA(width, height, alpha);
    switch (kind) {
        case WebPKind::lossless:
            image.file = encodeWebP(
                [&](std::uint8_t** out) { return WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, out); });
            image.expectedRGBA = rgba;
            break;
        case WebPKind::losslessOpaque: {
            const Bytes rgb = dropAlpha(rgba);
            image.file = encodeWebP(
                [&](std::uint8_t** out) { return WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, out); });
            // The pattern was drawn opaque, so expectedRGBA is exact with alpha 255 even though
            // only RGB was encoded.
            image.expectedRGBA = rgba;
            break;
        }
        case WebPKind::lossy: {
            const Bytes rgb = dropAlpha(rgba);
            image.file = encodeWebP(
                [&](std::uint8_t** out) { return WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, out); });
            break;
        }
        case WebPKind::lossyAlpha:
            image.file = encodeWebP(
                [&](std::uint8_t** out) { return WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, out); });
            break;
        case WebPKind::animated:
            image.file = makeAnimatedWebP(
                width, height, {rgba, patternRGBA(width, height, true, 1), patternRGBA(width, height, true, 2)});
            image.expectedRGBA = rgba;
            break;
    }
    return image;
}

Bytes insertPNGChunk(const Bytes& png, std::string_view type, const Bytes& data) {
    // Copies the eight-byte signature, then rewrites every chunk and places the new one right
    // after IHDR.
    Bytes out(png.begin(), png.begin() + 8);
    for (const auto& chunk : pngChunks(png)) {
        appendChunk(out, chunk.type, chunk.data);
        if (chunk.type == "IHDR") appendChunk(out, type, data);
    }
    return out;
}

Bytes exifWithOrientation(int orientation, bool bigEndian) {
    auto u16 = [&](Bytes& b, unsigned v) {
        if (bigEndian)
            b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        else
            b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (bigEndian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes exif;
    // The TIFF byte-order mark; every multi-byte value below follows it through u16 and u32.
    exif.insert(exif.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                      : std::initializer_list<std::uint8_t>{'I', 'I'});
    u16(exif, 42);
    u32(exif, 8);       // first directory right after the header
    u16(exif, 1);       // one entry
    u16(exif, 0x0112);  // orientation
    u16(exif, 3);       // SHORT
    // The count: one value of type SHORT.
    u32(exif, 1);
    u16(exif, static_cast<unsigned>(orientation));
    // A SHORT sits in the first two bytes of the four-byte value field whatever the byte order, so
    // two zero bytes pad it out; the block totals 26 bytes.
    u16(exif, 0);
    u32(exif, 0);  // no next directory
    return exif;
}

Bytes addWebPChunk(const Bytes& webp, const char* fourcc, const Bytes& data) {
    const WebPData input{webp.data(), webp.size()};
    // The 1 asks the mux to copy the input, so `webp` need not outlive it.
    WebPMux* mux = WebPMuxCreate(&input, 1);
    if (!mux) throw std::runtime_error("not a WebP file");
    const WebPData chunk{data.data(), data.size()};
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool ok =
        WebPMuxSetChunk(mux, fourcc, &chunk, 1) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) throw std::runtime_error("WebP chunk could not be added");
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

// ---- PackageBuilder ------------------------------------------------------------------------------

PackageBuilder::PackageBuilder() {
    const char* base = std::getenv("TMPDIR");
    // Falls back to /tmp when TMPDIR is unset or empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorvik-package-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary package folder");
    directory_ = pattern;
    // This manifest lives only in memory until writeManifest; its background names master.png,
    // which writeValidVersion1 supplies.
    manifest = {{"schemaVersion", 1},
                {"product", "zorvik"},
                {"id", "test-theme"},
                {"background", "master.png"},
                {"scene", {{"loopSeconds", 12}}},
                {"assets", nlohmann::json::object()}};
}

PackageBuilder::~PackageBuilder() {
    removeItemQuietly(directory_);
}

void PackageBuilder::writeValidVersion1(PackageBuilder& builder) {
    // A 32×24 RGBA PNG under the key the default manifest already names as its background.
    builder.addPNG("master.png", 32, 24);
    builder.writeManifest();
}

std::filesystem::path PackageBuilder::writeFile(const std::string& name, const Bytes& bytes) {
    const auto path = directory_ / name;
    writeFileAtomically(path, bytes);
    return path;
}

std::filesystem::path PackageBuilder::writeFile(const std::string& name, std::string_view text) {
    return writeFile(name, Bytes(text.begin(), text.end()));
}

Bytes PackageBuilder::readFile(const std::string& name) const {
    // Reads at most 1 << 30 bytes, 1 GiB.
    return readFileCapped(directory_ / name, 1u << 30);
}

nlohmann::json PackageBuilder::assetEntry(const Bytes& bytes, int width, int height) {
    return {{"sha256", sha256HexOf(bytes)}, {"bytes", bytes.size()}, {"width", width}, {"height", height}};
}

void PackageBuilder::addAsset(const std::string& key, const Bytes& bytes, int width, int height) {
    writeFile(key, bytes);
    // The digest and size come from the same bytes just written, so later calls to flipByte or
    // changeFileSize make the file disagree with the entry.
    manifest["assets"][key] = assetEntry(bytes, width, height);
}

GeneratedImage PackageBuilder::addPNG(const std::string& key, int width, int height, PNGKind kind) {
    GeneratedImage image = makePNG(width, height, kind);
    addAsset(key, image.file, width, height);
    return image;
}

GeneratedImage PackageBuilder::addWebP(const std::string& key, int width, int height, WebPKind kind) {
    GeneratedImage image = makeWebP(width, height, kind);
    addAsset(key, image.file, width, height);
    return image;
}

std::filesystem::path PackageBuilder::writeManifest() {
    return writeManifest(manifest);
}

std::filesystem::path PackageBuilder::writeManifest(const nlohmann::json& document) {
    return writeManifestText(document.dump());
}

std::filesystem::path PackageBuilder::writeManifestText(std::string_view text) {
    return writeFile("manifest.json", text);
}

void PackageBuilder::uppercaseDigest(const std::string& key) {
    // Changes only the in-memory manifest; writeManifest must follow for the file on disk to show
    // it.
    std::string digest = manifest["assets"][key]["sha256"].get<std::string>();
    for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    manifest["assets"][key]["sha256"] = digest;
}

void PackageBuilder::changeFileSize(const std::string& name, int delta) {
    Bytes bytes = readFile(name);
    if (delta >= 0)
        bytes.insert(bytes.end(), static_cast<std::size_t>(delta), 0);
    else
        bytes.resize(bytes.size() - std::min(bytes.size(), static_cast<std::size_t>(-delta)));
    writeFile(name, bytes);
}

void PackageBuilder::flipByte(const std::string& name, std::size_t offset) {
    Bytes bytes = readFile(name);
    // at() throws std::out_of_range when offset lies past the end; the byte is inverted, so it
    // always changes.
    bytes.at(offset) ^= 0xFF;
    writeFile(name, bytes);
}

void PackageBuilder::symlinkManifest() {
    const auto link = directory_ / "manifest.json";
    // manifest.json must already exist; the relative target resolves inside the package folder,
    // next to the link.
    std::filesystem::rename(link, directory_ / "real-manifest.json");
    std::filesystem::create_symlink("real-manifest.json", link);
}

void PackageBuilder::addHiddenFile(const std::string& name, std::string_view text) {
    // Written like any other file but never entered into manifest["assets"].
    writeFile(name, text);
}

}  // namespace zorvik::test
