// The keys every window answers, pressed on the private desktop through XTest (xdotool) as a
// user presses them: Ctrl+Q, Ctrl+G and Ctrl+, run the menu's commands from the gallery, the
// settings, the welcome and the feedback windows, with a text field focused where the window has
// one; Ctrl+W and Escape close the window in front, Escape only once nothing inside it took it
// (an open picker closes first; the welcome page's Escape is still its Skip, and in the gallery's
// search field it clears a typed search first); Ctrl+F puts the gallery's typing into its
// search. And every control Tab reaches shows that it has the focus. A key the X server still
// holds down (pressed through XTest, its release sent only to the window with XSendEvent, as
// automation tools do once the window they typed into has gone) repeats into each window that
// opens next; a window opened then stays open.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "tests/ui/settings/focus_marks.h"
#include "tests/ui/settings/settings_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/support_services.h"
#include "ui/gallery/gallery_model.h"
#include "ui/gallery/gallery_window_controller.h"
#include "ui/gallery/window_keys.h"
#include "ui/settings/onboarding_window_controller.h"
#include "ui/settings/ovra_window.h"
#include "ui/support/feedback_window_controller.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

std::string idOf(const QQuickWindow* window) { return std::to_string(window->winId()); }

// The item of this object name under `root`, through the item tree.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Whether the X server holds every key of the chord ("ctrl+w", "Escape") down.
bool heldInServer(Display* display, const std::string& chord) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::string rest = chord;
    while (!rest.empty()) {
        const std::string name = rest.substr(0, rest.find('+'));
        rest = rest.find('+') == std::string::npos ? "" : rest.substr(rest.find('+') + 1);
        const KeySym symbol = XStringToKeysym(name == "ctrl" ? "Control_L" : name.c_str());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (!code || !(keys[code / 8] & (1 << (code % 8)))) return false;
    }
    return true;
}

// Counts the repeated key presses (a key held down) that reach one window or an item in it. A
// repeat can stop at the shortcut stage (a shortcut that ignores repeats takes it there), so the
// shortcut check of a repeat counts as one reaching the window too. Xlib's KeyPress macro is put
// aside for Qt's event type of that name.
#pragma push_macro("KeyPress")
#undef KeyPress
class RepeatCounter : public QObject {
public:
    explicit RepeatCounter(QCoreApplication& application) : application_(application) {
        application_.installEventFilter(this);
    }
    ~RepeatCounter() override { application_.removeEventFilter(this); }
    QPointer<QQuickWindow> window;
    int repeats = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (key && window && static_cast<QKeyEvent*>(event)->isAutoRepeat() && within(watched)) ++repeats;
        return false;
    }
    bool within(QObject* watched) const {
        if (watched == window.data()) return true;
        const auto* item = qobject_cast<QQuickItem*>(watched);
        return item && item->window() == window.data();
    }

private:
    QCoreApplication& application_;
};
#pragma pop_macro("KeyPress")

class WindowKeysTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        if (IsSkipped()) return;
        gallery = std::make_shared<GalleryWindowController>(
            GalleryWindowController::Services{nullptr, defaults.get(), {}});
        controller->setGalleryWindow(gallery);
        welcome = std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{nullptr, defaults.get()});
        controller->setWelcomeWindow(welcome);
        SupportServices::Environment environment;
        environment.root = folder.path() / "Support";
        environment.defaults = defaults.get();
        support = SupportServices::make(environment);
        support->start({});
        feedback = std::make_unique<FeedbackWindowController>(support);
        controller->setFeedbackWindow([this] { feedback->show(); });
        keys = std::make_unique<WindowKeys>(*desktop().application,
                                            WindowKeys::Actions{[this] { controller->quitAction(); },
                                                                [this] { controller->openGallery(); },
                                                                [this] { controller->openSettings(); }});
    }
    void TearDown() override {
        // No key stays held in the server for the tests after this one.
        if (desktop().available()) xdotool("keyup ctrl+w Escape");
        keys.reset();
        for (QQuickWindow* open : {feedbackWindow(), welcomeWindow(), galleryWindow()})
            if (open) open->close();
        if (desktop().available()) desktop().settle(0.05);
        feedback.reset();
        welcome.reset();
        if (controller) {
            controller->stop();
            controller->setGalleryWindow(nullptr);
        }
        gallery.reset();
        if (support) support->waitForFileWrites();
        support.reset();
        SettingsWindowTest::TearDown();
    }

    // Each window of the application, opened through the controller's action.
    struct AppWindow {
        const char* name;
        std::function<void()> open;
        std::function<QQuickWindow*()> shown;
    };
    std::vector<AppWindow> appWindows() {
        return {{"settings", [this] { controller->openSettings(); }, [this] { return settingsWindow(); }},
                {"gallery", [this] { controller->openGallery(); }, [this] { return galleryWindow(); }},
                {"welcome", [this] { controller->openWelcome(); }, [this] { return welcomeWindow(); }},
                {"feedback", [this] { controller->sendFeedback(); }, [this] { return feedbackWindow(); }}};
    }

    QQuickWindow* settingsWindow() const { return window ? window->window() : nullptr; }
    QQuickWindow* galleryWindow() const { return gallery ? gallery->window() : nullptr; }
    QQuickWindow* welcomeWindow() const { return welcome ? welcome->window() : nullptr; }
    QQuickWindow* feedbackWindow() const { return feedback ? feedback->window() : nullptr; }
    static bool onScreen(const QQuickWindow* shown) { return shown && shown->isVisible() && shown->isExposed(); }

    // Opens the window through the controller's action and gives it the keyboard.
    void bringUp(const std::function<void()>& open, const std::function<QQuickWindow*()>& shown) {
        open();
        ASSERT_TRUE(desktop().runUntil([&] { return onScreen(shown()); }, 20));
        activate(shown());
    }
    void activate(QQuickWindow* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(xdotool("windowactivate --sync " + idOf(target)));
        ASSERT_TRUE(desktop().runUntil([&] { return target->isActive(); }, 10));
    }
    // Presses keys on whatever window has the keyboard, as a user does.
    void press(const std::string& keys) {
        ASSERT_TRUE(xdotool("key --clearmodifiers " + keys));
        desktop().settle(0.1);
    }

    std::shared_ptr<GalleryWindowController> gallery;
    std::shared_ptr<OnboardingWindowController> welcome;
    std::shared_ptr<SupportServices> support;
    std::unique_ptr<FeedbackWindowController> feedback;
    std::unique_ptr<WindowKeys> keys;
};

