// The questions the launch tests ask the X server about the application's windows, which come and
// go while they are asked: a window gone between two questions is not shown, and never ends the
// test process. Another client makes and destroys windows of the title asked about, over and over,
// while one window of that title stays on screen.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <utility>

#include "helpers/x_window_churn.h"
#include "helpers/x_window_questions.h"
#include "tests/app/app_windows.h"

namespace zorvik::test {
namespace {

class WindowQuestions : public AppWindows {
protected:
    void TearDown() override {
        if (kept) XDestroyWindow(desktop().display(), kept);
        if (kept) XSync(desktop().display(), False);
        AppWindows::TearDown();
    }
    Window kept = 0;
};

TEST_F(WindowQuestions, AWindowGoneBetweenTwoQuestionsIsNotShown) {
    const std::string title = "Churned Title";
    Display* display = desktop().display();
    kept = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 120, 80, 0, 0, 0);
    XStoreName(display, kept, title.c_str());
    XMapWindow(display, kept);
    XSync(display, False);
    const std::string keptID = std::to_string(kept);
    ASSERT_TRUE(pollUntil([&] { return viewable(title) == keptID; }, 20)) << "the window manager shows it";
    {
        XWindowChurn churn(desktop().displayName(), title, 0, 0, 64, 64);
        ASSERT_TRUE(churn.running());
        // Each question lists the windows of the title and then asks about each of them: the
        // churned ones are gone by then as often as not.
        for (int question = 0; question < 200; ++question)
            ASSERT_EQ(viewable(title), keptID) << "question " << question << ": the kept window is the one shown";
        EXPECT_GT(churn.made(), 0);
    }

    const Window gone = std::exchange(kept, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(viewable(title), "") << "gone, it is not shown";
    EXPECT_FALSE(windowAttributes(display, gone).has_value());
    EXPECT_EQ(windowTitle(display, gone), "");
    EXPECT_FALSE(windowPropertyItems(display, gone, "WM_STATE").has_value());
}

}  // namespace
}  // namespace zorvik::test
