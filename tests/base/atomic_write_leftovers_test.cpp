// What a killed atomic write left goes at start, and nothing else: only regular files named as the
// write names its temporary files, a minute old, in the folders listed (beneath them only in a
// folder of our own, never through a link), and in a folder shared with other programs only
// those of the files we write there.

#include "base/atomic_write_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "base/files.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Old enough that a file of ours this age is expected to go; the leftovers meant to stay are
// planted this old too, so only their names, kinds or places keep them.
constexpr seconds kTwoDays{2 * 24 * 3600};

// The kinds of entry planted. Only a regular file of the right name may be removed, so each other
// kind checks that the sweep looks at the entry's type and not only its name.
enum class Kind { file, folder, link, fifo };

// One planted entry: `what` labels its trace, and `removed` is whether the sweep is expected to
// delete it.
struct Planted {
    const char* what;
    std::string path;  // under the test's folder
    Kind kind;
    seconds age;
    bool removed;
};

// Creates the entry at `path` and backdates it by `age`. `linkTarget` is used only for a link.
void plant(const fs::path& path, Kind kind, seconds age, const fs::path& linkTarget) {
    fs::create_directories(path.parent_path());
    switch (kind) {
        case Kind::file:
            writeFileAtomically(path, std::string("half a file"));
            break;
        case Kind::folder:
            fs::create_directories(path);
            break;
        case Kind::link:
            fs::create_symlink(linkTarget, path);
            break;
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
    }
    // Both access and modification times are set to now minus `age`. For example, 90 s makes the
    // file a minute and a half old, which the list expects to go; 10 s is expected to stay.
    const timespec changed{std::time(nullptr) - static_cast<std::time_t>(age.count()), 0};
    const timespec times[2] = {changed, changed};
    // AT_SYMLINK_NOFOLLOW dates the link itself. Without it the call would redate `elsewhere`, the
    // link's target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AtomicWriteLeftovers, OnlyOldTemporaryFilesOfOursGo) {
    test::TemporaryFolder root;
    const auto temporary = [](const std::string& name) { return atomicWriteTemporaryName(name); };
    // A well-formed UUID in lower-case letters. Its file is expected to stay, so the letter case
    // of the UUID counts in the match.
    const std::string uuidLower = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    const fs::path elsewhere = root / "elsewhere";
    const std::vector<Planted> planted = {
        {"ours, two days old", "own/" + temporary("defaults.json"), Kind::file, kTwoDays, true},
        {"ours, a minute and a half old", "own/" + temporary("metrics.json"), Kind::file, seconds(90), true},
        {"ours, a dotted name in a subfolder", "own/Distribution/Cards/" + temporary("ab.cd.jpg"), Kind::file, kTwoDays,
         true},
        {"ours, fresh: a write may still be going on", "own/" + temporary("defaults.json"), Kind::file, seconds(10),
         false},
        {"a similar name without a UUID", "own/.defaults.json.tmp", Kind::file, kTwoDays, false},
        {"a similar name without the leading dot", "own/" + temporary("defaults.json").substr(1), Kind::file, kTwoDays,
         false},
        {"a lower-case UUID", "own/.defaults.json." + uuidLower + ".tmp", Kind::file, kTwoDays, false},
        {"more after the suffix", "own/" + temporary("defaults.json") + ".bak", Kind::file, kTwoDays, false},
        {"no name before the UUID", "own/." + temporary("").substr(2), Kind::file, kTwoDays, false},
        {"a folder of that name", "own/" + temporary("package"), Kind::folder, kTwoDays, false},
        {"a link of that name", "own/" + temporary("defaults.json"), Kind::link, kTwoDays, false},
        {"a FIFO of that name", "own/" + temporary("defaults.json"), Kind::fifo, kTwoDays, false},
        {"ours, in a folder linked into ours", "elsewhere/" + temporary("defaults.json"), Kind::file, kTwoDays, false},
        {"ours in a shared folder", "shared/" + temporary("mimeapps.list"), Kind::file, kTwoDays, true},
        {"another program's in a shared folder", "shared/" + temporary("notes.txt"), Kind::file, kTwoDays, false},
        {"beneath a shared folder", "shared/sub/" + temporary("mimeapps.list"), Kind::file, kTwoDays, false},
    };
    fs::create_directories(elsewhere);
    // Each call to `temporary` gives a fresh name, so entries of the same base name never share a
    // path.
    for (const auto& p : planted) plant(root / p.path, p.kind, p.age, elsewhere);
    // `own/linked` reaches `elsewhere`. Its file must stay, so the sweep must not descend through
    // a link.
    fs::create_symlink(elsewhere, root / "own" / "linked");

    // The own folder is swept with its subfolders. The shared one is swept at its top level only,
    // and only for files whose target name passes the filter. A folder that does not exist is
    // listed as well, and the call must still return.
    const auto removed = removeAtomicWriteLeftovers({
        {root / "own", true, {}},
        {root / "shared", false, [](std::string_view name) { return name == "mimeapps.list"; }},
        {root / "missing", true, {}},
    });

    std::vector<fs::path> expected;
    for (const auto& p : planted) {
        SCOPED_TRACE(p.what);
        // symlink_status tests the entry itself, so a planted link counts as present even if its
        // target would not.
        EXPECT_EQ(fs::exists(fs::symlink_status(root / p.path)), !p.removed);
        if (p.removed) expected.push_back(root / p.path);
    }
    EXPECT_TRUE(fs::is_directory(elsewhere)) << "a link's target stays";
    // The order of removal is not fixed, so both lists are sorted before they are compared.
    std::vector<fs::path> sorted = removed;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

// The names the sweep knows are the names the atomic write gives, whatever the file is called.
TEST(AtomicWriteLeftovers, TheWritesTemporaryNamesNameTheirFiles) {
    for (const std::string name : {"defaults.json", "a", ".hidden", "x.y.z", "zorvik.desktop"}) {
        const std::string temporary = atomicWriteTemporaryName(name);
        // Two calls for one name must differ, so concurrent writes to one file do not collide.
        EXPECT_NE(temporary, atomicWriteTemporaryName(name)) << "a new name each time";
        EXPECT_EQ(atomicWriteTargetName(temporary), name) << temporary;
    }
}

}  // namespace
}  // namespace zorvik
