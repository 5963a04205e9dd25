/*
 * Tests ThemeLibrary on a library folder inside a temporary folder: each test builds theme
 * archives, installs them through the fixture's library and then checks the folder's entry names,
 * inodes, permission bits and the exact bytes of installed.json. namesIn, inodeOf and
 * distributionErrorOf turn disk state and thrown errors into values that EXPECT_EQ can compare.
 * Several tests damage the folder by hand (a garbled index, a removed manifest, stray staging
 * entries) and check what listing, install, removal or a new library's construction then does. The
 * fixture's members depend on their declaration order, since root is built from folder and library
 * from root.
 */
#include "distribution/theme_library.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "base/json.h"
#include "distribution/distribution_error.h"
#include "distribution/json_record.h"
#include "library_fixture.h"
#include "helpers/temporary_folder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using Kind = DistributionError::Kind;
using test::makeThemeArchive;
using test::TestThemeArchive;
using Listing = std::map<std::string, InstalledTheme>;

// Lists only the folder's direct entries by file name, and a set makes the comparisons independent
// of iteration order.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

// lstat reports a symbolic link's own inode; the tests take an unchanged inode as proof that a
// folder or file was kept rather than replaced. On failure the zero-initialised info yields 0.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// Returns the kind of a thrown DistributionError, or nullopt when run returns normally; any other
// exception goes on to the test, so a FileError is never mistaken for a kind.
std::optional<Kind> distributionErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const DistributionError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class ThemeLibraryTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"zorvik-library", test::TemporaryFolder::memoryBase()};
    fs::path root = folder / "Packages";
    ThemeLibrary library{root, test::loadAsTheme()};

    // Id, version and variant all go into the file name, so that archive("sea", 2) and
    // archive("sea", 2, 1) write sea-2-0.zvstore and sea-2-1.zvstore and do not overwrite each
    // other.
    TestThemeArchive archive(const std::string& id, std::int64_t version, int variant = 0) {
        return makeThemeArchive(folder / (id + "-" + std::to_string(version) + "-" + std::to_string(variant) + ".zvstore"),
                                id, version, variant);
    }
    fs::path install(const TestThemeArchive& archive) {
        return library.installTheme(archive.theme(), archive.file, test::kAppVersion);
    }
    // The triple the index should hold for the archive (id, archive digest, version), matching
    // what loadInstalled returns.
    InstalledTheme recordOf(const TestThemeArchive& archive) const {
        const auto theme = archive.theme();
        return {theme.id, theme.archive.sha256, theme.version};
    }
    Bytes indexBytes() const { return readFileCapped(root / "installed.json", 10'000'000); }
    // A folder the rebuild takes for a package: a name and a "manifest.json".
    void fakePackage(const std::string& name) const {
        fs::create_directory(root / name);
        // A manifest holding only "{}" is enough for the rebuild tests below to list the folder,
        // so the rebuild looks at the name and the manifest's presence, not at its contents.
        writeFileAtomically(root / name / "manifest.json", std::string("{}"));
    }
};

