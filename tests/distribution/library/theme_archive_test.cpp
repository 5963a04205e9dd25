/*
 * Tests extraction of theme store archives. Each case builds an archive whose magic, table length
 * field, table text, declared sizes and digests, truncation point and trailing bytes can be
 * altered. The archive is extracted into a fresh destination, and any thrown error is sorted into
 * the small `Outcome` set. A successful extraction must produce exactly the declared files, each
 * 0600 with matching contents, in a 0700 folder. Any refusal must leave no destination at all.
 * Further tests cover an occupied destination, file system errors passing through, archive paths
 * that are not regular files, extraction from a descriptor's current offset, and `readExactly`.
 */
#include "distribution/theme_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/sha256.h"
#include "distribution/distribution_error.h"
#include "helpers/archive_builder.h"
#include "helpers/temporary_folder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::ArchiveBuilder;
using Kind = DistributionError::Kind;

// `json` stands for a table that fails JSON decoding, as distinct from one that decodes but breaks
// archive rules.
enum class Outcome { ok, unsafeArchive, integrity, json };

// Byte i is `seed + 7i` cut to eight bits, so seed 1 gives 1, 8, 15, and so on, and different
// seeds give different digests.
Bytes contents(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// manifest.json, a.png, b.webp, c.rg32float: the third entry is large enough to cut in half.
ArchiveBuilder validArchive() {
    // Entry indices used by the cases: 0 is manifest.json, 1 is a.png (300 bytes), 2 is b.webp
    // (5000) and 3 is c.rg32float (4096).
    ArchiveBuilder archive;
    // The manifest text is 19 bytes, the length the "missing digest" case declares for it.
    archive.add("manifest.json", std::string_view(R"({"id":"test-theme"})"));
    archive.add("a.png", contents(300, 1));
    archive.add("b.webp", contents(5000, 2));
    archive.add("c.rg32float", contents(4096, 3));
    return archive;
}

// Exceptions other than `DistributionError` and `JSONDecodeError`, such as `FileError`, are not
// caught here and reach the caller. A distribution error of another kind is recorded as a test
// failure.
Outcome outcomeOf(const std::function<void()>& run) {
    try {
        run();
        return Outcome::ok;
    } catch (const DistributionError& error) {
        if (error.kind() == Kind::unsafeArchive) return Outcome::unsafeArchive;
        if (error.kind() == Kind::integrity) return Outcome::integrity;
        ADD_FAILURE() << "unexpected distribution error kind";
    } catch (const JSONDecodeError&) {
        return Outcome::json;
    }
    return Outcome::ok;
}

const char* name(Outcome outcome) {
    switch (outcome) {
        case Outcome::ok: return "ok";
        case Outcome::unsafeArchive: return "unsafeArchive";
        case Outcome::integrity: return "integrity";
        case Outcome::json: return "json";
    }
    return "?";
}

// Exactly the declared files, each 0600 with its declared length and digest.
void expectExtracted(const fs::path& folder, const ArchiveBuilder& archive) {
    // `lstat` reports a link as a link, so a link at the destination cannot pass as a folder. The
    // folder must be exactly 0700.
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::set<std::string> found;
    // Collecting the names actually present and comparing them with the declared set catches extra
    // files as well as missing ones.
    for (const auto& item : fs::directory_iterator(folder)) found.insert(item.path().filename().string());
    std::set<std::string> declared;
    for (const auto& entry : archive.entries) {
        declared.insert(entry.path);
        const auto file = folder / entry.path;
        ASSERT_EQ(::lstat(file.c_str(), &info), 0) << entry.path;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << entry.path;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path;
        EXPECT_EQ(sha256HexOf(readFileCapped(file, 200'000'000)), sha256HexOf(entry.bytes)) << entry.path;
    }
    EXPECT_EQ(found, declared);
}

class ThemeArchiveTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"zorvik-archive", test::TemporaryFolder::memoryBase()};
    fs::path archiveFile() const { return folder / "theme.zvstore"; }
    fs::path destination() const { return folder / "out"; }
};

