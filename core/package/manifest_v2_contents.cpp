#include "core/package/manifest_v2_contents.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "base/sha256.h"
#include "core/package/manifest_v2_files.h"
#include "core/package/webp_master.h"
#include "platform/graphics/image_decoder.h"

namespace zorvik {

namespace {

constexpr double kMaxPackageBytes = 100'000'000;
// Decoded pixels of one package held in private memory, at 4 bytes per pixel. The lossless WebP
// master is left out: it is decoded into a file-backed mapping, and zone masks are the master's
// size, so counting it would refuse an 8192-pixel master with a single mask.
constexpr double kMaxDecodedBytes = 1024.0 * 1024 * 1024;
constexpr std::size_t kMaxFlowSide = 512;

const char* const kAssetKeys[] = {"sha256", "bytes", "width", "height", "format"};

struct DeclaredAsset {
    std::string name;
    SceneNode node;
    std::string format;
    int width = 0;
    int height = 0;
    std::uint64_t bytes = 0;
    std::string sha256;
};

bool isSafeFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != ".." && name != "manifest.json";
}

bool isLowerHexDigest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Steps that need only the document: name, keys, numbers, running size total and digest text.
DeclaredAsset readDeclaration(const std::string& name, const SceneNode& node, double& runningTotal) {
    if (!isSafeFileName(name)) throw ManifestV2Error("assets." + name, "unsafe filename");
    V2Validation::validateKeys(node, "assets." + name, {std::begin(kAssetKeys), std::end(kAssetKeys)}, {});
    DeclaredAsset asset;
    asset.name = name;
    asset.node = node;
    asset.width = static_cast<int>(V2Validation::number(node, "width", 0, true, true, 1, 8192));
    asset.height = static_cast<int>(V2Validation::number(node, "height", 0, true, true, 1, 8192));
    const double bytes = V2Validation::number(node, "bytes", 0, true, true, 1, kMaxPackageBytes);
    asset.bytes = static_cast<std::uint64_t>(bytes);
    runningTotal += bytes;
    if (runningTotal > kMaxPackageBytes) throw ManifestV2Error("assets", "package exceeds 100 MB (decimal)");
    asset.sha256 = node.member("sha256").stringValue();
    if (!isLowerHexDigest(asset.sha256)) throw ManifestV2Error("assets." + name + ".sha256", "expected lowercase SHA256");
    asset.format = node.member("format").stringValue();
    return asset;
}

bool isImageFormat(const std::string& format) { return format == "png" || format == "webp"; }

// The exponent field of an IEEE single is all ones exactly for infinities and NaNs.
bool allFloatsFinite(const Bytes& bytes) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t exponentBits = (static_cast<std::uint32_t>(bytes[i + 3] & 0x7F) << 1) | (bytes[i + 2] >> 7);
        if (exponentBits == 0xFF) return false;
    }
    return true;
}

void readFlowFile(ManifestV2State& state, const DeclaredAsset& asset, Bytes contents) {
    const std::size_t w = static_cast<std::size_t>(asset.width), h = static_cast<std::size_t>(asset.height);
    if (!endsWith(asset.name, ".rg32float") || w > kMaxFlowSide || h > kMaxFlowSide || w * h * 8 != asset.bytes)
        throw ManifestV2Error(asset.name, "invalid flow layout (max 512 squared)");
    if (!allFloatsFinite(contents)) throw ManifestV2Error(asset.name, "flow contains nonfinite floats");
    state.flowFiles[asset.name] = std::move(contents);
}

// How often each text appears as a string value anywhere in the document.
void countStrings(const SceneNode& node, std::map<std::string, int>& counts) {
    if (node.isString()) {
        ++counts[node.stringValue()];
    } else if (node.isArray()) {
        for (const SceneNode& item : node.arrayValue()) countStrings(item, counts);
    } else if (node.isObject()) {
        for (const auto& [key, member] : node.objectValue()) countStrings(member, counts);
    }
}

// The files the document names only as the "mask" of a zone (or of the legacy "water"): every
// string of the document equal to such a name is one of those masks. The zones read nothing of
// them but alpha, so they are decoded to their alpha alone; a file named anywhere else as well
// keeps its colour.
std::set<std::string> maskOnlyFiles(const SceneNode& root) {
    std::map<std::string, int> masks;
    const auto addMask = [&](const SceneNode& owner) {
        const SceneNode mask = owner.member("mask");
        if (mask.isString() && !mask.stringValue().empty()) ++masks[mask.stringValue()];
    };
    if (root.member("zones").isArray())
        for (const SceneNode& zone : root.member("zones").arrayValue()) addMask(zone);
    addMask(root.member("water"));
    std::map<std::string, int> everywhere;
    countStrings(root, everywhere);
    std::set<std::string> only;
    for (const auto& [name, count] : masks)
        if (everywhere[name] == count) only.insert(name);
    return only;
}