TEST_F(WindowKeysTest, TheMenuKeysAndTheClosingKeysWorkInEveryWindow) {
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<QQuickWindow*()> shown;
        // The text field the keys are pressed in; empty: the window's own focus.
        QString field;
    };
    const Case cases[] = {
        {"settings", [&] { controller->openSettings(); }, [&] { return settingsWindow(); }, {}},
        {"gallery", [&] { controller->openGallery(); }, [&] { return galleryWindow(); }, "search"},
        {"welcome", [&] { controller->openWelcome(); }, [&] { return welcomeWindow(); }, {}},
        {"feedback", [&] { controller->sendFeedback(); }, [&] { return feedbackWindow(); }, "subject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto focusField = [&] {
            if (c.field.isEmpty()) return;
            QQuickItem* field = findItem(c.shown()->contentItem(), c.field);
            ASSERT_NE(field, nullptr);
            field->forceActiveFocus();
            ASSERT_TRUE(desktop().runUntil([&] { return field->hasActiveFocus(); }, 5));
        };
        bringUp(c.open, c.shown);
        focusField();

        shell.terminated = false;
        press("ctrl+q");
        EXPECT_TRUE(shell.terminated) << "Ctrl+Q quits";

        press("ctrl+g");
        ASSERT_TRUE(desktop().runUntil([&] { return onScreen(galleryWindow()) && galleryWindow()->isActive(); }, 20))
            << "Ctrl+G brings the gallery to the front";
        activate(c.shown());
        focusField();
        press("ctrl+comma");
        ASSERT_TRUE(desktop().runUntil([&] { return onScreen(settingsWindow()) && settingsWindow()->isActive(); }, 20))
            << "Ctrl+, brings the settings to the front";

        activate(c.shown());
        focusField();
        QPointer<QQuickWindow> closing = c.shown();
        press("ctrl+w");
        EXPECT_TRUE(desktop().runUntil([&] { return closing.isNull() || !closing->isVisible(); }, 10))
            << "Ctrl+W closes the window in front";
        EXPECT_TRUE(onScreen(settingsWindow()) || closing == settingsWindow()) << "and only that one";

        bringUp(c.open, c.shown);
        focusField();
        closing = c.shown();
        press("Escape");
        EXPECT_TRUE(desktop().runUntil([&] { return closing.isNull() || !closing->isVisible(); }, 10))
            << "Escape closes the window in front";

        for (QQuickWindow* open : {galleryWindow(), settingsWindow()})
            if (open) open->close();
        desktop().settle(0.1);
    }
}

TEST_F(WindowKeysTest, AKeyLeftHeldInTheServerNeverClosesAWindowAsItOpens) {
    for (const char* chord : {"ctrl+w", "Escape"}) {
        SCOPED_TRACE(chord);
        // The press through XTest closes the settings; the release, sent to the now hidden
        // window, never reaches the server, which goes on repeating the keys.
        bringUp([&] { controller->openSettings(); }, [&] { return settingsWindow(); });
        const std::string settings = idOf(settingsWindow());
        ASSERT_TRUE(xdotool(std::string("keydown ") + chord));
        ASSERT_TRUE(desktop().runUntil([&] { return !settingsWindow()->isVisible(); }, 10));
        ASSERT_TRUE(xdotool("keyup --window " + settings + " " + chord));
        ASSERT_TRUE(heldInServer(desktop().display(), chord));

        RepeatCounter counter(*desktop().application);
        for (const AppWindow& w : appWindows()) {
            SCOPED_TRACE(w.name);
            counter.repeats = 0;
            w.open();
            counter.window = w.shown();
            ASSERT_NE(counter.window, nullptr);
            // Several of the held chord's repeats reach the window once it is in front.
            if (desktop().runUntil([&] { return onScreen(counter.window); }, 20)) {
                desktop().runUntil([&] { return counter.repeats >= 3 || !onScreen(counter.window); }, 20);
                // A window manager under load can leave the keyboard with another window a while;
                // the repeats reach this one once it has the keyboard.
                if (counter.repeats < 3 && onScreen(counter.window) && !counter.window->isActive()) {
                    activate(counter.window);
                    desktop().runUntil([&] { return counter.repeats >= 3 || !onScreen(counter.window); }, 20);
                }
            }
            EXPECT_TRUE(onScreen(counter.window)) << "a held key closed the window as it opened";
            EXPECT_GE(counter.repeats, 3);
        }
        ASSERT_TRUE(xdotool(std::string("keyup ") + chord));
        for (QQuickWindow* open : {galleryWindow(), settingsWindow(), welcomeWindow(), feedbackWindow()})
            if (open) open->close();
        desktop().settle(0.1);
    }
}

