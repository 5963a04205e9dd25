// A theme whose master is a WebP, on a desktop without a trusted runtime folder: the decoded
// master's file goes to the user's temporary folder in the cache folder. When someone else holds
// that folder's name (another user's folder, a link to elsewhere), the theme still plays, and
// shows the very picture it shows with the folder in order.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Two packages alike but for their ids, so that neither reuses what the other prepared.
const char* kMasterInFolder = "webp_master_in_folder_v2";
const char* kMasterSquatted = "webp_master_squatted_v2";

void writeWebPMasterTheme(const std::string& id) {
    V2PackageBuilder builder;
    builder.document["id"] = id;
    builder.setWebPMaster(kMasterWidth, kMasterHeight);
    builder.write();
    const fs::path folder = TestDesktop::shared().resources->path() / "Themes" / (id + ".zvdesktop");
    fs::remove_all(folder);
    fs::copy(builder.directory(), folder, fs::copy_options::recursive);
}

class MastersFolderTest : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) previousRuntime_ = runtime;
        ::unsetenv("XDG_RUNTIME_DIR");
        char host[256] = {};
        ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
        fallback = fs::path(std::getenv("XDG_CACHE_HOME")) / "zorvik" / (std::string("runtime-") + host);
        for (const char* id : {kMasterInFolder, kMasterSquatted}) writeWebPMasterTheme(id);
    }
    void TearDown() override {
        ControllerOnDesktop::TearDown();
        if (previousRuntime_) ::setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
        fs::remove_all(fallback);
        for (const char* id : {kMasterInFolder, kMasterSquatted})
            fs::remove_all(desktop().resources->path() / "Themes" / (std::string(id) + ".zvdesktop"));
    }
    // Applies the theme and reads the left display's window once it plays.
    std::vector<unsigned long> play(const std::string& id) {
        controller->select(id, false);
        const bool playing = desktop().runUntil(
            [&] { return controller->applied() == std::optional<std::string>(id) && controller->state() == "playing"; }, 30);
        EXPECT_TRUE(playing) << id << ": " << controller->statusText();
        if (!playing) return {};
        desktop().runUntil([] { return false; }, 0.5);
        return windowPixels(desktop().display(), controller->windows().front()->window(), 320, 360);
    }

    fs::path fallback;

private:
    std::optional<std::string> previousRuntime_;
};

TEST_F(MastersFolderTest, ATakenFolderDoesNotKeepAWebPMasterFromPlaying) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();

    const auto reference = play(kMasterInFolder);
    ASSERT_FALSE(reference.empty());
    std::size_t lit = 0;
    for (const unsigned long pixel : reference) lit += pixel != 0;
    EXPECT_GT(lit, reference.size() * 9 / 10) << "the master fills the display";
    EXPECT_TRUE(fs::is_directory(fallback / "zorvik-masters")) << "the master was prepared in the folder";

    // Someone else's folder in the fallback's place: another user's where the test may give one
    // away, else a link to a folder elsewhere, which is refused alike.
    controller->select(kDefaultTheme, false);
    ASSERT_TRUE(desktop().runUntil(
        [&] { return controller->applied() == std::optional<std::string>(kDefaultTheme) && controller->state() == "playing"; },
        30));
    fs::remove_all(fallback);
    TemporaryFolder elsewhere{"zorvik-elsewhere"};
    if (::geteuid() == 0) {
        fs::create_directory(fallback);
        ASSERT_EQ(::chown(fallback.c_str(), 4242, 4242), 0);
    } else {
        fs::create_directory_symlink(elsewhere.path(), fallback);
    }

    const auto shown = play(kMasterSquatted);
    ASSERT_EQ(shown.size(), reference.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) differing += shown[i] != reference[i];
    EXPECT_EQ(differing, 0u) << "pixels that differ from the theme shown with its folder in order";
    EXPECT_TRUE(fs::is_empty(::geteuid() == 0 ? fallback : elsewhere.path())) << "nothing is written into the taken folder";
}

}  // namespace
}  // namespace zorvik::test
