// The before-send filter on events built in memory, the breadcrumb filter and the menu state.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "base/notification_center.h"
#include "support/crash_event_filter.h"

namespace zorvik {
namespace {

// Builds an event with one exception of the given type whose value names a home path, and one
// frame per function name, each filled with absolute paths, a variables object holding a password
// and source context lines. The scrub tests look for these in what remains, and the hang tests
// read the function names.
CrashEvent eventOfType(const std::string& type, const std::vector<std::string>& functions = {"main"}) {
    CrashEvent event;
    CrashException exception{type, "could not open /home/someone/file", CrashStacktrace{}};
    for (const auto& function : functions) {
        CrashFrame frame;
        frame.function = function;
        frame.fileName = "/home/someone/src/zorvik/app/main.cpp";
        frame.package = "/opt/zorvik/bin/zorvik";
        frame.lineNumber = 42;
        frame.instructionAddress = 0x1234;
        frame.variables = nlohmann::json{{"password", "x"}};
        frame.contextLine = "int main() {";
        frame.preContext = std::vector<std::string>{"// before"};
        frame.postContext = std::vector<std::string>{"// after"};
        // The stacktrace was set to an empty CrashStacktrace, so the optional is engaged and its
        // frames can be appended to.
        exception.stacktrace->frames.push_back(frame);
    }
    event.exceptions.push_back(exception);
    return event;
}

struct HangCase {
    const char* name;
    std::string type;
    std::vector<std::string> functions;
    // The menu depth that setMenuTrackingCounters sets for the case.
    std::int64_t depth;
    double beganAgo, endedAgo;  // seconds before now; negative: never
    bool sent;
};

// The demangled name of the event loop's exec. Two of them in one stack count as a nested modal
// loop, while one of them with QCoreApplication::exec does not.
constexpr const char* kEventLoop = "QEventLoop::exec(QFlags<QEventLoop::ProcessEventsFlag>)";

// A hang is dropped while a menu has been open 30 s but sent at 601 s, dropped 0.5 s after a menu
// closed but sent 1.5 s after, and dropped whenever a dialog or nested loop frame is on the stack.
// A SIGSEGV is sent in both of its cases. The hang type matches "APP HANGING" but not "AppHangs".
TEST(CrashEventFilter, HangsDuringMenusAndModalLoopsAreDropped) {
    const double now = 10'000;
    const std::vector<HangCase> cases = {
        {"menu open 30 s", "App Hang", {"main"}, 1, 30, -1, false},
        {"menu open 601 s", "App Hang", {"main"}, 1, 601, -1, true},
        {"closed 0.5 s ago", "App Hang", {"main"}, 0, 40, 0.5, false},
        {"closed 1.5 s ago", "App Hang", {"main"}, 0, 40, 1.5, true},
        {"never a menu", "App Hang", {"main"}, 0, -1, -1, true},
        {"dialog in a hang", "App Hang", {"main", "QDialog::exec()"}, 0, -1, -1, false},
        {"nested loop in a hang", "App Hang", {kEventLoop, "QMessageBox::information", kEventLoop}, 0, -1, -1, false},
        {"dialog in a crash", "SIGSEGV", {"main", "QDialog::exec()"}, 0, -1, -1, true},
        {"crash while a menu is open", "SIGSEGV", {"main"}, 1, 30, -1, true},
        {"upper case, longer word", "APP HANGING", {"main"}, 1, 30, -1, false},
        {"no space is no hang", "AppHangs", {"main"}, 1, 30, -1, true},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ages become absolute times before now, and a negative age becomes -1, meaning never. For
        // example, beganAgo 30 with now 10000 gives a begin time of 9970.
        setMenuTrackingCounters(c.depth, c.beganAgo < 0 ? -1 : now - c.beganAgo, c.endedAgo < 0 ? -1 : now - c.endedAgo);
        // An event that comes back is sent, and nullopt means the filter dropped it.
        EXPECT_EQ(scrubEvent(eventOfType(c.type, c.functions), now).has_value(), c.sent);
    }
    setMenuTrackingCounters(0, -1, -1);
}

// A match needs both a hang type and a QMenu::exec or QDialog::exec frame, or two event loop exec
// frames. Names compare exactly, as demangled text or as mangled symbols.
TEST(CrashEventFilter, IsMenuAppHangNeedsAHangAndAMenuFrame) {
    EXPECT_TRUE(isMenuAppHang("App Hang", {"a", "QMenu::exec(QPoint const&, QAction*)"}));
    EXPECT_TRUE(isMenuAppHang("App Hang", {"QMenu::exec(QList<QAction*> const&, QPoint const&, QAction*, QWidget*)"}));
    EXPECT_FALSE(isMenuAppHang("App Hang", {"a", "qmenu::exec(QPoint const&, QAction*)"})) << "names compare with case";
    EXPECT_FALSE(isMenuAppHang(std::nullopt, {"QMenu::exec()"}));
    EXPECT_FALSE(isMenuAppHang("SIGSEGV", {"QDialog::exec()"}));
    EXPECT_FALSE(isMenuAppHang("App Hang", {}));
    // Names the symbolizer could not demangle.
    EXPECT_TRUE(isMenuAppHang("App Hang", {"_ZN5QMenu4execERK6QPointP7QAction"}));
    EXPECT_TRUE(isMenuAppHang("App Hang", {"_ZN7QDialog4execEv"}));
    // The two mangled event loop frames need not be adjacent: an unrelated frame between them
    // still counts as nesting.
    EXPECT_TRUE(isMenuAppHang("App Hang", {"_ZN10QEventLoop4execE6QFlagsINS_17ProcessEventsFlagEE", "x",
                                           "_ZN10QEventLoop4execE6QFlagsINS_17ProcessEventsFlagEE"}));
    // The application's own loop alone is no modal loop, nor is a name that only begins like one.
    EXPECT_FALSE(isMenuAppHang("App Hang", {kEventLoop, "QCoreApplication::exec()"}));
    // Only the exact exec function matches. A longer name that begins with the same text does not.
    EXPECT_FALSE(isMenuAppHang("App Hang", {"QMenu::execute()", "QDialog::executeLater()"}));
}

// Stacks a hang report really has on Linux, taken by tests/crash_menu_qt/capture_hang_stack from
// a main thread held in a slot inside QMenu::exec, inside QDialog::exec, and inside the
// application's own loop only: the report's frames as the symbolizer named them.
std::vector<std::string> capturedStack(const std::string& name) {
    // ZORVIK_FIXTURES_DIR comes from the build. For example, "menu" reads
    // crash_stacks/menu-hang.txt. A missing file reads as no lines, which the size check in the
    // caller catches.
    std::ifstream file(std::string(ZORVIK_FIXTURES_DIR) + "/crash_stacks/" + name + "-hang.txt");
    std::vector<std::string> frames;
    // The capture tool writes "?" for a frame with no name, so such lines become empty function
    // names.
    for (std::string line; std::getline(file, line);) frames.push_back(line == "?" ? std::string() : line);
    return frames;
}

TEST(CrashEventFilter, CapturedLinuxHangsInsideAMenuOrDialogAreDropped) {
    // The tracking state missed the menu: only the stack can tell.
    setMenuTrackingCounters(0, -1, -1);
    // Only the menu and dialog stacks are modal. A hang held in the application's own loop alone
    // must still be sent.
    const struct {
        const char* stack;
        bool modal;
    } cases[] = {{"menu", true}, {"dialog", true}, {"main-loop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stack);
        const std::vector<std::string> frames = capturedStack(c.stack);
        ASSERT_GT(frames.size(), 10u);
        EXPECT_EQ(isMenuAppHang("App Hang", frames), c.modal);
        // With no menu in the tracking state, whether a hang is dropped depends on the stack
        // alone.
        EXPECT_EQ(scrubEvent(eventOfType("App Hang", frames), 10'000).has_value(), !c.modal);
        EXPECT_TRUE(scrubEvent(eventOfType("SIGSEGV", frames), 10'000).has_value()) << "crashes are always sent";
    }
}

TEST(CrashEventFilter, ACrashKeepsWhatFindsItAndLosesEverythingElse) {
    setMenuTrackingCounters(0, -1, -1);
    CrashEvent event = eventOfType("std::runtime_error", {"crashHere()", "main"});
    // The thread shares the exception's stacktrace and carries a name with personal text, so the
    // scrub must also reach stacks held by threads.
    event.threads.push_back(CrashThread{event.exceptions[0].stacktrace, "worker of someone"});
    event.stacktrace = event.exceptions[0].stacktrace;
    event.debugImages.push_back(CrashDebugImage{"/opt/zorvik/lib/libzorvik.so", "/opt/zorvik/lib/libzorvik.so", "abcd", 1, 2});
    event.debugImages.push_back(CrashDebugImage{std::nullopt, std::nullopt, "ef", 3, 4});
    event.user = nlohmann::json{{"id", "someone"}};
    event.request = nlohmann::json{{"url", "https://x"}};
    event.extra = nlohmann::json{{"argv", "secret"}};
    event.contexts = nlohmann::json{{"os", "x"}};
    event.serverName = "host";
    event.message = "text";
    event.error = "error";
    event.transaction = "t";
    event.logger = "l";
    event.tags = {{"host", "someone"}};

    // Depth 0 with no times and a non-hang type, so this event is kept and only its content is
    // scrubbed.
    const auto kept = scrubEvent(event, 100);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->exceptions[0].type, "std::runtime_error");
    // The exception value, which held a path, is replaced by fixed text while the type stays.
    EXPECT_EQ(kept->exceptions[0].value, "Application exception");
    EXPECT_FALSE(kept->user || kept->request || kept->extra || kept->contexts || kept->serverName || kept->message ||
                 kept->error || kept->transaction || kept->logger);
    // Every incoming tag is dropped, and only the product tag is added.
    EXPECT_EQ(kept->tags, (std::map<std::string, std::string>{{"product", "zorvik"}}));
    EXPECT_FALSE(kept->threads[0].name);
    // The exception, thread and event stacktraces are all scrubbed alike: each keeps both frames.
    for (const CrashStacktrace* trace : {&*kept->threads[0].stacktrace, &*kept->exceptions[0].stacktrace, &*kept->stacktrace}) {
        ASSERT_EQ(trace->frames.size(), 2u);
        const CrashFrame& frame = trace->frames[0];
        EXPECT_EQ(frame.function, "crashHere()");
        // File and package paths are reduced to their last component, and line and address
        // survive.
        EXPECT_EQ(frame.fileName, "main.cpp");
        EXPECT_EQ(frame.package, "zorvik");
        EXPECT_EQ(frame.lineNumber, 42);
        EXPECT_EQ(frame.instructionAddress, 0x1234u);
        EXPECT_FALSE(frame.variables || frame.contextLine || frame.preContext || frame.postContext);
    }
    EXPECT_EQ(kept->debugImages[0].name, "libzorvik.so");
    EXPECT_EQ(kept->debugImages[0].codeFile, "libzorvik.so");
    EXPECT_FALSE(kept->debugImages[1].codeFile) << "none stays none";
    // The serialized body must not contain any personal, path, secret or host text anywhere.
    const std::string body = crashEventJSON(*kept).dump();
    for (const char* gone : {"someone", "/opt/", "secret", "password", "host"})
        EXPECT_EQ(body.find(gone), std::string::npos) << gone;
}

TEST(CrashEventFilter, OnlyTheApplicationsOwnBreadcrumbsRemain) {
    // std::less<> makes the sets transparent, so they can be searched without building a
    // std::string key.
    const std::set<std::string, std::less<>> categories{"theme", "app"}, messages{"apply", "launched"};
    struct Case {
        const char* name;
        CrashBreadcrumb crumb;
        bool kept;
        std::optional<nlohmann::json> data;
    };
    const std::vector<Case> cases = {
        {"valid theme, extra data", {"theme", "apply", nlohmann::json{{"theme", "ocean_v2"}, {"extra", 1}}}, true,
         nlohmann::json{{"theme", "ocean_v2"}}},
        {"invalid theme", {"theme", "apply", nlohmann::json{{"theme", "Ocean"}}}, true, std::nullopt},
        {"theme not text", {"theme", "apply", nlohmann::json{{"theme", 7}}}, true, std::nullopt},
        {"no data", {"app", "launched", std::nullopt}, true, std::nullopt},
        {"other category", {"ui", "apply", std::nullopt}, false, std::nullopt},
        {"other message", {"theme", "clicked", std::nullopt}, false, std::nullopt},
        {"no message", {"theme", std::nullopt, std::nullopt}, false, std::nullopt},
    };
    // Each case is copied because keepBreadcrumb can prune the crumb's data, which is compared
    // after the call.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keepBreadcrumb(c.crumb, categories, messages), c.kept);
        if (c.kept) {
            // A kept theme crumb keeps only its theme key, and only when the value is a text such
            // as "ocean_v2". A non-text or rejected theme loses the data altogether.
            EXPECT_EQ(c.crumb.data, c.data);
        }
    }
}

// Begin and end notifications are posted by hand on the default centre, checking how the depth and
// times are counted without Qt.
TEST(CrashMenuTracking, ObserversCountBeginsAndEnds) {
    MainQueue::shared().adoptCurrentThread();
    // The observers live as long as the process, so they go on the centre that does too.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The shared state is reset first, because an earlier test may have left a depth or times
    // behind.
    setMenuTrackingCounters(0, -1, -1);
    installMenuTrackingObservers(center);
    installMenuTrackingObservers(center);  // a second time on one centre installs nothing
    const double before = hostTime();
    // A single post raising the depth to exactly 1 shows that the second install added no
    // observers.
    center.post(std::string(menuDidBeginTrackingNotification));
    EXPECT_EQ(menuTrackingState().menuDepth, 1) << "one pair of observers";
    EXPECT_GE(menuTrackingState().menuBeganAt, before);
    center.post(std::string(menuDidEndTrackingNotification));
    center.post(std::string(menuDidEndTrackingNotification));
    // The second end notification has no open menu to close, so the depth stays at 0.
    EXPECT_EQ(menuTrackingState().menuDepth, 0) << "never below zero";
    EXPECT_GE(menuTrackingState().menuEndedAt, before);
    // Nested menus count up and down.
    center.post(std::string(menuDidBeginTrackingNotification));
    center.post(std::string(menuDidBeginTrackingNotification));
    center.post(std::string(menuDidEndTrackingNotification));
    EXPECT_EQ(menuTrackingState().menuDepth, 1);
    // The state records the centre whose observers counted the notifications.
    EXPECT_EQ(menuTrackingState().observedCenter, &center);
    // Reset again so later tests start with no menu depth and no begin or end time.
    setMenuTrackingCounters(0, -1, -1);
}

}  // namespace
}  // namespace zorvik
