#pragma once

#include <cairo.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/files.h"

namespace zorvik::themes {

// Collects the files of one version-2 package and its manifest, then writes the package folder
// in one step: everything goes into a sibling folder first and is renamed into place, so a build
// that stops half way never leaves a package that looks complete.
class ThemeWriter {
public:
    explicit ThemeWriter(nlohmann::json manifest) : manifest_(std::move(manifest)) {}

    nlohmann::json& manifest() { return manifest_; }

    // A cut-out with alpha, stored as PNG (the reader requires PNG with alpha for cut-outs).
    void addPNG(const std::string& name, cairo_surface_t* surface);
    // The opaque master, stored as lossless WebP, and named in "master".
    void setMaster(const std::string& name, cairo_surface_t* surface);

    void write(const std::filesystem::path& folder) const;
    // The gallery's thumbnail: the master box-filtered to width x height, as a baseline JPEG.
    Bytes thumbnailJPEG(int width, int height) const;
    // The same picture as a small lossy WebP: the built-in theme record's resource image.
    Bytes previewWebP(int width, int height) const;
    // The package as the catalog would serve it: the theme archive holding every file of the
    // folder that write() makes. Only its size and digest are needed, so it stays in memory.
    Bytes archive() const;

private:
    void addFile(const std::string& name, Bytes bytes, int width, int height, const std::string& format);
    std::string manifestText() const;
    Bytes downscaledRGB(int width, int height) const;

    nlohmann::json manifest_;
    std::map<std::string, Bytes> files_;
    Bytes masterRGB_;
    int masterWidth_ = 0;
    int masterHeight_ = 0;
};

}  // namespace zorvik::themes