// Each case alters a fresh valid archive and expects one outcome. On failure the destination must
// not exist, which shows the checks run before anything is written or that partial output is
// removed.
TEST_F(ThemeArchiveTest, TablesAndNamesAreCheckedBeforeAnythingIsWritten) {
    // A 146-character stem plus ".png" gives a 150-character name. One more "n" makes 151, which
    // is refused.
    const std::string longStem(150 - 4, 'n');
    const struct Case {
        std::string name;
        std::function<void(ArchiveBuilder&)> change;
        Outcome expected;
    } cases[] = {
        {"valid", [](ArchiveBuilder&) {}, Outcome::ok},
        {"25 entries",
         [](ArchiveBuilder& a) {
             // Starting from four entries, 21 extras make 25, which is accepted. The next case
             // stops at 26, which is refused.
             for (int i = 0; a.entries.size() < 25; ++i) a.add("extra" + std::to_string(i) + ".png", contents(10, 9));
         },
         Outcome::ok},
        {"26 entries",
         [](ArchiveBuilder& a) {
             for (int i = 0; a.entries.size() < 26; ++i) a.add("extra" + std::to_string(i) + ".png", contents(10, 9));
         },
         Outcome::unsafeArchive},
        {"several dots", [](ArchiveBuilder& a) { a.add("a.b.rg32float", contents(8, 4)); a.add("x.y.webp", contents(8, 5)); },
         Outcome::ok},
        {"150 characters", [&](ArchiveBuilder& a) { a.add(longStem + ".png", contents(8, 4)); }, Outcome::ok},
        {"151 characters", [&](ArchiveBuilder& a) { a.add(longStem + "n.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"Manifest.json beside manifest.json", [](ArchiveBuilder& a) { a.add("Manifest.json", std::string_view("{}")); },
         Outcome::unsafeArchive},
        {"only Manifest.json", [](ArchiveBuilder& a) { a.entries[0].path = "Manifest.json"; }, Outcome::unsafeArchive},
        {"same name twice", [](ArchiveBuilder& a) { a.add("a.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"upper-case extension", [](ArchiveBuilder& a) { a.add("x.PNG", contents(8, 4)); }, Outcome::unsafeArchive},
        {"no extension", [](ArchiveBuilder& a) { a.add("png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"other extension", [](ArchiveBuilder& a) { a.add("x.sh", contents(8, 4)); }, Outcome::unsafeArchive},
        {"parent", [](ArchiveBuilder& a) { a.add("../x.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"absolute", [](ArchiveBuilder& a) { a.add("/x.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"folder", [](ArchiveBuilder& a) { a.add("a/b.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"leading dot", [](ArchiveBuilder& a) { a.add(".x.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"leading hyphen", [](ArchiveBuilder& a) { a.add("-x.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"backslash", [](ArchiveBuilder& a) { a.add("x\\y.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"NUL", [](ArchiveBuilder& a) { a.add(std::string("x\0y.png", 7), contents(8, 4)); }, Outcome::unsafeArchive},
        {"non-ASCII", [](ArchiveBuilder& a) { a.add("\xC3\xA9t\xC3\xA9.png", contents(8, 4)); }, Outcome::unsafeArchive},
        {"empty name", [](ArchiveBuilder& a) { a.add("", contents(8, 4)); }, Outcome::unsafeArchive},
        {"zero bytes", [](ArchiveBuilder& a) { a.add("empty.png", Bytes{}); }, Outcome::unsafeArchive},
        {"above 100,000,000 bytes", [](ArchiveBuilder& a) { a.entries[1].declaredBytes = 100'000'001; },
         Outcome::unsafeArchive},
        {"total above 100,000,000 bytes",
         [](ArchiveBuilder& a) {
             // Each entry stays under the per-entry limit, but the total of 60,000,000 and
             // 40,000,001 is 100,000,001, which is over the total limit.
             a.entries[1].declaredBytes = 60'000'000;
             a.entries[2].declaredBytes = 40'000'001;
         },
         Outcome::unsafeArchive},
        {"upper-case digest",
         [](ArchiveBuilder& a) { a.entries[1].declaredSha256 = std::string(64, 'A'); },
         Outcome::unsafeArchive},
        {"short digest", [](ArchiveBuilder& a) { a.entries[1].declaredSha256 = std::string(63, 'a'); },
         Outcome::unsafeArchive},
        {"wrong digest", [](ArchiveBuilder& a) { a.wrongDigest("b.webp"); }, Outcome::integrity},
        {"declared one byte long", [](ArchiveBuilder& a) { a.entries[3].declaredBytes = 4097; }, Outcome::unsafeArchive},
        {"trailing byte", [](ArchiveBuilder& a) { a.trailingByte = true; }, Outcome::unsafeArchive},
        {"truncated in the third entry", [](ArchiveBuilder& a) { a.truncateAt = a.entryOffset(2) + 100; },
         Outcome::unsafeArchive},
        {"empty file", [](ArchiveBuilder& a) { a.truncateAt = 0; }, Outcome::unsafeArchive},
        {"short length field", [](ArchiveBuilder& a) { a.truncateAt = 12; }, Outcome::unsafeArchive},
        {"wrong magic", [](ArchiveBuilder& a) { a.magic = "ZVSTORE2"; }, Outcome::unsafeArchive},
        {"table length 0", [](ArchiveBuilder& a) { a.lengthField = 0; }, Outcome::unsafeArchive},
        {"table length 100,001", [](ArchiveBuilder& a) { a.lengthField = 100'001; }, Outcome::unsafeArchive},
        {"table length 2^64-1", [](ArchiveBuilder& a) { a.lengthField = ~std::uint64_t{0}; }, Outcome::unsafeArchive},
        {"table longer than the file", [](ArchiveBuilder& a) { a.truncateAt = 30; }, Outcome::unsafeArchive},
        {"empty table", [](ArchiveBuilder& a) { a.tableText = "[]"; }, Outcome::unsafeArchive},
        {"table not an array", [](ArchiveBuilder& a) { a.tableText = R"({"path":"manifest.json"})"; }, Outcome::json},
        {"table not JSON", [](ArchiveBuilder& a) { a.tableText = "[{"; }, Outcome::json},
        {"missing digest", [](ArchiveBuilder& a) { a.tableText = R"([{"path":"manifest.json","bytes":19}])"; },
         Outcome::json},
        {"fractional byte count",
         [](ArchiveBuilder& a) {
             // The table is re-serialised with a fractional byte count, which must fail as JSON
             // rather than be rounded.
             auto table = a.table();
             table[0]["bytes"] = 19.5;
             a.tableText = table.dump();
         },
         Outcome::json},
        {"duplicate key",
         [](ArchiveBuilder& a) {
             // Inserting a second "path" key before the first one gives the first table object a
             // duplicate key, which must fail decoding.
             auto text = a.table().dump();
             text.insert(text.find("\"path\""), R"("path":"x.png",)");
             a.tableText = text;
         },
         Outcome::json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = validArchive();
        c.change(archive);
        archive.write(archiveFile());
        // The same archive path is rewritten for each case. The destination is removed after each
        // case so the next extraction starts from nothing.
        const auto outcome = outcomeOf([&] { ThemeArchive::extractArchive(archiveFile(), destination()); });
        EXPECT_EQ(outcome, c.expected) << name(outcome);
        if (outcome == Outcome::ok) {
            expectExtracted(destination(), archive);
        } else {
            struct stat info {};
            EXPECT_NE(::lstat(destination().c_str(), &info), 0) << "a failed extraction left its folder";
        }
        removeItemQuietly(destination());
    }
}

// The step callback counts "flush entry" steps. Two entries are flushed before the cut inside the
// third is found, yet the destination must still be gone afterwards.
TEST_F(ThemeArchiveTest, ATruncatedThirdEntryFailsAfterTwoFilesWereFlushed) {
    auto archive = validArchive();
    archive.truncateAt = archive.entryOffset(2) + 100;
    archive.write(archiveFile());
    int flushed = 0;
    const auto outcome = outcomeOf([&] {
        ThemeArchive::extractArchive(archiveFile(), destination(), [&](std::string_view step) {
            if (step == "flush entry") ++flushed;
        });
    });
    EXPECT_EQ(outcome, Outcome::unsafeArchive);
    EXPECT_EQ(flushed, 2);
    // `symlink_status` does not follow links, so even a leftover dangling link would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination())));
}

// An existing folder with contents is refused and its file is kept. A dangling link at the
// destination is refused without creating the link's target.
TEST_F(ThemeArchiveTest, AnythingAtTheDestinationIsRefusedAndLeftAlone) {
    validArchive().write(archiveFile());
    // A folder with contents, a file, and a link to nowhere that extraction must not follow.
    fs::create_directory(destination());
    writeFileAtomically(destination() / "keep.txt", std::string("kept"));
    EXPECT_EQ(outcomeOf([&] { ThemeArchive::extractArchive(archiveFile(), destination()); }), Outcome::unsafeArchive);
    EXPECT_EQ(readFileCapped(destination() / "keep.txt", 100), Bytes({'k', 'e', 'p', 't'}));

    const auto link = folder / "link";
    const auto target = folder / "nowhere";
    fs::create_symlink(target, link);
    EXPECT_EQ(outcomeOf([&] { ThemeArchive::extractArchive(archiveFile(), link); }), Outcome::unsafeArchive);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

// These are `FileError`s, which `outcomeOf` does not catch, hence `EXPECT_THROW`. A missing parent
// is not created.
TEST_F(ThemeArchiveTest, FileSystemFailuresPassThroughAndLeaveNothing) {
    // A missing archive and a missing parent of the destination are the file system's errors.
    EXPECT_THROW(ThemeArchive::extractArchive(folder / "missing.zvstore", destination()), FileError);
    validArchive().write(archiveFile());
    EXPECT_THROW(ThemeArchive::extractArchive(archiveFile(), folder / "no" / "parent"), FileError);
    EXPECT_FALSE(fs::exists(folder / "no"));
}

// The path road opens the archive as the library does: a link at the path is never followed,
// a FIFO never holds the open (a blocking open would wait for a writer for good), and only a
// regular file is read.
TEST_F(ThemeArchiveTest, AnArchivePathThatIsNotARegularFileIsRefusedWithoutWaiting) {
    // The valid archive exists, so the link case fails because of the link itself and not for lack
    // of a target.
    validArchive().write(archiveFile());
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"link to a good archive", [&](const fs::path& at) { fs::create_symlink(archiveFile(), at); }},
        {"dangling link", [&](const fs::path& at) { fs::create_symlink(folder / "nowhere.zvstore", at); }},
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = folder / "odd.zvstore";
        // Each case reuses the same path, so the previous case's link, FIFO or folder is removed
        // first.
        removeItemQuietly(at);
        c.make(at);
        EXPECT_EQ(outcomeOf([&] { ThemeArchive::extractArchive(at, destination()); }), Outcome::unsafeArchive);
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination())));
        // The dangling link's target must not be created by the attempt.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "nowhere.zvstore")));
    }
}

TEST_F(ThemeArchiveTest, ExtractionReadsFromTheDescriptorsOffset) {
    // The library extracts the very descriptor it hashed, after rewinding it.
    auto archive = validArchive();
    archive.write(archiveFile());
    FileDescriptor fd(::open(archiveFile().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    // Hashing reads the descriptor to its end. Extraction then reads from the rewound offset, so
    // the seek to 0 is what lets the extraction succeed.
    sha256OfDescriptor(fd.get(), archiveFile());
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    ThemeArchive::extractArchive(fd.get(), archiveFile(), destination());
    expectExtracted(destination(), archive);
}

TEST_F(ThemeArchiveTest, ReadExactlyRefusesAShortRead) {
    writeFileAtomically(archiveFile(), std::string("12345"));
    FileDescriptor fd(::open(archiveFile().c_str(), O_RDONLY | O_CLOEXEC));
    // Each read advances the offset. After "123" only two bytes remain, so the second three-byte
    // read is refused as an unsafe archive. A zero-length read returns empty bytes.
    EXPECT_EQ(ThemeArchive::readExactly(3, fd.get()), Bytes({'1', '2', '3'}));
    EXPECT_EQ(outcomeOf([&] { ThemeArchive::readExactly(3, fd.get()); }), Outcome::unsafeArchive);
    EXPECT_TRUE(ThemeArchive::readExactly(0, fd.get()).empty());
}

}  // namespace
}  // namespace zorvik
