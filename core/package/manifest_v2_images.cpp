#include "core/package/manifest_v2_images.h"

namespace zorvik {

ImageRef checkImageFormat(const std::string& key, bool requireAlpha, bool requirePNG, const ImageMap& images,
                          const AssetMap& assets, std::set<std::string>& used) {
    const auto image = images.find(key);
    if (image == images.end() || !image->second) throw ManifestV2Error(key, "missing image reference");
    if (requirePNG) {
        const auto asset = assets.find(key);
        if (asset == assets.end() || !asset->second.member("format").isString() ||
            asset->second.member("format").stringValue() != "png")
            throw ManifestV2Error(key, "requires PNG");
    }
    if (requireAlpha) {
        const AlphaInfo info = image->second->alphaInfo();
        if (info != AlphaInfo::premultipliedLast && info != AlphaInfo::premultipliedFirst && info != AlphaInfo::last &&
            info != AlphaInfo::first && info != AlphaInfo::alphaOnly)
            throw ManifestV2Error(key, "requires alpha channel");
    }
    used.insert(key);
    return image->second;
}

}  // namespace zorvik
