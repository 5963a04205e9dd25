#include "core/layertree/package_still.h"

#include <cmath>
#include <string_view>

#include "base/files.h"
#include "base/sha256.h"
#include "core/layertree/focus_geometry.h"
#include "core/json/scene_node.h"
#include "core/json/v2_validation.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2_contents.h"
#include "core/package/manifest_v2_files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/color_spaces.h"
#include "platform/graphics/image_decoder.h"

namespace zorvik {

namespace {

// The largest package file the installer accepts.
constexpr double kMaxFileBytes = 100'000'000;

// The master's pixels tagged with the colour space the package declares for them.
ImageRef taggedAs(const ImageRef& image, const ColorSpace& space) {
    if (image->colorSpace() == space) return image;
    Image::Description description{image->width(),       image->height(),    image->bytesPerRow(),
                                   image->pixelFormat(), image->alphaInfo(), space};
    return Image::make(description, image, image->data());
}

}  // namespace

ImageRef packageStill(const std::filesystem::path& packageURL, double width, double height, double scale) {
    const Bytes manifest = readFileCapped(packageURL / "manifest.json", kMaxManifestBytes);
    const SceneNode root =
        SceneNode::decode(std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
    if (root.number("schemaVersion", 0) != 2) throw ManifestV2Error("schemaVersion", "unsupported");
    const SceneNode master = root.member("master");
    const std::string file = master.member("file").stringValue();
    // A name of the package's own folder, nothing beside or below it.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        throw ManifestV2Error("master.file", "invalid");
    const double masterWidth = V2Validation::number(master, "width", 0, true, true, 1, 8192);
    const double masterHeight = V2Validation::number(master, "height", 0, true, true, 1, 8192);
    const SceneNode focusNode = root.member("focus");
    const Point focus{V2Validation::number(focusNode, "u", 0, true, false, 0, 1),
                      V2Validation::number(focusNode, "v", 0, true, false, 0, 1)};
    const double pw = std::round(width * scale), ph = std::round(height * scale);
    if (!(pw >= 1 && ph >= 1 && pw <= 65536 && ph <= 65536)) throw ManifestV2Error("display", "invalid size");

    const std::optional<Bytes> bytes = readDeclaredFile(
        packageURL / file, static_cast<std::uint64_t>(V2Validation::number(root.member("assets").member(file), "bytes",
                                                                           0, true, true, 1, kMaxFileBytes)));
    if (!bytes) throw ManifestV2Error(file, "file type/size mismatch");
    if (sha256HexOf(*bytes) != master.member("sha256").stringValue()) throw ManifestV2Error(file, "SHA256 mismatch");
    const ImageSource source = ImageSource::open(*bytes);
    if (source.properties().pixelWidth != masterWidth || source.properties().pixelHeight != masterHeight)
        throw ManifestV2Error(file, "image dimensions mismatch");

    // Where the tree places the artwork, in pixels from the top left. The master is decoded at
    // about that size (never above its own) and drawn into the exact rectangle, which keeps the
    // tree's sub-pixel placement.
    const Rect r = FocusGeometry::frame({masterWidth, masterHeight}, {width, height}, focus);
    const Rect target{scale * r.x, scale * r.y, scale * r.width, scale * r.height};
    const int decodeWidth = static_cast<int>(std::clamp(std::round(target.width), 1.0, masterWidth));
    const int decodeHeight = static_cast<int>(std::clamp(std::round(target.height), 1.0, masterHeight));
    ImageRef image = taggedAs(source.createImage(decodeWidth, decodeHeight), masterColorSpace(root));
    if (image->colorSpace().name != ColorSpace::Name::sRGB) image = convertImage(*image, ColorSpace::sRGB());

    BitmapContext bitmap(static_cast<int>(pw), static_cast<int>(ph));
    bitmap.setFillColor({0, 0, 0, 1});
    bitmap.fillRect({0, 0, pw, ph});
    bitmap.setInterpolationQuality(InterpolationQuality::medium);
    // The context's y axis points up.
    bitmap.drawImage(*image, {target.x, ph - target.y - target.height, target.width, target.height});
    return bitmap.makeImage();
}

}  // namespace zorvik
