#include "core/package/webp_master_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/color_spaces.h"

namespace zorvik {

namespace {

constexpr std::uint64_t kRowsPerStrip = 8;
constexpr std::uint64_t kFixedHeaderBytes = kMasterFixedHeaderBytes;
constexpr std::size_t kEntries = 12;
constexpr std::size_t kNextDirectoryOffset = 10 + 12 * kEntries;
constexpr std::size_t kBitsPerSampleOffset = kNextDirectoryOffset + 4;
constexpr std::uint16_t kExtraSamplesTag = 338;

void put16(Bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& out, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A read-only TIFF stream over bytes that stay mapped while the reader runs.
struct MemoryStream {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;

    static tmsize_t read(thandle_t h, void* buffer, tmsize_t size) {
        auto* s = static_cast<MemoryStream*>(h);
        if (size < 0 || s->position >= s->bytes.size()) return 0;
        const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->bytes.size() - s->position);
        std::memcpy(buffer, s->bytes.data() + s->position, n);
        s->position += n;
        return static_cast<tmsize_t>(n);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* s = static_cast<MemoryStream*>(h);
        std::uint64_t base = 0;
        if (whence == SEEK_CUR) base = s->position;
        if (whence == SEEK_END) base = s->bytes.size();
        s->position = base + offset;
        return s->position;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<MemoryStream*>(h)->bytes.size(); }
};

// Keeps libtiff from printing to stderr; a failed read is reported by its result.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TIFFCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

MasterTIFFLayout MasterTIFFLayout::of(std::uint32_t width, std::uint32_t height, std::size_t iccBytes) {
    MasterTIFFLayout layout;
    layout.strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
    const std::uint64_t end = kFixedHeaderBytes + 8 * layout.strips + iccBytes;
    layout.pixelOffset = (end + kMasterPixelAlignment - 1) / kMasterPixelAlignment * kMasterPixelAlignment;
    layout.pixelBytes = kMasterBytesPerPixel * width * height;
    return layout;
}

Bytes masterTIFFHeader(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> icc) {
    const MasterTIFFLayout layout = MasterTIFFLayout::of(width, height, icc.size());
    const std::uint64_t s = layout.strips, p = layout.pixelOffset;
    const std::uint64_t rowBytes = kMasterBytesPerPixel * width;
    Bytes out(p, 0);
    out[0] = 'I';
    out[1] = 'I';
    put16(out, 2, 42);
    put32(out, 4, 8);
    put16(out, 8, kEntries);
    struct Entry {
        std::uint32_t tag, type;
        std::uint64_t count, value;
    };
    const Entry entries[kEntries] = {
        {256, 4, 1, width},                                                         // image width
        {257, 4, 1, height},                                                        // image length
        {258, 3, 4, kBitsPerSampleOffset},                                          // bits per sample
        {259, 3, 1, 1},                                                             // no compression
        {262, 3, 1, 2},                                                             // RGB
        {273, 4, s, s == 1 ? p : kFixedHeaderBytes},                                // strip offsets
        {277, 3, 1, 4},                                                             // samples per pixel
        {278, 4, 1, kRowsPerStrip},                                                 // rows per strip
        {279, 4, s, s == 1 ? rowBytes * height : kFixedHeaderBytes + 4 * s},        // strip byte counts
        {284, 3, 1, 1},                                                             // interleaved
        {kExtraSamplesTag, 3, 1, 0},                                                // fourth byte unused
        {34675, 7, icc.size(), kFixedHeaderBytes + 8 * s},                          // ICC profile
    };
    std::size_t at = 10;
    for (const Entry& e : entries) {
        put16(out, at, e.tag);
        put16(out, at + 2, e.type);
        put32(out, at + 4, e.count);
        if (e.type == 3 && e.count == 1)
            put16(out, at + 8, static_cast<std::uint32_t>(e.value));
        else
            put32(out, at + 8, e.value);
        at += 12;
    }
    put32(out, kNextDirectoryOffset, 0);
    for (std::size_t i = 0; i < 4; ++i) put16(out, kBitsPerSampleOffset + 2 * i, 8);
    for (std::uint64_t i = 0; i < s; ++i) {
        const std::uint64_t rows = std::min<std::uint64_t>(kRowsPerStrip, height - kRowsPerStrip * i);
        put32(out, kFixedHeaderBytes + 4 * i, p + i * kRowsPerStrip * rowBytes);
        put32(out, kFixedHeaderBytes + 4 * s + 4 * i, rowBytes * rows);
    }
    if (!icc.empty()) std::memcpy(out.data() + kFixedHeaderBytes + 8 * s, icc.data(), icc.size());
    return out;
}

std::optional<MasterTIFFReadBack> readMasterTIFF(std::span<const std::uint8_t> file) {
    MemoryStream stream{file};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    std::unique_ptr<TIFF, TIFFCloser> tif(TIFFClientOpenExt("master", "rm", &stream, MemoryStream::read,
                                                            MemoryStream::write, MemoryStream::seek,
                                                            MemoryStream::close, MemoryStream::size, nullptr,
                                                            nullptr, options));
    TIFFOpenOptionsFree(options);
    if (!tif) return std::nullopt;

    MasterTIFFReadBack result;
    std::uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, planar = 0;
    std::uint32_t rowsPerStrip = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &result.width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &result.height) ||
        !TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression) ||
        !TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar) ||
        !TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
        return std::nullopt;
    std::uint16_t extraCount = 0;
    const std::uint16_t* extra = nullptr;
    if (!TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) || extraCount != 1 ||
        extra[0] != EXTRASAMPLE_UNSPECIFIED)
        return std::nullopt;
    if (bits != 8 || samples != 4 || compression != COMPRESSION_NONE || photometric != PHOTOMETRIC_RGB ||
        planar != PLANARCONFIG_CONTIG || rowsPerStrip == 0)
        return std::nullopt;

    // The strips must tile the pixels without gaps, so one pointer at the first covers them all.
    const std::uint64_t* offsets = nullptr;
    const std::uint64_t* counts = nullptr;
    if (!TIFFGetField(tif.get(), TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return std::nullopt;
    const std::uint64_t rowBytes = kMasterBytesPerPixel * result.width;
    const std::uint32_t strips = TIFFNumberOfStrips(tif.get());
    for (std::uint32_t i = 0; i < strips; ++i) {
        const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, result.height - std::uint64_t{rowsPerStrip} * i);
        if (offsets[i] != offsets[0] + std::uint64_t{i} * rowsPerStrip * rowBytes || counts[i] != rows * rowBytes)
            return std::nullopt;
    }
    result.pixelOffset = offsets[0];
    if (result.pixelOffset + rowBytes * result.height > file.size()) return std::nullopt;

    std::uint32_t iccBytes = 0;
    const void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc)
        result.colorSpaceName = colorSpaceName(colorSpaceFromICCProfile(
            {static_cast<const std::uint8_t*>(icc), static_cast<const std::uint8_t*>(icc) + iccBytes}));
    return result;
}

}  // namespace zorvik
