#include "core/package/webp_master.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/private_folder.h"
#include "base/uuid.h"
#include "core/package/webp_master_decode.h"
#include "core/package/webp_master_tiff.h"
#include "platform/graphics/color_spaces.h"

namespace zorvik::V2WebPMaster {

namespace {

constexpr const char* kFolderName = "zorvik-masters";
// Beside the folder: preparations hold it shared while they make their file, a start-up's
// clearing holds it exclusive, so the clearing never pulls the folder from under a preparation.
constexpr const char* kLockName = "zorvik-masters.lock";

// The folder's lock in the user's temporary folder, taken as asked (flock); an empty descriptor
// when it cannot be opened or taken, with `busy` set when another holder kept it.
FileDescriptor lockFolder(int user, int operation, bool& busy) {
    busy = false;
    FileDescriptor lock(::openat(user, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return lock;
    int result;
    do {
        result = ::flock(lock.get(), operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return lock;
    busy = errno == EWOULDBLOCK;
    return FileDescriptor();
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + "\u00D7" + std::to_string(height);
}

// A file made in the private folder, whose name is removed on every path out of a preparation;
// once mapped, its contents live on until the mapping goes.
class TemporaryFile {
public:
    TemporaryFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~TemporaryFile() { ::unlinkat(folder_, name_.c_str(), 0); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

private:
    int folder_;
    std::string name_;
};

// Writes everything, retrying after signals; the error number of the first real failure, or 0.
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// A master's file made in the private folder, open for writing.
struct MasterFile {
    FileDescriptor folder;
    std::string name;
    FileDescriptor file;
};

// Makes the master's file in the private folder. None when that folder cannot be had: it belongs
// to another user, is a link, or cannot be made. Throws PreparationError when the folder is ours
// but the file cannot be made in it.
std::optional<MasterFile> makeMasterFile() {
    MasterFile made;
    made.name = "zv-master-" + makeUUIDString() + ".tiff";
    // Another process's start-up clears masters left by a run that ended early. The shared lock
    // keeps it away while the folder is opened and the file made; once made, the file lives on
    // whatever the clearing does. Should the folder vanish all the same (a lock that could not
    // be taken), it is made again.
    for (int attempt = 0; !made.file; ++attempt) {
        FileDescriptor lock;
        try {
            const FileDescriptor user = openUserTemporaryFolder(true);
            bool busy;
            lock = lockFolder(user.get(), LOCK_SH, busy);
            made.folder = openPrivateFolderAt(user.get(), kFolderName, true);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::no_such_file_or_directory && attempt < 9) continue;
            return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;  // the folders on the way are not the user's alone
        }
        made.file = FileDescriptor(
            ::openat(made.folder.get(), made.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made.file) {
            const int code = errno;
            if (code == ENOENT && attempt < 9) continue;
            ::unlinkat(made.folder.get(), made.name.c_str(), 0);
            throw PreparationError(std::string("temporary file: ") + std::strerror(code));
        }
    }
    return made;
}

ImageRef prepareLocked(std::span<const std::uint8_t> data, int width, int height, const ColorSpace& colorSpace) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK || features.width != width ||
        features.height != height)
        throw PreparationError("header or dimensions differ from the manifest");

    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const std::vector<std::uint8_t> icc = iccProfileData(colorSpace);
    const MasterTIFFLayout layout = MasterTIFFLayout::of(w, h, icc.size());
    const Bytes header = masterTIFFHeader(w, h, icc);
    const std::size_t fileSize = layout.pixelOffset + layout.pixelBytes;

    // A private folder that cannot be had (another user made it first, say) must not cost the
    // theme: the master then goes into a file that has no name in any folder, held in memory
    // like a file of the runtime folder, and only the cache folder is skipped.
    const std::optional<MasterFile> master = makeMasterFile();
    std::optional<TemporaryFile> removal;
    FileDescriptor unnamed;
    if (master) {
        removal.emplace(master->folder.get(), master->name);
    } else {
        unnamed = FileDescriptor(::memfd_create("zv-master", MFD_CLOEXEC));
        if (!unnamed) throw PreparationError(std::string("temporary file: ") + std::strerror(errno));
    }
    const int file = master ? master->file.get() : unnamed.get();
    int code = writeAll(file, header.data(), header.size());
    // The pixels' space is reserved before they are written through the mapping, so a full disk
    // is an error here rather than a bus error later.
    if (code == 0)
        code = ::posix_fallocate(file, static_cast<off_t>(layout.pixelOffset), static_cast<off_t>(layout.pixelBytes));
    if (code != 0) throw PreparationError(std::string("could not write the temporary file: ") + std::strerror(code));

    // The pixels are decoded straight into a shared mapping of the descriptor that wrote the
    // header: no second copy, no private memory, and the name is never opened again, so nothing
    // swapped in behind it can be read.
    void* address = ::mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (address == MAP_FAILED) throw PreparationError("no memory for " + sizeText(width, height) + " pixels");
    const std::shared_ptr<const void> storage(address, [fileSize](const void* p) {
        ::munmap(const_cast<void*>(p), fileSize);
    });
    auto* bytes = static_cast<std::uint8_t*>(address);
    // The master is opaque artwork: alpha it carries is dropped, and the unused byte is kept at
    // 255 so that a reader that ignores the alpha setting still sees opaque pixels.
    if (!decodeWebPIntoFileMapping(data, bytes + layout.pixelOffset, width, height, features.has_alpha != 0))
        throw PreparationError("decoding failed");
    if (::mprotect(address, fileSize, PROT_READ) != 0)
        throw PreparationError(std::string("mapping: ") + std::strerror(errno));
    const std::span<const std::uint8_t> mapped(bytes, fileSize);

    const auto readBack = readMasterTIFF(mapped);
    if (!readBack || readBack->width != w || readBack->height != h || readBack->pixelOffset != layout.pixelOffset ||
        readBack->colorSpaceName != colorSpaceName(colorSpace))
        throw PreparationError("the temporary image did not read back in its declared color space at " +
                               sizeText(width, height));

    Image::Description description;
    description.width = width;
    description.height = height;
    description.bytesPerRow = kMasterBytesPerPixel * static_cast<std::size_t>(width);
    description.format = PixelFormat::rgba8;
    description.alphaInfo = AlphaInfo::noneSkipLast;
    description.colorSpace = colorSpace;
    description.fileBacked = true;
    return Image::make(description, storage, mapped.data() + layout.pixelOffset);
}

}  // namespace

PreparationError::PreparationError(std::string reason)
    : Error("WebP master: " + reason), reason_(std::move(reason)) {}

std::filesystem::path temporaryFolder() { return userTemporaryFolder() / kFolderName; }

ImageRef prepare(std::span<const std::uint8_t> data, int width, int height, const ColorSpace& colorSpace) {
    // At most one decoding buffer exists at a time in the process.
    static std::mutex preparation;
    const std::lock_guard<std::mutex> lock(preparation);
    return prepareLocked(data, width, height, colorSpace);
}

void removeTemporaryFolder() {
    try {
        const FileDescriptor user = openUserTemporaryFolder(false);
        // Another process preparing a master now: what lies there is its, not a leftover. A
        // later start-up clears what remains.
        bool busy;
        const FileDescriptor lock = lockFolder(user.get(), LOCK_EX | LOCK_NB, busy);
        if (busy) return;
        removeTreeAt(user.get(), kFolderName);
    } catch (const std::system_error&) {
        // Nothing there, or not ours to touch.
    }
}

}  // namespace zorvik::V2WebPMaster