// The image's headers must declare exactly the manifest's pixel size, one image and no rotation
// before any pixel is inflated. A mask with alpha is decoded to its alpha alone.
ImageRef decodePackageImage(const DeclaredAsset& asset, const Bytes& contents, bool maskOnly) {
    const std::string mismatch = "image dimensions/orientation/decoding mismatch";
    ImageRef image;
    std::string typeIdentifier;
    try {
        const ImageSource source = ImageSource::open(contents);
        const ImageSourceProperties& p = source.properties();
        if (p.imageCount != 1 || p.pixelWidth != asset.width || p.pixelHeight != asset.height ||
            (p.orientation && *p.orientation != 1))
            throw ManifestV2Error(asset.name, mismatch);
        image = maskOnly && p.hasAlpha ? source.createAlphaImage() : source.createImage();
        typeIdentifier = p.typeIdentifier;
    } catch (const ImageDecodeError&) {
        throw ManifestV2Error(asset.name, mismatch);
    }
    if (typeIdentifier != (asset.format == "png" ? kPNGTypeIdentifier : kWebPTypeIdentifier))
        throw ManifestV2Error(asset.name, "encoded format mismatch");
    return image;
}

void readImageFile(ManifestV2State& state, const DeclaredAsset& asset, const Bytes& contents, bool maskOnly) {
    if (!isImageFormat(asset.format) || !endsWith(lowercased(asset.name), "." + asset.format))
        throw ManifestV2Error(asset.name, "expected PNG or lossless WebP");
    if (asset.format == "webp" && !V2Validation::checkWebPHeader(contents))
        throw ManifestV2Error(asset.name, "WebP must be lossless (VP8L)");
    if (asset.format == "webp" && asset.name == state.masterFile) {
        state.images[asset.name] =
            V2WebPMaster::prepare(contents, asset.width, asset.height, masterColorSpace(state.root));
        return;
    }
    state.images[asset.name] = decodePackageImage(asset, contents, maskOnly);
}

void readAssetFile(ManifestV2State& state, const std::filesystem::path& directory, const DeclaredAsset& asset,
                   bool maskOnly) {
    std::optional<Bytes> contents = readDeclaredFile(directory / asset.name, asset.bytes);
    if (!contents) throw ManifestV2Error(asset.name, "file type/size mismatch");
    if (sha256HexOf(*contents) != asset.sha256) throw ManifestV2Error(asset.name, "SHA256 mismatch");
    if (asset.format == "rg32float")
        readFlowFile(state, asset, std::move(*contents));
    else
        readImageFile(state, asset, *contents, maskOnly);
    state.assetRecords[asset.name] = {asset.sha256, static_cast<std::int64_t>(asset.bytes), asset.width, asset.height};
}

}  // namespace

ColorSpace masterColorSpace(const SceneNode& root) {
    const SceneNode zones = root.member("zones");
    const std::vector<SceneNode> list = zones.isArray() ? zones.arrayValue() : std::vector<SceneNode>{};
    const auto p3 = V2Validation::isDisplayP3(V2Validation::firstOpaqueFieldZone(list));
    return p3.value_or(false) ? ColorSpace::displayP3() : ColorSpace::sRGB();
}

void readPackageContents(ManifestV2State& state, const std::filesystem::path& directory, std::size_t manifestBytes) {
    const SceneNode assets = state.root.member("assets");
    if (!assets.isObject()) throw ManifestV2Error("assets", "expected object");
    const auto& entries = assets.objectValue();
    if (entries.empty() || entries.size() > 24) throw ManifestV2Error("assets", "requires 1...24 files");
    // Sorted, so that which of several faults is reported does not vary between runs.
    state.assetNodes = AssetMap(entries.begin(), entries.end());

    std::set<std::string> expected = {"manifest.json"};
    for (const auto& entry : state.assetNodes) expected.insert(entry.first);
    if (listFolderNames(directory) != expected)
        throw ManifestV2Error("assets", "unlisted or missing package files");

    // Every declaration, and the decoded-pixel budget, is checked before any file is read, so a
    // few kilobytes of compressed image can never ask for gigabytes of pixels.
    double runningTotal = static_cast<double>(manifestBytes);
    double decodedBytes = 0;
    std::vector<DeclaredAsset> declared;
    for (const auto& [name, node] : state.assetNodes) {
        declared.push_back(readDeclaration(name, node, runningTotal));
        const DeclaredAsset& asset = declared.back();
        const bool mappedMaster = asset.format == "webp" && asset.name == state.masterFile;
        if (isImageFormat(asset.format) && !mappedMaster) decodedBytes += 4.0 * asset.width * asset.height;
    }
    if (decodedBytes > kMaxDecodedBytes) throw ManifestV2Error("assets", "decoded images exceed 1024 MiB");

    const std::set<std::string> masks = maskOnlyFiles(state.root);
    for (const auto& asset : declared) readAssetFile(state, directory, asset, masks.contains(asset.name));

    const SceneNode master = state.root.member("master");
    const auto record = state.assetRecords.find(state.masterFile);
    if (record == state.assetRecords.end() || !state.images.contains(state.masterFile))
        throw ManifestV2Error("master.file", "missing image");
    const SceneAsset& asset = record->second;
    if (master.number("width", 0) != static_cast<double>(asset.width) ||
        master.number("height", 0) != static_cast<double>(asset.height) ||
        master.member("sha256").stringValue() != asset.sha256)
        throw ManifestV2Error("master", "metadata differs from asset");
    state.masterWidth = static_cast<double>(asset.width);
    state.masterHeight = static_cast<double>(asset.height);
}

}  // namespace zorvik
