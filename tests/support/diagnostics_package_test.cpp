// The diagnostic snapshot and the package the user saves.

#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "support_fixture.h"

namespace zorvik::testing {
namespace {

// Reads the file in binary mode so line endings stay as written; a missing or unreadable file
// leaves the stream failed, which yields an empty string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// target() is the name the services write the package to, and second() is the numbered name the
// writer falls back to when something it must not replace already sits at target().
class DiagnosticsPackage : public SupportFixture {
protected:
    std::filesystem::path target() const { return folder / kDiagnosticsPackageName; }
    std::filesystem::path second() const { return folder / "Zorvik-diagnostics 2.zvdiagnostics"; }
};

TEST_F(DiagnosticsPackage, HoldsTheSnapshotAndTheLog) {
    // Two views show "sea", one of them covered, and one covered view shows "hills". The snapshot
    // later expects {"hills", "sea"}: covered views are included, each theme appears once, and the
    // list is sorted.
    controller->viewList = {{"sea", false}, {"sea", true}, {"hills", true}};
    // Two displays, the larger with four times the pixels of 1920x1080, which the snapshot expects
    // to be classed "4k".
    controller->pixels = {1920.0 * 1080, 1920.0 * 1080 * 4};
    controller->stateText = "pausedByUser";
    controller->motionName = "subtle";
    startServices({{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "77"}});
    // The writer returns the path it actually used, so equality with target() shows that no
    // fallback name was needed.
    ASSERT_EQ(services->writeDiagnosticsPackage(target()), target());

    EXPECT_EQ(readText(target() / "recent.log"), "2026-05-01T12:00:00Z app:launched");
    const auto metrics = readText(target() / "metrics.json");
    // A newline plus a two-space indent before "appBuild" shows that the metrics were
    // pretty-printed rather than dumped on one line.
    EXPECT_NE(metrics.find("\n  \"appBuild\": \"77\""), std::string::npos) << "pretty and sorted";
    // Decoding the written metrics must give back exactly the snapshot the services report live.
    const auto snapshot = diagnosticSnapshotFromJSON(parseJSONStrict(metrics));
    EXPECT_EQ(snapshot, services->diagnosticSnapshot());
    EXPECT_EQ(snapshot.appVersion, "1.2.0");
    EXPECT_EQ(snapshot.displayCount, 2);
    EXPECT_EQ(snapshot.displaySizeClass, "4k");
    EXPECT_EQ(snapshot.state, "pausedByUser");
    EXPECT_EQ(snapshot.themes, (std::vector<std::string>{"hills", "sea"})) << "covered views count, once each";
    EXPECT_EQ(snapshot.preset, "subtle");
    EXPECT_EQ(snapshot.macOSVersion, "Debian GNU/Linux 12 (bookworm)");

    // The added breadcrumb makes the second log longer than the first, so the test can tell a
    // rewritten package from one left in place.
    services->breadcrumb("display", "changed", std::nullopt);
    ASSERT_EQ(services->writeDiagnosticsPackage(target()), target()) << "an earlier package is replaced";
    EXPECT_EQ(readText(target() / "recent.log"),
              "2026-05-01T12:00:00Z app:launched\n2026-05-01T12:00:00Z display:changed");
    EXPECT_FALSE(std::filesystem::exists(second()));
    std::size_t entries = 0;
    // Counts every entry in the folder except the fixture's "data" entry; only the package itself
    // may remain.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) entries += entry.path() != folder / "data";
    EXPECT_EQ(entries, 1u) << "no temporary folder is left behind";
}

// Each case plants something the user owns at the package name. The writer must leave its kind
// unchanged, put the package at second() instead, and write nothing through any link.
TEST_F(DiagnosticsPackage, WhatTheUserKeepsAtTheNameStays) {
    const DiagnosticSnapshot snapshot{"1", "1", "Linux", "direct", 0, "standard", "unknown", {}, "normal", {"line"}};
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    };
    const std::vector<Case> cases = {
        {"a folder of the user's", [](const auto& at) {
             std::filesystem::create_directories(at);
             std::ofstream(at / "notes.txt") << "mine";
             std::ofstream(at / "metrics.json") << "{}";
             std::ofstream(at / "recent.log") << "";
         }},
        {"a file", [](const auto& at) { std::ofstream(at) << "mine"; }},
        {"a link to a folder", [this](const auto& at) {
             std::filesystem::create_directories(folder / "elsewhere");
             std::filesystem::create_directory_symlink(folder / "elsewhere", at);
         }},
        {"a package whose log is a link", [this](const auto& at) {
             std::filesystem::create_directories(at);
             std::ofstream(at / "metrics.json") << "{}";
             std::ofstream(folder / "secret") << "mine";
             std::filesystem::create_symlink(folder / "secret", at / "recent.log");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the folder between cases matters because a second() left by the previous case
        // would otherwise occupy the fallback name.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) removeItemQuietly(entry.path());
        c.plant(target());
        // symlink_status does not follow links, so a link planted at the name must still be a link
        // afterwards, not replaced by a folder.
        const auto before = std::filesystem::symlink_status(target()).type();
        EXPECT_EQ(writeDiagnosticsPackageAt(target(), snapshot), second());
        EXPECT_EQ(std::filesystem::symlink_status(target()).type(), before);
        EXPECT_EQ(readText(second() / "recent.log"), "line");
        // "elsewhere" staying empty shows that nothing was written through the directory link.
        if (std::filesystem::exists(folder / "elsewhere")) {
            EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
        }
        // The linked "secret" file keeps its text, so the log was not written through the link
        // inside the planted package.
        if (std::filesystem::exists(folder / "secret")) {
            EXPECT_EQ(readText(folder / "secret"), "mine");
        }
    }
}

TEST_F(DiagnosticsPackage, AFailedWriteLeavesABreadcrumb) {
    startServices();
    // The parent folder "missing" does not exist, so the write fails, returns nullopt and adds a
    // breadcrumb to the log.
    EXPECT_EQ(services->writeDiagnosticsPackage(folder / "missing" / kDiagnosticsPackageName), std::nullopt);
    EXPECT_EQ(services->logs().back(), "2026-05-01T12:00:00Z diagnostics:exportFailed");
}

// After a full round trip, removing any single member must make decoding throw, so no member of
// the form is optional.
TEST(DiagnosticSnapshotForm, EveryMemberIsRequired) {
    const DiagnosticSnapshot snapshot{"1", "2", "Linux", "direct", 3, "4k", "playing", {"a"}, "lively", {"l1", "l2"}};
    const auto json = toJSON(snapshot);
    EXPECT_EQ(diagnosticSnapshotFromJSON(json), snapshot);
    for (const auto& [member, value] : json.items()) {
        // Each member is erased from a fresh copy, which keeps the loop iterating over the
        // untouched original.
        auto broken = json;
        broken.erase(member);
        EXPECT_THROW(diagnosticSnapshotFromJSON(broken), JSONDecodeError) << member;
    }
}

}  // namespace
}  // namespace zorvik::testing
