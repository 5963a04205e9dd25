/*
 * Tests file helpers. Atomic writes replace a file whole, with the mode asked for, and never write
 * through a link at the target. Capped reads refuse oversized files, folders, missing paths, FIFOs
 * and, when asked, links. Quiet removal deletes trees and links but never a link's target. Private
 * folder creation refuses folders that others can write to or own, and files and buffers hash to
 * the same SHA-256 digests. Each FilesTest case runs in its own folder from mkdtemp, removed again
 * in TearDown.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <optional>

#include "base/error.h"
#include "base/private_folder.h"
#include "base/sha256.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer; it
        // returns null on failure, which ASSERT_TRUE stops on.
        std::string pattern = (fs::temp_directory_path() / "zorvik-files-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
    }
    void TearDown() override { removeItemQuietly(dir); }
    // Sorted, so comparisons do not depend on the order in which the directory lists its entries.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

TEST_F(FilesTest, AtomicWriteReplacesWholeFileWithTheModeAskedAndLeavesNoTemporary) {
    const auto path = dir / "settings.json";
    // The first contents are longer than the second, so reading back exactly three bytes shows the
    // file was replaced, not overwritten in place.
    writeFileAtomically(path, std::string("old contents that are longer"));
    writeFileAtomically(path, std::string("new"), 0600);
    EXPECT_EQ(readFileCapped(path, 100), (Bytes{'n', 'e', 'w'}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared with
    // 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the target remains, so the write left no temporary file behind.
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(FilesTest, AtomicWriteIntoAMissingFolderThrowsAndKeepsNothing) {
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "file", std::string("x")), FileError);
    // A failed write must not leave a temporary file in the test folder either.
    EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, AtomicWriteNeverWritesThroughALinkAtTheTarget) {
    writeFileAtomically(dir / "target", std::string("keep"));
    fs::create_symlink(dir / "target", dir / "link");
    // Writing to the link's path replaces the link itself with a regular file; the file it pointed
    // to keeps its old contents.
    writeFileAtomically(dir / "link", std::string("replaced"));
    EXPECT_EQ(readFileCapped(dir / "target", 100), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
}

TEST_F(FilesTest, CappedReadAcceptsTheCapAndRefusesOneByteMore) {
    // The cap is inclusive: 4096 bytes read with a cap of 4096, and the same file with a cap of
    // 4095 throws.
    writeFileAtomically(dir / "f", Bytes(4096, 7));
    EXPECT_EQ(readFileCapped(dir / "f", 4096).size(), 4096u);
    EXPECT_THROW(readFileCapped(dir / "f", 4095), FileError);
    writeFileAtomically(dir / "empty", Bytes{});
    // A cap of zero still reads an empty file.
    EXPECT_TRUE(readFileCapped(dir / "empty", 0).empty());
}

TEST_F(FilesTest, CappedReadRefusesWhatIsNotARegularFile) {
    EXPECT_THROW(readFileCapped(dir, 100), FileError);
    EXPECT_THROW(readFileCapped(dir / "missing", 100), FileError);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Without a writer, a blocking open would never return.
    auto read = std::async(std::launch::async, [&] {
        try {
            readFileCapped(dir / "fifo", 100);
        } catch (const FileError&) {
            return true;
        }
        return false;
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(read.get());
}

// A file name can hold anything but "/" and NUL: the error's text shows it escaped, while the
// path it carries for callers stays the file's own.
TEST_F(FilesTest, AFileErrorShowsItsPathEscapedAndKeepsItRaw) {
    // The file name holds control and formatting characters, which must appear escaped in the
    // message.
    const fs::path missing = dir / "a\nzorvik: FAKE \x1b[2J\xE2\x80\xAE.json";
    try {
        readFileCapped(missing, 100);
        ADD_FAILURE() << "read a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), missing.string());
        // The message is the reason in parentheses followed by the path as displayText shows it,
        // while error.path() above returns the raw name.
        EXPECT_EQ(std::string(error.what()),
                  "Could not open file (No such file or directory): " + dir.string() +
                      "/a\\nzorvik: FAKE \\x1b[2J\\u202e.json");
    }
}

TEST_F(FilesTest, CappedReadFollowsLinksOnlyWhenAllowed) {
    writeFileAtomically(dir / "target", std::string("data"));
    // The link holds a relative path, which resolves against the link's own folder.
    fs::create_symlink("target", dir / "link");
    EXPECT_EQ(readFileCapped(dir / "link", 100).size(), 4u);
    // With SymlinkPolicy::refuse a link is rejected even though its target is a regular file,
    // while the target itself still reads.
    EXPECT_THROW(readFileCapped(dir / "link", 100, SymlinkPolicy::refuse), FileError);
    EXPECT_EQ(readFileCapped(dir / "target", 100, SymlinkPolicy::refuse).size(), 4u);
}

TEST_F(FilesTest, RemoveItemQuietlyRemovesTreesAndLinksButNeverALinksTarget) {
    fs::create_directories(dir / "tree" / "sub");
    writeFileAtomically(dir / "tree" / "sub" / "f", std::string("x"));
    writeFileAtomically(dir / "kept", std::string("x"));
    fs::create_symlink(dir / "kept", dir / "link");
    removeItemQuietly(dir / "tree");
    removeItemQuietly(dir / "link");
    removeItemQuietly(dir / "never-existed");
    // Removing a path that never existed threw nothing, and the link's target survived the link's
    // removal.
    EXPECT_EQ(entries(), std::vector<std::string>{"kept"});
}

// Returns 0 when stat fails, so a missing folder fails any mode check; the 07777 mask keeps the
// setuid, setgid and sticky bits, so a stray one would also show.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's umask for one scope.
class ScopedUmask {
public:
    // umask returns the mask it replaces, which the destructor puts back; the mask is
    // process-wide.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Under a umask of 0, new folders would get whatever mode the helpers ask for, so 0700 shows that
// they ask for private modes themselves.
TEST_F(FilesTest, FoldersMadeUnderALaxUmaskArePrivateAndExistingOnesStayAsTheyAre) {
    fs::create_directory(dir / "config");
    fs::permissions(dir / "config", fs::perms(0755), fs::perm_options::replace);
    {
        ScopedUmask lax(0);
        createDirectories(dir / "config" / "autostart" / "deep");
        // Every folder this creates, including data above the root, comes out 0700.
        createPrivateDirectory(dir / "data" / "ZorvikMac" / "Distribution" / "Packages", dir / "data" / "ZorvikMac");
    }
    EXPECT_EQ(modeOf(dir / "config"), 0755u);  // the user's, untouched
    for (const auto& made : {dir / "config" / "autostart", dir / "config" / "autostart" / "deep", dir / "data",
                             dir / "data" / "ZorvikMac", dir / "data" / "ZorvikMac" / "Distribution",
                             dir / "data" / "ZorvikMac" / "Distribution" / "Packages"})
        EXPECT_EQ(modeOf(made), 0700u) << made;
    // Made again: nothing changes, nothing is refused.
    EXPECT_NO_THROW(createPrivateDirectory(dir / "data" / "ZorvikMac" / "Distribution" / "Packages/"));
    // A file in the way is no folder.
    writeFileAtomically(dir / "file", std::string("x"));
    // A regular file where a folder is expected throws FileError, both as a parent and as the
    // folder itself.
    EXPECT_THROW(createDirectories(dir / "file" / "sub"), FileError);
    EXPECT_THROW(createDirectories(dir / "file"), FileError);
}

TEST_F(FilesTest, APrivateFolderOthersMayWriteToOrOwnIsRefusedAndLeftAlone) {
    const auto root = dir / "ZorvikMac";
    const auto packages = root / "Distribution" / "Packages";
    struct Case {
        const char* name;
        fs::path changed;  // the folder the case changes
        unsigned mode;
        std::optional<uid_t> owner;
        std::optional<gid_t> group;
        bool refused;
    };
    // Reading by others is allowed; only write access for group or others, or an owner other than
    // the user, is refused.
    const std::vector<Case> cases{
        {"private", packages, 0700, {}, {}, false},
        {"readable by others", packages, 0755, {}, {}, false},
        {"world-writable leaf", packages, 0777, {}, {}, true},
        {"world-writable root", root, 0757, {}, {}, true},
        {"writable by a shared group", root / "Distribution", 0770, {}, 4242, true},
        {"another user's root", root, 0700, 4242, {}, true},
        {"another user's leaf", packages, 0700, 4242, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly built chain, so one case's changed mode never carries
        // into the next.
        removeItemQuietly(root);
        createPrivateDirectory(packages, root);
        fs::permissions(c.changed, fs::perms(c.mode), fs::perm_options::replace);
        if (c.owner || c.group) {
            // GTEST_SKIP ends the whole test, so without root the remaining cases and the final
            // check do not run either.
            if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
            // A missing owner or group becomes -1, which chown takes as "leave this id unchanged".
            ASSERT_EQ(::chown(c.changed.c_str(), c.owner.value_or(-1), c.group.value_or(-1)), 0);
        }
        if (!c.refused) {
            EXPECT_NO_THROW(createPrivateDirectory(packages, root));
            continue;
        }
        try {
            createPrivateDirectory(packages, root);
            ADD_FAILURE() << "not refused";
        } catch (const PrivateFolderError& error) {
            // The error names the folder that failed the check, which may be the root or a middle
            // folder rather than the leaf.
            EXPECT_EQ(error.path(), c.changed.string());
            EXPECT_NE(std::string(error.what()).find("Refusing a private folder"), std::string::npos) << error.what();
        }
        // Refused, not repaired: the mode stays for the user to see.
        EXPECT_EQ(modeOf(c.changed), c.mode);
    }
    // Only the chain from the root down is judged: the folder holding it is the user's business.
    fs::permissions(dir, fs::perms(0777), fs::perm_options::replace);
    // The parent of the root is world-writable here, yet the chain is still made, because only
    // folders from the root down are checked.
    removeItemQuietly(root);
    EXPECT_NO_THROW(createPrivateDirectory(packages, root));
}

TEST(SHA256, MatchesKnownDigests) {
    // Compared against known digests of the empty input and of "abc".
    EXPECT_EQ(sha256HexOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(sha256HexOf(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // hexLower writes two lowercase digits per byte, keeping leading zeros, so 0x0f becomes "0f".
    EXPECT_EQ(hexLower(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST_F(FilesTest, FileHashingAcrossManyReadsEqualsTheDigestOfTheBytes) {
    // A few bytes past three mebibytes, so that reading the file in power-of-two pieces ends on a
    // partial piece.
    Bytes bytes(3 * (1 << 20) + 5);
    // The fill varies with the position, so pieces hashed out of order or twice would change the
    // digest.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    writeFileAtomically(dir / "big", bytes);
    EXPECT_EQ(sha256OfFileAt(dir / "big"), sha256(bytes));
    EXPECT_THROW(sha256OfFileAt(dir / "missing"), FileError);
    // A FIFO or a folder in the file's place is refused at once instead of blocking or reading.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The FIFO is refused at once, just as the folder in the next line is.
    EXPECT_THROW(sha256OfFileAt(dir / "fifo"), FileError);
    EXPECT_THROW(sha256OfFileAt(dir), FileError);
}

}  // namespace
}  // namespace zorvik