TEST_F(ThemeLibraryTest, AnUpgradeLeavesOnlyTheNewVersion) {
    const auto v2 = archive("sea-side", 2);
    const auto v3 = archive("sea-side", 3, 1);
    const auto oldFolder = install(v2);
    EXPECT_EQ(oldFolder, library.packageURL(recordOf(v2)));
    // The package folder name is id, version and archive digest joined by hyphens, plus the
    // .zvdesktop suffix.
    EXPECT_EQ(oldFolder.filename().string(), "sea-side-2-" + v2.theme().archive.sha256 + ".zvdesktop");

    const auto newFolder = install(v3);
    EXPECT_EQ(library.loadInstalled(), (Listing{{"sea-side", recordOf(v3)}}));
    // Only the index and the new folder remain: the upgrade removed the version 2 folder.
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", newFolder.filename().string()}));
    // The package stays private: the folder as staged, its files as extracted.
    struct stat info {};
    ASSERT_EQ(::stat(newFolder.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((newFolder / "manifest.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NO_THROW(DesktopTheme::load(newFolder, "sea-side"));
}

TEST_F(ThemeLibraryTest, AnOlderVersionIsARollbackAndChangesNothing) {
    install(archive("sea", 3));
    const auto before = namesIn(root);
    const auto index = indexBytes();
    // Version 2 after version 3 is refused as a rollback, and the folder names and index bytes
    // compared next show that nothing was touched.
    EXPECT_EQ(distributionErrorOf([&] { install(archive("sea", 2, 1)); }), Kind::rollback);
    EXPECT_EQ(namesIn(root), before);
    EXPECT_EQ(indexBytes(), index);
}

TEST_F(ThemeLibraryTest, TheSameArchiveAgainKeepsItsFolderAndRestoresALostEntry) {
    const auto v2 = archive("sea", 2);
    const auto package = install(v2);
    const auto inode = inodeOf(package);
    install(v2);
    EXPECT_EQ(inodeOf(package), inode);
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", package.filename().string()}));
    EXPECT_EQ(library.loadInstalled(), (Listing{{"sea", recordOf(v2)}}));

    // The index lost the entry but the folder is still there: the install adopts it.
    writeFileAtomically(root / "installed.json", std::string("{}"));
    EXPECT_TRUE(library.loadInstalled().empty());
    install(v2);
    EXPECT_EQ(inodeOf(package), inode);
    EXPECT_EQ(library.loadInstalled(), (Listing{{"sea", recordOf(v2)}}));

    // Another archive of the same version replaces the folder.
    const auto other = archive("sea", 2, 1);
    // Variant 1 gives another digest and so another folder name; the old folder of the same
    // version goes.
    const auto otherPackage = install(other);
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", otherPackage.filename().string()}));
}

TEST_F(ThemeLibraryTest, InvalidEntriesAreDroppedAndDisappearAtTheNextWrite) {
    const auto lake = archive("lake", 1);
    const auto sea = archive("sea", 1);
    install(lake);
    const auto seaPackage = install(sea);
    // Without its manifest the sea package is dropped from the listing, though its entry stays in
    // the file.
    fs::remove(seaPackage / "manifest.json");
    EXPECT_EQ(library.loadInstalled(), (Listing{{"lake", recordOf(lake)}}));
    // Entries that break the rules are dropped too, while the rest of the file stays in use.
    auto document = parseJSONStrict(bytesAsText(indexBytes()));
    // "Upper" has a capital and "zero" has version 0, so both break the rules and are dropped
    // while lake stays listed.
    document["Upper"] = recordOf(lake).toJSON();
    document["zero"] = {{"id", "zero"}, {"sha256", recordOf(lake).sha256}, {"version", 0}};
    writeFileAtomically(root / "installed.json", document.dump());
    EXPECT_EQ(library.loadInstalled(), (Listing{{"lake", recordOf(lake)}}));

    const auto pond = archive("pond", 1);
    install(pond);
    const auto written = parseJSONStrict(bytesAsText(indexBytes()));
    // Compared after parsing, so formatting does not matter: the rewrite keeps only lake and pond,
    // dropping sea, Upper and zero.
    EXPECT_EQ(written, parseJSONStrict(nlohmann::json{{"lake", recordOf(lake).toJSON()}, {"pond", recordOf(pond).toJSON()}}.dump()));
    // The unlisted folder is left alone.
    EXPECT_TRUE(fs::exists(seaPackage));
    // No .bad copy appears, because the file itself was readable.
    EXPECT_FALSE(fs::exists(root / "installed.json.bad"));
}

TEST_F(ThemeLibraryTest, AnUnusableIndexIsRebuiltFromThePackagesAndKeptAside) {
    // Made-up 64-character digests, so the folders have well-formed names without real archives
    // behind them.
    const std::string digestA(64, 'a');
    const std::string digestB(64, 'b');
    const struct Case {
        std::string name;
        std::optional<std::string> index;  // nothing: no file
    } cases[] = {
        {"missing", std::nullopt},
        {"oversized", std::string(ThemeLibrary::maxIndexBytes + 1, ' ')},
        {"garbled", "{\"sea\": "},
        {"wrong record", R"({"sea": {"id": "sea", "version": 3}})"},
        {"not an object", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeItemQuietly(root);
        ThemeLibrary fresh(root, test::loadAsTheme());
        // Two versions of one hyphenated id, two archives of one version, and folders the rebuild
        // must pass over.
        fakePackage("sea-side-2-" + digestA + ".zvdesktop");
        fakePackage("sea-side-3-" + digestA + ".zvdesktop");
        fakePackage("lake-1-" + digestA + ".zvdesktop");
        fakePackage("lake-1-" + digestB + ".zvdesktop");
        fakePackage("pond-04-" + digestA + ".zvdesktop");
        fakePackage("pond-0-" + digestA + ".zvdesktop");
        fakePackage("Pond-4-" + digestA + ".zvdesktop");
        fakePackage("pond-4-" + digestA.substr(1) + ".zvdesktop");
        fakePackage("pond-4-" + digestA + ".zip");
        fs::create_directory(root / ("river-1-" + digestA + ".zvdesktop"));  // no manifest
        writeFileAtomically(root / ("brook-1-" + digestA + ".zvdesktop"), std::string("{}"));  // a file
        if (c.index) writeFileAtomically(root / "installed.json", *c.index);

        // Expected rebuild: sea-side at 3, the higher of its two versions; for lake at version 1
        // the digestB folder wins over digestA; every pond name breaks a rule (leading zero,
        // version 0, capital, 63-character digest, .zip), river has no manifest and brook is a
        // file, so none of these is listed.
        const Listing rebuilt = {{"sea-side", {"sea-side", digestA, 3}}, {"lake", {"lake", digestB, 1}}};
        EXPECT_EQ(fresh.loadInstalled(), rebuilt);
        // Listing never writes: the file stays as it was until an install or removal.
        if (c.index) {
            // loadInstalled leaves the unusable file byte for byte as it was.
            EXPECT_EQ(indexBytes(), Bytes(c.index->begin(), c.index->end()));
        } else {
            EXPECT_FALSE(fs::exists(root / "installed.json"));
        }

        const auto pond = archive("pond", 1);
        fresh.installTheme(pond.theme(), pond.file, test::kAppVersion);
        auto expected = rebuilt;
        expected["pond"] = recordOf(pond);
        EXPECT_EQ(fresh.loadInstalled(), expected);
        if (c.index) {
            // The first write after a rebuild keeps the unusable file aside as installed.json.bad,
            // byte for byte; with no file there is nothing to keep.
            EXPECT_EQ(readFileCapped(root / "installed.json.bad", 10'000'000), Bytes(c.index->begin(), c.index->end()));
        } else {
            EXPECT_FALSE(fs::exists(root / "installed.json.bad"));
        }
    }
}

TEST_F(ThemeLibraryTest, AnUpgradeOverARebuiltIndexStillRemovesTheOldVersion) {
    const auto v1 = archive("sea", 1);
    const auto v2 = archive("sea", 2, 1);
    install(v1);
    // Garbling the index makes the install rebuild the listing from the folders, which still names
    // version 1, so the upgrade removes it.
    writeFileAtomically(root / "installed.json", std::string("{\"sea\": "));
    const auto package = install(v2);
    EXPECT_EQ(library.loadInstalled(), (Listing{{"sea", recordOf(v2)}}));
    EXPECT_EQ(namesIn(root),
              (std::set<std::string>{"installed.json", "installed.json.bad", package.filename().string()}));
}

TEST_F(ThemeLibraryTest, ConstructionSweepsWhatInterruptedWritesLeft) {
    install(archive("sea", 1));
    // Staging folders and files starting with .install- and temporary index files are removed by
    // the next construction, while .hidden is kept, so the sweep goes by these name patterns
    // rather than by a leading dot.
    fs::create_directory(root / ".install-1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    writeFileAtomically(root / ".install-1B4E28BA-2FA1-41D2-883F-0016D3CCA427" / "manifest.json", std::string("{}"));
    writeFileAtomically(root / ".install-stray", std::string("x"));
    writeFileAtomically(root / ".installed.json.1B4E28BA-2FA1-41D2-883F-0016D3CCA427.tmp", std::string("{"));
    writeFileAtomically(root / ".hidden", std::string("mine"));
    fakePackage("unlisted-1-" + std::string(64, 'c') + ".zvdesktop");
    const auto listed = library.loadInstalled();

    ThemeLibrary again(root, test::loadAsTheme());
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", library.packageURL(listed.at("sea")).filename().string(),
                                                    ".hidden"}));
    // The sweep changes nothing in what is listed.
    EXPECT_EQ(again.loadInstalled(), listed);
}

// What a crash between moving a package into place and listing it leaves: folders no index
// names. They go at construction; a folder the index names stays even when it is unusable, and
// nothing goes while an index stands there that cannot be read.
TEST_F(ThemeLibraryTest, ConstructionRemovesPackagesTheIndexDoesNotListAndNeverAListedOne) {
    const auto lake = archive("lake", 1);
    const auto sea = archive("sea", 2);
    const auto lakePackage = install(lake).filename().string();
    const auto seaPackage = install(sea).filename().string();
    // The index still names sea, so its folder must survive the sweep even though it can no longer
    // load.
    fs::remove(root / seaPackage / "manifest.json");  // listed, though no longer usable
    const std::string olderSea = "sea-1-" + std::string(64, 'c') + ".zvdesktop";
    const std::string strayLake = "lake-1-" + std::string(64, 'd') + ".zvdesktop";
    const std::string oddName = "not-a-package.zvdesktop";
    const auto plant = [&] {
        fakePackage(olderSea);
        fakePackage(strayLake);
        writeFileAtomically(root / oddName, std::string("x"));
    };
    plant();
    const auto index = indexBytes();
    ThemeLibrary swept(root, test::loadAsTheme());
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", lakePackage, seaPackage}));
    // Construction removed the unlisted folders and the odd file without rewriting the index.
    EXPECT_EQ(indexBytes(), index);

    // No index: the packages the rebuild lists are the listed ones.
    fs::remove(root / "installed.json");
    plant();
    ThemeLibrary rebuilt(root, test::loadAsTheme());
    // Without an index the rebuild chooses between the two lake folders of version 1 by name,
    // keeping the greater string, and removes the other; sea-2 has no manifest, so the rebuild
    // lists sea-1 and the sea-2 folder goes.
    const std::string chosenLake = std::max(lakePackage, strayLake);
    EXPECT_EQ(namesIn(root), (std::set<std::string>{chosenLake, olderSea}));

    // An index that cannot be read says nothing about what is unlisted.
    writeFileAtomically(root / "installed.json", std::string("{\"lake\": "));
    fakePackage(strayLake);
    const auto before = namesIn(root);
    ThemeLibrary unread(root, test::loadAsTheme());
    EXPECT_EQ(namesIn(root), before);
}

TEST_F(ThemeLibraryTest, RefusalsBeforeExtractionLeaveTheDiskUnchanged) {
    install(archive("lake", 1));
    const auto sea = archive("sea", 1);
    // A symbolic link to a valid archive is refused like a folder, with Kind::integrity.
    const fs::path link = folder / "link.zvstore";
    fs::create_symlink(sea.file, link);
    const struct Case {
        std::string name;
        std::function<void(nlohmann::json&)> change;
        fs::path file;
        Kind expected;
    } cases[] = {
        {"id with capitals", [](nlohmann::json& t) { t["id"] = "Sea"; }, sea.file, Kind::integrity},
        {"id with a dot", [](nlohmann::json& t) { t["id"] = "../sea"; }, sea.file, Kind::integrity},
        {"version 0", [](nlohmann::json& t) { t["version"] = 0; }, sea.file, Kind::integrity},
        {"malformed digest", [](nlohmann::json& t) { t["archive"]["sha256"] = std::string(64, 'A'); }, sea.file,
         Kind::integrity},
        {"disabled", [](nlohmann::json& t) { t["disabled"] = true; }, sea.file, Kind::disabled},
        {"needs a newer app", [](nlohmann::json& t) { t["minAppVersion"] = "99.1"; }, sea.file, Kind::incompatible},
        {"other digest", [](nlohmann::json& t) { t["archive"]["sha256"] = std::string(64, 'a'); }, sea.file,
         Kind::integrity},
        {"symbolic link", [](nlohmann::json&) {}, link, Kind::integrity},
        {"folder", [](nlohmann::json&) {}, folder.path(), Kind::integrity},
    };
    const auto names = namesIn(root);
    const auto index = indexBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy of the catalog record, so the changes do not add up.
        auto record = sea.record;
        c.change(record);
        EXPECT_EQ(distributionErrorOf([&] {
                      library.installTheme(CatalogTheme::fromJSON(record), c.file, test::kAppVersion);
                  }),
                  c.expected);
        EXPECT_EQ(namesIn(root), names);
        EXPECT_EQ(indexBytes(), index);
    }
    // A missing archive fails as a FileError, not a DistributionError.
    EXPECT_THROW(library.installTheme(sea.theme(), folder / "missing.zvstore", test::kAppVersion), FileError);
}

TEST_F(ThemeLibraryTest, AWrongSizeIsRefusedBeforeTheArchiveIsRead) {
    const auto sea = archive("sea", 1);
    // The kernel reports every read of the watched file, so a digest computed before the size
    // check cannot go unseen.
    FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0);
    ASSERT_GE(::inotify_add_watch(watch.get(), sea.file.c_str(), IN_ACCESS), 0);
    const auto readsSeen = [&] {
        // The buffer is aligned for inotify_event, and IN_NONBLOCK makes read fail once no events
        // are left, ending the loop.
        alignas(inotify_event) char events[4096];
        bool seen = false;
        while (::read(watch.get(), events, sizeof events) > 0) seen = true;
        return seen;
    };
    for (const std::int64_t delta : {-1, 1}) {
        auto record = sea.record;
        // One byte fewer and one byte more than the real size are both refused before any read
        // event.
        record["archive"]["bytes"] = record["archive"]["bytes"].get<std::int64_t>() + delta;
        EXPECT_EQ(distributionErrorOf([&] {
                      library.installTheme(CatalogTheme::fromJSON(record), sea.file, test::kAppVersion);
                  }),
                  Kind::integrity);
        EXPECT_FALSE(readsSeen()) << delta;
    }
    // The watch does see the digest of an archive of the right size.
    auto record = sea.record;
    // The size is right but the digest is not, so the file must be read to compute the digest, and
    // the watch sees it.
    record["archive"]["sha256"] = std::string(64, 'a');
    EXPECT_EQ(distributionErrorOf([&] { library.installTheme(CatalogTheme::fromJSON(record), sea.file, test::kAppVersion); }),
              Kind::integrity);
    EXPECT_TRUE(readsSeen());
}

TEST_F(ThemeLibraryTest, FailuresAfterExtractionRemoveTheStagingFolder) {
    install(archive("lake", 1));
    const auto names = namesIn(root);
    const auto index = indexBytes();

    // Broken inside the archive: a wrong entry digest.
    test::V2PackageBuilder package;
    package.document["id"] = "sea";
    test::V2PackageBuilder::writeValid(package);
    test::ArchiveBuilder broken;
    broken.addFolder(package.directory());
    // One entry's digest inside the archive is wrong, which is refused as integrity after
    // extraction.
    broken.wrongDigest("master.webp");
    const auto brokenFile = broken.write(folder / "broken.zvstore");
    EXPECT_EQ(distributionErrorOf([&] {
                  library.installTheme(CatalogTheme::fromJSON(test::catalogThemeJSON("sea", 1, brokenFile)), brokenFile,
                                       test::kAppVersion);
              }),
              Kind::integrity);
    EXPECT_EQ(namesIn(root), names);

    // The real validation refuses a package of another theme and one with a broken asset.
    const auto other = makeThemeArchive(folder / "other.zvstore", "other", 1);
    EXPECT_THROW(library.installTheme(CatalogTheme::fromJSON(test::catalogThemeJSON("sea", 1, other.file)), other.file,
                                      test::kAppVersion),
                 Error);
    EXPECT_EQ(namesIn(root), names);

    package.package.flipByte("master.webp", 40);
    test::ArchiveBuilder badAsset;
    badAsset.addFolder(package.directory());
    const auto badFile = badAsset.write(folder / "bad-asset.zvstore");
    EXPECT_THROW(library.installTheme(CatalogTheme::fromJSON(test::catalogThemeJSON("sea", 1, badFile)), badFile,
                                      test::kAppVersion),
                 Error);
    EXPECT_EQ(namesIn(root), names);
    EXPECT_EQ(indexBytes(), index);
}

TEST_F(ThemeLibraryTest, ABrokenFolderAlreadyInPlaceFailsValidationAndIsKept) {
    const auto sea = archive("sea", 1);
    const auto package = install(sea);
    // With the entry gone, the install finds the folder already in place and validates it rather
    // than extracting again.
    writeFileAtomically(root / "installed.json", std::string("{}"));
    fs::remove(package / "master.webp");
    EXPECT_THROW(install(sea), Error);
    EXPECT_TRUE(fs::exists(package / "manifest.json"));
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", package.filename().string()}));
}

TEST_F(ThemeLibraryTest, AnIndexThatCannotBeWrittenUndoesTheInstall) {
    const auto v2 = archive("sea", 2);
    const auto oldPackage = install(v2);
    // A folder where the index goes: it cannot be read (so the packages are listed) nor replaced.
    fs::remove(root / "installed.json");
    // A directory at the index path cannot be read as a file, so listing falls back to the
    // rebuild, and cannot be replaced, so the write fails.
    fs::create_directory(root / "installed.json");
    EXPECT_THROW(install(archive("sea", 3, 1)), FileError);
    // The version 3 package was removed again, the old folder stays and the rebuild still lists
    // version 2.
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"installed.json", oldPackage.filename().string()}));
    EXPECT_TRUE(fs::is_directory(root / "installed.json"));
    EXPECT_EQ(library.loadInstalled(), (Listing{{"sea", recordOf(v2)}}));
}