TEST_F(WindowKeysTest, EscapeGoesFirstToWhatTheWindowOpenedAndToTheWelcomePagesSkip) {
    // The feedback window's category picker, opened from the keyboard: Escape closes the picker,
    // a second Escape the window.
    bringUp([&] { controller->sendFeedback(); }, [&] { return feedbackWindow(); });
    QQuickItem* category = findItem(feedbackWindow()->contentItem(), "category");
    ASSERT_NE(category, nullptr);
    category->forceActiveFocus(Qt::TabFocusReason);
    auto* popup = category->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    press("space");
    ASSERT_TRUE(desktop().runUntil([&] { return popup->property("opened").toBool(); }, 5));
    QPointer<QQuickWindow> form = feedbackWindow();
    press("Escape");
    ASSERT_TRUE(desktop().runUntil([&] { return !popup->property("visible").toBool(); }, 5));
    EXPECT_TRUE(onScreen(form)) << "the picker took the first Escape";
    press("Escape");
    EXPECT_TRUE(desktop().runUntil([&] { return form.isNull(); }, 10));

    // The welcome page's Escape stays its Skip: onboarding ends and the gallery opens, once.
    bringUp([&] { controller->openWelcome(); }, [&] { return welcomeWindow(); });
    press("Escape");
    ASSERT_TRUE(desktop().runUntil([&] { return welcomeWindow() == nullptr && onScreen(galleryWindow()); }, 20));
    const auto marker = defaults->value(OnboardingWindowController::onboardingKey);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, 1);
}

TEST_F(WindowKeysTest, CtrlFTypesIntoTheGallerySearch) {
    bringUp([&] { controller->openGallery(); }, [&] { return galleryWindow(); });
    QQuickItem* search = findItem(gallery->view(), "search");
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->hasActiveFocus());
    press("ctrl+f");
    ASSERT_TRUE(desktop().runUntil([&] { return search->hasActiveFocus(); }, 5));
    press("o w");
    EXPECT_EQ(gallery->model()->search(), "ow");
}

TEST_F(WindowKeysTest, EscapeInTheGallerySearchClearsItBeforeItClosesTheWindow) {
    struct Case {
        const char* name;
        const char* typed;  // into the search, after Ctrl+F
        bool tabAway;       // the focus leaves the field for its clear button
        bool firstEscapeCloses;
    };
    const Case cases[] = {
        {"a typed search", "o w", false, false},
        {"an empty field", "", false, true},
        {"a typed search, the focus on its clear button", "o w", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bringUp([&] { controller->openGallery(); }, [&] { return galleryWindow(); });
        QQuickItem* search = findItem(gallery->view(), "search");
        ASSERT_NE(search, nullptr);
        press("ctrl+f");
        ASSERT_TRUE(desktop().runUntil([&] { return search->hasActiveFocus(); }, 5));
        if (*c.typed) press(c.typed);
        if (c.tabAway) {
            press("Tab");
            ASSERT_TRUE(desktop().runUntil([&] { return !search->hasActiveFocus(); }, 5));
        }
        QPointer<QQuickWindow> shown = galleryWindow();
        press("Escape");
        if (!c.firstEscapeCloses) {
            desktop().runUntil([&] { return !onScreen(shown) || gallery->model()->search().empty(); }, 5);
            desktop().settle(0.2);
            ASSERT_TRUE(onScreen(shown)) << "the first Escape only clears the search";
            EXPECT_EQ(gallery->model()->search(), "");
            EXPECT_TRUE(search->property("text").toString().isEmpty());
            EXPECT_TRUE(search->hasActiveFocus());
            press("Escape");
        }
        EXPECT_TRUE(desktop().runUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10))
            << "Escape closes the gallery";
        desktop().settle(0.1);
    }
}

TEST_F(WindowKeysTest, EveryControlTabReachesShowsThatItHasTheFocus) {
    for (const AppWindow& c : appWindows()) {
        SCOPED_TRACE(c.name);
        bringUp(c.open, c.shown);
        desktop().settle(0.3);
        expectEveryFocusMarked(c.shown(), c.name);
        for (QQuickWindow* open : {galleryWindow(), settingsWindow(), welcomeWindow(), feedbackWindow()})
            if (open) open->close();
        desktop().settle(0.1);
    }
}

}  // namespace
}  // namespace zorvik::test
