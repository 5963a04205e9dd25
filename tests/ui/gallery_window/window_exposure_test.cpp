// A window asked to show is followed to the screen: the answer is yes once the X server has
// mapped it and Qt saw it exposed, no when it is hidden or destroyed first, each exactly once.

#include <gtest/gtest.h>

#include <QQuickWindow>

#include "tests/ui/settings/quick_desktop.h"
#include "ui/gallery/window_exposure.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorvik::test {
namespace {

QuickDesktop& desktop() { return QuickDesktop::shared("1920x1080x24"); }

TEST(WindowExposure, AShowIsAnsweredOnceWhenTheWindowIsOnScreenOrCannotGetThere) {
    if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
    struct Case {
        const char* name;
        // What happens to the window once it was shown and asked after.
        std::function<void(std::unique_ptr<QQuickWindow>&)> then;
        bool shown;
    };
    const Case cases[] = {
        {"left to show", [](auto&) {}, true},
        {"hidden before it showed", [](auto& window) { window->hide(); }, false},
        {"closed before it showed", [](auto& window) { window->close(); }, false},
        {"destroyed before it showed", [](auto& window) { window.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QQuickWindow>();
        window->resize(300, 200);
        window->show();
        std::vector<bool> answers;
        whenExposed(window.get(), [&](bool shown) { answers.push_back(shown); });
        EXPECT_TRUE(answers.empty()) << "not on screen at the show";
        c.then(window);
        ASSERT_TRUE(desktop().runUntil([&] { return !answers.empty(); }, 20));
        EXPECT_EQ(answers, std::vector<bool>{c.shown});
        if (window) {
            EXPECT_EQ(window->isExposed(), c.shown);
        }

        // Asked again: answered at once from where the window is now.
        std::optional<bool> again;
        whenExposed(window.get(), [&](bool shown) { again = shown; });
        EXPECT_EQ(again, c.shown);
        desktop().settle(0.1);
        EXPECT_EQ(answers.size(), 1u) << "answered once";
    }
}

}  // namespace
}  // namespace zorvik::test