TEST_F(ThemeLibraryTest, RemovalUnlistsThenDeletes) {
    const auto lake = archive("lake", 1);
    install(lake);
    const auto seaPackage = install(archive("sea", 1));
    library.removeTheme("sea");
    EXPECT_EQ(library.loadInstalled(), (Listing{{"lake", recordOf(lake)}}));
    EXPECT_FALSE(fs::exists(seaPackage));
    // Two names are left: the index and the lake folder.
    EXPECT_EQ(namesIn(root).size(), 2u);

    // Nothing listed under the id: nothing is written.
    const auto inode = inodeOf(root / "installed.json");
    library.removeTheme("sea");
    // Neither an unlisted id nor "../lake" rewrites the index, as the unchanged inode shows, and
    // lake stays.
    library.removeTheme("../lake");
    EXPECT_EQ(inodeOf(root / "installed.json"), inode);

    // A removal that cannot write the index keeps the package.
    const auto lakePackage = library.packageURL(recordOf(lake));
    fs::remove(root / "installed.json");
    fs::create_directory(root / "installed.json");
    // The index is listed first, so a failed write throws before the package would be deleted.
    EXPECT_THROW(library.removeTheme("lake"), FileError);
    EXPECT_TRUE(fs::exists(lakePackage / "manifest.json"));
}

}  // namespace
}  // namespace zorvik
