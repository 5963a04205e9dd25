#include "core/package/loaded_scene.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

#include "base/files.h"
#include "base/sha256.h"
#include "core/package/motion_error.h"
#include "platform/graphics/image_decoder.h"

namespace zorvik {

namespace {

[[noreturn]] void refuse() {
    throw MotionError::invalid();
}

void require(bool condition) {
    if (!condition) refuse();
}

// The attributes of the entry itself (a link is not followed). Failing to read them is the
// file system's error, passed on.
struct stat entryAttributes(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int code = errno;
        throw FileError(path.string(), std::string("Could not read file attributes (") + std::strerror(code) + ")",
                        code);
    }
    return info;
}

// A regular file, not a symbolic link.
bool isPlainFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

// Reads the file whole, refusing a link that appeared since its attributes were read. One byte
// beyond `expected` is allowed in so that a file that grew is seen as the wrong size.
Bytes readEntry(const std::filesystem::path& path, std::uintmax_t expected) {
    try {
        return readFileCapped(path, static_cast<std::size_t>(expected) + 1, SymlinkPolicy::refuse);
    } catch (const FileError& e) {
        // Grown further still: the wrong size all the same, not a failure to read.
        if (e.code() == EFBIG) refuse();
        throw;
    }
}

bool isSizePair(const SceneNode& node) {
    const auto& pair = node.arrayValue();
    if (!node.isArray() || pair.size() != 2) return false;
    for (const auto& v : pair)
        if (!v.isNumber() || !std::isfinite(v.numberValue()) || v.numberValue() <= 0 || v.numberValue() > 32768)
            return false;
    return true;
}

void checkDesktop(const SceneNode& desktop) {
    require(isSizePair(desktop.member("source").member("size")));
    require(isSizePair(desktop.member("dpReference").member("window")));
    require(isSizePair(desktop.member("dpReference").member("phoneBackground")));
    const double focusV = desktop.number("focusV", -1);
    require(focusV >= 0 && focusV <= 1);
    const auto& crop = desktop.member("source").member("rebase").member("crop").arrayValue();
    if (crop.empty()) return;
    require(crop.size() == 4);
    for (const auto& v : crop)
        require(v.isNumber() && std::isfinite(v.numberValue()) && v.numberValue() >= 0 && v.numberValue() <= 32768);
}

// A key names a file directly inside the package. Control characters are refused too: a NUL
// would cut the path short and open another file than the one declared.
bool isSafeAssetKey(const std::string& key) {
    if (key.empty() || key == "." || key == "..") return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
        // U+0080...U+009F, the C1 controls, in UTF-8.
        if (c == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) <= 0x9F) return false;
    }
    return true;
}

// The integer part of a count, or nothing when it lies outside the 64-bit range.
std::optional<std::int64_t> truncated(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::int64_t lcmChecked(std::int64_t a, std::int64_t b) {
    const std::int64_t g = std::gcd(a, b);
    std::int64_t result;
    if (__builtin_mul_overflow(a / g, b, &result)) refuse();
    return result;
}

std::int64_t loopCount(const SceneNode& node, const char* key, double fallback = 1) {
    const auto n = truncated(node.number(key, fallback));
    if (!n) refuse();
    return std::max<std::int64_t>(*n, 1);
}

}  // namespace

double version1Period(const SceneNode& scene) {
    std::int64_t g = 1;
    for (const auto& warp : scene.member("warps").arrayValue()) {
        if (warp.member("kind").stringValue() != "DRIFT") continue;
        const auto cycles = truncated(warp.number("cyclesPerLoop", 1));
        if (!cycles) refuse();
        if (*cycles % 2 != 0) {
            g = 2;
            break;
        }
    }
    // Rays shimmer with half the loop's cycles in their widths: odd cycles close only over two loops.
    const SceneNode rays = scene.member("rays");
    if (rays.isObject() && rays.number("rayCount", 5) >= 1) {
        const auto cycles = truncated(rays.number("cyclesPerLoop", 1));
        if (cycles && static_cast<double>(*cycles) == rays.number("cyclesPerLoop", 1) && *cycles % 2 != 0)
            g = lcmChecked(g, 2);
    }
    for (const auto& drifter : scene.member("drifters").arrayValue())
        g = lcmChecked(g, loopCount(drifter, "loopsPerCrossing"));
    for (const auto& flock : scene.member("flocks").arrayValue())
        if (flock.member("kind").stringValue() == "BIRD") g = lcmChecked(g, loopCount(flock, "loopsPerCrossing"));
    // A water surface without its own count moves over three loops, as its drawer reads it.
    const SceneNode water = scene.member("waterSurface");
    if (water.isObject()) g = lcmChecked(g, loopCount(water, "loopsPerPeriod", 3));
    const double period = scene.number("loopSeconds", 12) * static_cast<double>(g);
    if (!std::isfinite(period)) refuse();
    return period;
}

