// Every window a later launch asks for reaches the screen as the X server sees it (mapped,
// viewable, managed as a normal window) and becomes active: whatever the made-ahead gallery is
// doing when the request comes, and whatever state the last close left the keyboard in (a close
// by automation through xdotool can leave its keys held in the X server, repeating into every
// window that opens next).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

// Xlib through the fixture, which includes it after gtest: its None and Bool macros would
// rename gtest's own types in a file read after it.
#include "tests/app/app_windows.h"

namespace zorvik::test {
namespace {

class WindowRequestsLaunch : public AppWindows {
protected:
    void TearDown() override {
        // No key stays held in the server for the tests after this one.
        if (desktop().available()) xdotool("keyup ctrl+w");
        AppWindows::TearDown();
    }
    // Whether the X server holds both keys of Ctrl+W down.
    bool ctrlWHeld() const {
        Display* display = desktop().display();
        char keys[32] = {};
        XQueryKeymap(display, keys);
        const auto down = [&](const char* name) {
            const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
            return code && (keys[code / 8] & (1 << (code % 8)));
        };
        return down("Control_L") && down("w");
    }
    // A later launch asking for `argument`: its status, and the window of `title` on screen and
    // active after it. A failure names what was missing.
    void expectShown(const std::string& argument, const std::string& title, const std::string& log) const {
        ChildProcess later = launch(argument, log);
        EXPECT_EQ(later.wait(60), 0) << argument << ": the launch says the window could not be shown";
        std::string id;
        EXPECT_TRUE(pollUntil([&] { return !(id = viewable(title)).empty(); }, 20)) << title << " is not on screen";
        EXPECT_TRUE(pollUntil([&] { return !id.empty() && active() == id; }, 20)) << title << " is not active";
    }
};

TEST_F(WindowRequestsLaunch, WindowsOpenAfterASyntheticCloseLeftItsKeysHeld) {
    app = launch("--settings");
    const std::string settings = waitShown("Zorvik Settings", 60);
    ASSERT_FALSE(settings.empty());
    // What `xdotool key --window <settings> ctrl+w` does when the window goes between the press
    // and the release: the keys go down through XTest while the settings have the focus, and
    // their release is sent to the window alone, so the X server goes on holding them.
    activate(settings);
    xdotool("keydown ctrl+w");
    ASSERT_TRUE(pollUntil([&] { return shown("Zorvik Settings").empty(); }, 20)) << "Ctrl+W closes the settings";
    xdotool("keyup --window " + settings + " ctrl+w");
    ASSERT_TRUE(ctrlWHeld());

    const std::pair<const char*, const char*> requests[] = {
        {"--gallery", "Zorvik Gallery"}, {"--settings", "Zorvik Settings"}, {"--welcome", "Welcome to Zorvik"}};
    for (const auto& [argument, title] : requests) {
        SCOPED_TRACE(argument);
        expectShown(argument, title, std::string("later") + argument + ".log");
        // The held keys repeat into the window in front, at the X server's rate (25 a second
        // here): it stays open through well over a dozen of them.
        const std::string id = viewable(title);
        for (int i = 0; i < 20; ++i) {
            usleep(100000);
            ASSERT_EQ(viewable(title), id) << "the window closed " << (i + 1) * 0.1 << " s after it showed";
        }
    }
    EXPECT_TRUE(ctrlWHeld()) << "the keys stayed held throughout";
}

// The gallery is closed in the three ways a user or their tools close it, and asked for again at
// a random moment of the next opening's making ahead (it starts 0.3 s after the close); each
// request shows it. ZORVIK_SHOW_REQUESTS sets the number of requests (12; the stress run under
// load gives it 100 and more).
TEST_F(WindowRequestsLaunch, TheGalleryShowsAtEveryRequestWhateverItsMakingAheadIsDoing) {
    const char* asked = std::getenv("ZORVIK_SHOW_REQUESTS");
    const int requests = asked ? std::max(1, std::atoi(asked)) : 12;
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, 1.2);

    app = launch("--gallery");
    ASSERT_FALSE(waitShown("Zorvik Gallery", 60).empty());
    int shownCount = 0;
    double longest = 0;
    for (int n = 0; n < requests; ++n) {
        const std::string gallery = viewable("Zorvik Gallery");
        ASSERT_FALSE(gallery.empty()) << "request " << n;
        switch (n % 3) {
            case 0:  // the window manager's close
                commandOutput("DISPLAY=" + desktop().displayName() + " wmctrl -i -c " + gallery);
                break;
            case 1:  // Ctrl+W typed, on a keyboard of its own: XTest's keyboard may still hold the
                     // keys an automated close left down, and a press of a key held is a repeat
                xdotool("keyup ctrl+w");
                press(gallery, "ctrl+w");
                break;
            case 2:  // Ctrl+W sent by automation
                activate(gallery);
                xdotool("key --window " + gallery + " ctrl+w");
                break;
        }
        ASSERT_TRUE(pollUntil([&] { return viewable("Zorvik Gallery").empty(); }, 20)) << "request " << n;
        usleep(static_cast<useconds_t>(moment(random) * 1e6));

        const auto asking = std::chrono::steady_clock::now();
        ChildProcess later = launch("--gallery", "later.log");
        const int status = later.wait(60);
        std::string id;
        const bool onScreen = pollUntil([&] { return !(id = viewable("Zorvik Gallery")).empty(); }, 20) &&
                              pollUntil([&] { return active() == id; }, 20);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asking).count();
        EXPECT_EQ(status, 0) << "request " << n;
        EXPECT_TRUE(onScreen) << "request " << n << " (seed " << seed << ")";
        if (status == 0 && onScreen) ++shownCount;
        longest = std::max(longest, took);
        if (!onScreen) break;
    }
    std::printf("gallery requests: %d of %d shown mapped, viewable and active; longest request to active %.2f s "
                "(seed %u)\n",
                shownCount, requests, longest, seed);
    EXPECT_EQ(shownCount, requests);
}

}  // namespace
}  // namespace zorvik::test