std::shared_ptr<LoadedScene> LoadedScene::load(const std::filesystem::path& directory,
                                               const std::optional<std::string>& expectedId) {
    std::shared_ptr<LoadedScene> scene(new LoadedScene());
    const auto manifestPath = directory / "manifest.json";
    const struct stat info = entryAttributes(manifestPath);
    require(isPlainFile(info) && static_cast<std::uintmax_t>(info.st_size) <= kMaxManifestBytes);
    const Bytes bytes = readEntry(manifestPath, kMaxManifestBytes);
    require(bytes.size() <= kMaxManifestBytes);
    const SceneNode root =
        SceneNode::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (root.number("schemaVersion", 0) == 2) {
        scene->readVersion2(bytes, directory, expectedId);
    } else {
        scene->readVersion1(bytes, root, directory, expectedId);
    }
    return scene;
}

void LoadedScene::readVersion1(std::span<const std::uint8_t> manifestBytes, const SceneNode& root,
                               const std::filesystem::path& directory, const std::optional<std::string>& expectedId) {
    SceneManifest m = SceneManifest::decode(root);
    require(m.schemaVersion == 1);
    require(m.product == "zorvik");
    require(!expectedId || m.id == *expectedId);
    require(!m.assets.empty() && static_cast<std::int64_t>(m.assets.size()) <= kMaxAssets);
    require(m.assets.count(m.background) > 0);
    // The version-2 limit of a day: every track is sampled over the loop, so a longer one would
    // ask for unbounded memory.
    const double loopSeconds = m.scene.number("loopSeconds", 0);
    require(loopSeconds > 0 && loopSeconds <= 86'400);
    if (!m.desktop.isNull()) checkDesktop(m.desktop);
    const double period = version1Period(m.scene);

    std::int64_t fileTotal = static_cast<std::int64_t>(manifestBytes.size());
    std::int64_t pixelTotal = 0;
    ImageMap images;
    // std::map visits the keys in sorted order, so the first failure reported never varies.
    for (const auto& [key, asset] : m.assets) {
        require(isSafeAssetKey(key));
        require(asset.width >= 1 && asset.width <= kMaxAssetSide && asset.height >= 1 && asset.height <= kMaxAssetSide);
        require(asset.bytes >= 1 && asset.bytes <= kMaxPackageBytes);
        require(key != m.background || asset.bytes <= kMaxBackgroundBytes);
        const auto path = directory / key;
        const struct stat entry = entryAttributes(path);
        require(isPlainFile(entry) && entry.st_size == asset.bytes);
        fileTotal += asset.bytes;
        require(fileTotal <= kMaxPackageBytes);
        pixelTotal += asset.width * asset.height * 4;
        require(pixelTotal <= kMaxDecodedBytes);

        // The digest is taken over the very bytes that are decoded: a file swapped or cut short
        // after its attributes were read can only fail here, never be decoded unverified.
        const Bytes contents = readEntry(path, static_cast<std::uintmax_t>(asset.bytes));
        require(static_cast<std::int64_t>(contents.size()) == asset.bytes);
        require(sha256HexOf(contents) == asset.sha256);
        ImageRef image;
        try {
            const ImageSource source = ImageSource::open(contents);
            require(source.properties().pixelWidth == asset.width && source.properties().pixelHeight == asset.height);
            image = source.createImage();
        } catch (const ImageDecodeError&) {
            refuse();
        }
        require(image && image->width() == asset.width && image->height() == asset.height);
        images.emplace(key, std::move(image));
    }
    manifest_ = std::move(m);
    images_ = std::move(images);
    period_ = period;
}

std::shared_ptr<LoadedScene> LoadedScene::make(SceneManifest manifest, ImageMap images,
                                               std::shared_ptr<ManifestV2> v2, SceneNode signature,
                                               ImageRef foreground) {
    std::shared_ptr<LoadedScene> scene(new LoadedScene());
    scene->period_ = v2 ? 0 : version1Period(manifest.scene);
    scene->manifest_ = std::move(manifest);
    scene->images_ = std::move(images);
    scene->v2_ = std::move(v2);
    scene->signature_ = std::move(signature);
    scene->foreground_ = std::move(foreground);
    return scene;
}

double LoadedScene::period() const {
    return v2_ ? version2Period() : period_;
}

double LoadedScene::loopSeconds() const {
    return manifest_.scene.number("loopSeconds", 12);
}

void LoadedScene::purgeImages() {
    images_.clear();
    if (v2_) purgeVersion2Images(nullptr);
}

void LoadedScene::purgeBackgroundImage() {
    images_.erase(manifest_.background);
    if (v2_) purgeVersion2Images(&manifest_.background);
}

}  // namespace zorvik
