// The feedback window on a private desktop: its shape, its life from show to close, text typed
// into it with xdotool and sent with Return to a local TLS support server, and the diagnostics
// chooser it opens.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros (Bool, None, Status) break Qt's.
#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "tests/ui/settings/quick_desktop.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/user_defaults.h"
#include "distribution/json_record.h"
#include "support/feedback_queue.h"
#include "helpers/https_test_servers.h"
#include "support/support_services.h"
#include "ui/support/diagnostics_export.h"
#include "ui/support/feedback_view.h"
#include "ui/support/feedback_window_controller.h"
#include "ui/support/support_settings_view.h"

// Qt 6.4 keeps the Fusion picker's recoloured arrow (its image, texture factory and scene-graph
// texture) past the application object when the palette is a QApplication's, which recolours it.
// It is made once per process, however many windows were built, and freed by the process's end.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook at start-up and reads one suppression pattern per line; a leak
    // report whose stack matches any of them is silenced. The last pattern covers any frame inside
    // the Quick library, so it reaches further than the four named functions.
    return "leak:QSGTexture::QSGTexture\n"
           "leak:QImageData::create\n"
           "leak:QPlatformIntegration::createPlatformPixmap\n"
           "leak:ExternalRefCountData::getAndRef\n"
           "leak:libQt6Quick.so\n";
}

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Focuses a field, then types `text` into it as keystrokes.
void typeInto(QQuickItem* field, const std::string& text) {
    // Focus is forced first and the desktop settled so xdotool's keystrokes, which go to whatever
    // has focus, land in this field.
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    QuickDesktop::shared().settle(0.05);
    // --delay 8 spaces the keys 8 ms apart; the text sits inside single quotes in the command, so
    // it must not itself contain one.
    ASSERT_TRUE(xdotool("type --delay 8 -- '" + text + "'"));
    // Settling again lets the last keystrokes arrive before the caller reads the field.
    QuickDesktop::shared().settle(0.05);
}

// Pixels of an item's rectangle in the shot whose darkest channel is below `below`.
int inkIn(const QImage& shot, const QQuickItem* item, int below) {
    int count = 0;
    // The item's scene rectangle is rounded outwards to whole pixels and clipped to the shot, so
    // an item partly outside the window counts only the grabbed part.
    const QRect box = QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect().intersected(shot.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // Testing the brightest channel means every channel must be below `below`: with 60, a
            // grey of (50,50,50) counts but a red of (200,0,0) does not.
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) < below) ++count;
        }
    return count;
}

// Reads a QML property as a std::string; the category picker's label is read through "displayText"
// instead of the default "text".
std::string shown(const QQuickItem* item, const char* property = "text") {
    return item->property(property).toString().toStdString();
}

// Each test builds its own services and controller in a fresh temporary folder and may rebuild
// them between cases; TearDown drops the controller before the services.
class FeedbackWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when the shared X desktop could not be started.
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
    }
    void TearDown() override {
        closeAndForget();
        // Writes the services queued are awaited before they are released.
        if (services) services->waitForFileWrites();
        services.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return QuickDesktop::shared(); }

    // Support services in `root`; `supportOn` turns the build's sending on, towards `origin`.
    void startServices(const fs::path& root, bool supportOn, const std::string& origin = kSupportOrigin) {
        SupportServices::Environment environment;
        environment.root = root;
        // Sending is on only when the ZorvikSupportEnabled property is "YES"; otherwise the
        // properties are an empty object.
        environment.properties =
            ApplicationProperties(supportOn ? nlohmann::json{{"ZorvikSupportEnabled", "YES"}} : nlohmann::json::object());
        // The defaults file lies beside `root`, not inside it. The environment gets only a raw
        // pointer, so the fixture keeps the object, declared before `services` so it is destroyed
        // after them.
        defaults = std::make_unique<UserDefaults>(root.parent_path() / "defaults.json");
        environment.defaults = defaults.get();
        environment.origin = origin;
        // Trusting the test certificate authority lets HTTPS to the local fault server succeed.
        environment.session.caFile = zorvik::testing::TestCertificates::shared().caFile;
        environment.osVersion = "Debian GNU/Linux 12 (bookworm)";
        // Each call replaces the previous defaults, services and controller; the controller takes
        // its own share of the services.
        services = SupportServices::make(environment);
        services->start({});
        windows = std::make_unique<FeedbackWindowController>(services);
    }
    void open() {
        // show() creates the window; the test then waits up to 10 s for it to be mapped and
        // settles so the QML layout is final before anything is measured.
        windows->show();
        ASSERT_NE(windows->window(), nullptr);
        ASSERT_NE(windows->form(), nullptr);
        ASSERT_TRUE(desktop().runUntil([&] { return windows->window()->isExposed(); }, 10));
        desktop().settle(0.1);
    }
    void closeAndForget() {
        // Closing through the window takes the same path as a user's close; with no controller or
        // no window, nothing is closed.
        if (windows && windows->window()) windows->window()->close();
        windows.reset();
        if (desktop().available()) desktop().settle(0.05);
    }
    QQuickItem* control(const char* name) const {
        // A missing name is a non-fatal failure that returns null; click and typeInto then stop
        // the test with a fatal assertion.
        auto* item = windows->form()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    void click(QQuickItem* item) const {
        ASSERT_NE(item, nullptr);
        // The click lands at the item's centre, mapped into scene coordinates, which QTest treats
        // as window coordinates.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(windows->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        desktop().settle(0.05);
    }
    // The kept draft as drawn: its texts, the status line in the body's black, the note in a
    // lighter grey, and the message editor framed by a hairline all round. The shot is left in
    // the temporary folder for a look.
    void expectDrawnDraft() {
        desktop().settle(0.1);
        const QImage shot = windows->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromStdString((fs::temp_directory_path() / "zorvik-feedback-kept.png").string()));
        ASSERT_EQ(shot.size(), windows->window()->size());
        // A pixel below 60 on every channel counts as black; more than 100 of them in an item
        // means its text was drawn.
        EXPECT_GT(inkIn(shot, control("status"), 60), 100) << "the status line in black";
        EXPECT_EQ(inkIn(shot, control("diagnosticsNote"), 60), 0) << "the note is no black text";
        // No pixel below 60 yet over 100 below 200 means the note's text is grey rather than
        // black.
        EXPECT_GT(inkIn(shot, control("diagnosticsNote"), 200), 100) << "but grey text";
        EXPECT_GT(inkIn(shot, control("message"), 60), 100) << "the message";
        const QQuickItem* frame = control("messageFrame");
        const QRect edge = QRectF(frame->mapToScene(QPointF(0, 0)), frame->size()).toAlignedRect();
        // The reference shade is sampled in the middle, 10 pixels above the frame's bottom edge,
        // inside the editor.
        const QRgb inside = shot.pixel(edge.center().x(), edge.bottom() - 10);
        int framed = 0;
        // Skipping 4 pixels at each end keeps the rounded corners out; only the top and bottom
        // rows are checked.
        for (int x = edge.left() + 4; x < edge.right() - 4; ++x)
            for (int y : {edge.top(), edge.bottom()})
                if (qGray(shot.pixel(x, y)) < qGray(inside) - 20) ++framed;
        // Over 90% of both rows must be at least 20 grey levels darker than the inside: a
        // 400-pixel-wide frame gives 2 × 392 × 9 / 10 = 705, so more than 705 of the 784 pixels.
        EXPECT_GT(framed, 2 * (edge.width() - 8) * 9 / 10) << "a line along the top and the bottom";
    }
    // The native window id in decimal, as xdotool's window arguments take it.
    std::string windowID() const { return std::to_string(windows->window()->winId()); }

    TemporaryFolder folder{"zorvik-feedback-window"};
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<SupportServices> services;
    std::unique_ptr<FeedbackWindowController> windows;
};

TEST_F(FeedbackWindowTest, AFixedTitledWindowThatKeepsItsDraftUntilClosed) {
    startServices(folder.path() / "Support", false);
    open();
    QPointer<QQuickWindow> first = windows->window();
    EXPECT_EQ(first->title(), "Send Feedback");
    // 520 x 500, or as high as the form needs: in this build a note stands over it.
    const QSize size = first->size();
    EXPECT_EQ(size.width(), 520);
    // The height is 500 unless the form's implicit height, rounded up, is taller: a form of 512.3
    // gives 513.
    EXPECT_EQ(size.height(), std::max(500, static_cast<int>(std::ceil(windows->form()->implicitHeight()))));
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    EXPECT_FALSE(first->flags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    const QPoint offCentre = first->geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    // The window's centre may be at most 2 pixels from the centre of the screen's available area,
    // x and y offsets summed.
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << ", " << offCentre.y();
    // The window manager is told so, and a resize from outside changes nothing.
    XSizeHints hints{};
    long supplied = 0;
    // Reads the normal hints the window manager receives; a zero return means none were found.
    ASSERT_TRUE(XGetWMNormalHints(desktop().display(), first->winId(), &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, hints.max_width);
    EXPECT_EQ(hints.min_height, hints.max_height);
    // An outside request for 800x700 must leave the size unchanged once the desktop settles.
    ASSERT_TRUE(xdotool("windowsize " + windowID() + " 800 700"));
    desktop().settle(0.3);
    EXPECT_EQ(first->size(), size);

    // The initial form.
    EXPECT_EQ(shown(control("category"), "displayText"), "Bug report");
    EXPECT_TRUE(control("diagnostics")->property("checked").toBool());
    EXPECT_TRUE(control("diagnosticsNote")->isVisible());
    EXPECT_FALSE(control("status")->isVisible());
    EXPECT_FALSE(control("send")->isEnabled());
    // Before anything is written: this build keeps messages here, and Send waits for a subject
    // and a message; the hint follows the draft.
    EXPECT_TRUE(control("staysOnThisMachine")->isVisible());
    EXPECT_TRUE(control("missing")->isVisible());
    EXPECT_EQ(shown(control("missing")), "Add a subject and a message (3 characters or more each).");
    // A message alone changes the hint to ask only for the subject.
    windows->view()->setMessage(QStringLiteral("The fish stop."));
    desktop().settle(0.05);
    EXPECT_EQ(shown(control("missing")), "Add a subject of 3 characters or more.");
    windows->view()->setMessage(QString());

    // The picker chosen with the keyboard on a form that could go: its Return picks, not sends.
    windows->view()->setSubject(QStringLiteral("Half a thought"));
    windows->view()->setMessage(QStringLiteral("To be continued"));
    ASSERT_TRUE(windows->view()->canSend());
    control("category")->forceActiveFocus();
    // Space on the focused picker opens its popup; the wait below holds until the popup reports
    // itself opened.
    ASSERT_TRUE(xdotool("windowactivate --sync " + windowID() + " key space"));
    ASSERT_TRUE(desktop().runUntil([&] { return control("category")->property("popup").value<QObject*>()->property("opened").toBool(); }, 5));
    // Two Downs from Bug report land on the third entry, Question, and Return picks it.
    ASSERT_TRUE(xdotool("key Down key Down key Return"));
    ASSERT_TRUE(desktop().runUntil([&] { return windows->view()->category() == "question"; }, 5));
    desktop().settle(0.1);
    EXPECT_EQ(windows->view()->status(), "") << "nothing was sent";
    EXPECT_EQ(shown(control("category"), "displayText"), "Question");

    // A second show brings the same window and draft forward.
    windows->show();
    desktop().settle(0.1);
    EXPECT_EQ(windows->window(), first.data());
    EXPECT_EQ(shown(control("subject")), "Half a thought");
    EXPECT_EQ(shown(control("category"), "displayText"), "Question");

    // Closed by the window manager (Alt+F4 under openbox): window, view and draft go.
    ASSERT_TRUE(xdotool("windowactivate --sync " + windowID() + " key --clearmodifiers alt+F4"));
    // The QPointer turns null once the window object is deleted, so this waits for the deletion,
    // not just the unmapping.
    ASSERT_TRUE(desktop().runUntil([&] { return first.isNull(); }, 5));
    EXPECT_EQ(windows->window(), nullptr);
    EXPECT_EQ(windows->view(), nullptr);
    // The new form starts from its defaults: bug category, diagnostics on, no status.
    open();
    EXPECT_EQ(shown(control("subject")), "");
    EXPECT_EQ(shown(control("category"), "displayText"), "Bug report");
    EXPECT_EQ(windows->view()->category(), "bug");
    EXPECT_TRUE(windows->view()->diagnostics());
    EXPECT_EQ(windows->view()->status(), "");
}

TEST_F(FeedbackWindowTest, TypedFeedbackGoesOutWithReturnAndTheStatusSaysWhatBecameOfIt) {
    zorvik::testing::FaultServer server;
    fs::create_directories(server.root() / "api");
    // reply is the HTTP status the server returns; fullQueue fills the queue before the services
    // start; posted says whether a POST must reach the server; draftKept says whether the fields
    // keep their text.
    struct Case {
        const char* name;
        bool supportOn;
        int reply;
        bool fullQueue;
        bool diagnostics;
        const char* status;
        bool posted;
        bool draftKept;
    };
    const Case cases[] = {
        {"sent", true, 200, false, true, "Sent. Thank you!", true, false},
        {"sent without diagnostics", true, 200, false, false, "Sent. Thank you!", true, false},
        {"saved: the server is away", true, 503, false, true, "Saved. It will be sent when you're online.", true, false},
        {"switched off in this build", false, 200, false, true, "This build doesn't send feedback.", false, false},
        {"refused: 20 messages wait", false, 200, true, true, "Could not save feedback. Please try again.", false, true},
    };
    // Each case gets its own Support folder, numbered 1 to 5, so one case's queue never carries
    // into the next.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = folder.path() / std::to_string(++round) / "Support";
        // Removes the server's request log left by the previous case.
        fs::remove(server.root() / "requests.log");
        // The replies file holds an array of one reply, so the single POST gets this case's
        // status.
        const std::string reply = nlohmann::json::array({{{"status", c.reply}, {"body", "{\"ticketID\":\"T-7\"}"}}}).dump();
        zorvik::testing::writeBytes(server.root() / "api" / "feedback.replies.json", Bytes(reply.begin(), reply.end()));
        // Fills the queue to kMaxRows and waits, through the main queue, for every enqueue
        // callback, so the window's submission finds no room.
        if (c.fullQueue) {
            auto queue = FeedbackQueue::open(root / "feedback.json");
            std::size_t stored = 0;
            for (std::size_t i = 0; i < FeedbackQueue::kMaxRows; ++i)
                queue->enqueue(makeFeedbackPayload("bug", "Waiting", "Still waiting", {}, "ID", {}),
                               [&](auto) { ++stored; });
            ASSERT_TRUE(MainQueue::shared().runUntil([&] { return stored == FeedbackQueue::kMaxRows; }, 30));
        }
        startServices(root, c.supportOn, "https://127.0.0.1:" + std::to_string(server.port()));
        open();
        ASSERT_TRUE(xdotool("windowactivate --sync " + windowID()));
        // Unticking diagnostics must also hide its note.
        if (!c.diagnostics) {
            click(control("diagnostics"));
            EXPECT_FALSE(windows->view()->diagnostics());
            EXPECT_FALSE(control("diagnosticsNote")->isVisible());
        }
        // The surrounding spaces check trimming: the posted subject is "Pond fish".
        typeInto(control("subject"), "  Pond fish  ");
        // Return in the message is a new line, not a send, though the form could go by then.
        typeInto(control("message"), "  Why do they stop");
        // Return inside the message adds a line break, and the status stays empty because nothing
        // was sent.
        ASSERT_TRUE(xdotool("key Return"));
        EXPECT_EQ(windows->view()->status(), "");
        // The posted body keeps that inner line break but is trimmed at both ends: "Why do they
        // stop\nat night?".
        typeInto(control("message"), "at night?  ");
        typeInto(control("email"), "Ana.Pond@Example.org");
        EXPECT_FALSE(windows->view()->sending());
        EXPECT_EQ(windows->view()->status(), "");
        ASSERT_TRUE(control("send")->isEnabled());

        // Return from the subject field is what sends.
        control("subject")->forceActiveFocus();
        ASSERT_TRUE(xdotool("key Return"));
        // Waits up to 30 s for sending to end with a non-empty status.
        ASSERT_TRUE(desktop().runUntil(
            [&] { return !windows->view()->sending() && !windows->view()->status().isEmpty(); }, 30));
        EXPECT_EQ(windows->view()->status().toStdString(), c.status);
        desktop().settle(0.05);
        EXPECT_TRUE(control("status")->isVisible());
        EXPECT_EQ(shown(control("status")), c.status);

        std::vector<nlohmann::json> posts;
        // Only POSTs to /api/feedback count; the switched-off and refused cases must produce none,
        // and the 503 case exactly one.
        for (const auto& request : server.requests())
            if (request["path"] == "/api/feedback" && request.value("method", "") == "POST") posts.push_back(request);
        ASSERT_EQ(posts.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            const auto body = parseJSONStrict(posts[0]["body"].get<std::string>());
            EXPECT_EQ(body["type"], "bug");
            EXPECT_EQ(body["subject"], "Pond fish");
            EXPECT_EQ(body["body"], "Why do they stop\nat night?");
            EXPECT_EQ(body["email"], "Ana.Pond@Example.org");
            EXPECT_EQ(body.contains("systemInfo"), c.diagnostics);
            // The posted installation ID must match the one the services hold.
            EXPECT_EQ(body["anonymousInstallationID"], services->installationID());
        }

        // The draft: cleared once stored, kept when refused; category and e-mail stay either way.
        EXPECT_EQ(shown(control("subject")), c.draftKept ? "  Pond fish  " : "");
        EXPECT_EQ(shown(control("message")), c.draftKept ? "  Why do they stop\nat night?  " : "");
        EXPECT_EQ(shown(control("email")), "Ana.Pond@Example.org");
        EXPECT_EQ(windows->view()->category(), "bug");
        // Send is enabled only when the draft was kept.
        EXPECT_EQ(control("send")->isEnabled(), c.draftKept) << "only a kept draft can go again";
        if (c.draftKept) expectDrawnDraft();
        // Everything is torn down within the loop so the next case's startServices begins without
        // a window, pending writes or services.
        closeAndForget();
        services->waitForFileWrites();
        services.reset();
    }
}

TEST_F(FeedbackWindowTest, ClosingWhileSendingDropsOnlyTheOutcome) {
    zorvik::testing::FaultServer server;
    fs::create_directories(server.root() / "api");
    // The "held" gate makes the server keep its reply until openGate("held") releases it.
    const std::string reply =
        nlohmann::json::array({{{"status", 200}, {"body", "{\"ticketID\":\"T-8\"}"}, {"gate", "held"}}}).dump();
    zorvik::testing::writeBytes(server.root() / "api" / "feedback.replies.json", Bytes(reply.begin(), reply.end()));
    startServices(folder.path() / "Support", true, "https://127.0.0.1:" + std::to_string(server.port()));
    open();
    // The note about keeping messages shows only when sending is off.
    EXPECT_FALSE(control("staysOnThisMachine")->isVisible()) << "a build that sends says nothing of keeping";
    windows->view()->setSubject(QStringLiteral("Lilies"));
    windows->view()->setMessage(QStringLiteral("They close at dusk."));
    desktop().settle(0.05);
    click(control("send"));
    // Sending is already true right after the click, before any reply.
    ASSERT_TRUE(windows->view()->sending());
    EXPECT_FALSE(control("send")->isEnabled()) << "no second send while one is in flight";
    EXPECT_TRUE(control("subject")->isEnabled()) << "the fields stay editable";
    // Waits until the server has the request so the window closes while the submission is in
    // flight.
    ASSERT_TRUE(desktop().runUntil([&] { return server.requestCount("api/feedback") == 1; }, 30));

    QPointer<QQuickWindow> closing = windows->window();
    closing->close();
    ASSERT_TRUE(desktop().runUntil([&] { return closing.isNull(); }, 5));
    // Releases the held reply only after the window is gone.
    server.openGate("held");
    // The submission runs to its end: the queue empties.
    std::optional<std::size_t> left;
    // Asks the queue for its count, waiting each time for the callback's answer, until the count
    // is zero.
    while (left != 0u) {
        // Cleared before each ask so runUntil waits for a new answer, not the previous one.
        left.reset();
        services->queue()->count([&](std::size_t n) { left = n; });
        ASSERT_TRUE(desktop().runUntil([&] { return left.has_value(); }, 30));
    }
    // The reopened form must not show the outcome of the send that finished after the close.
    open();
    EXPECT_EQ(windows->view()->status(), "") << "a fresh form shows no earlier outcome";
    EXPECT_FALSE(control("status")->isVisible());
}

// Every state of the form lays out inside the fixed window: each control lies wholly inside it,
// in the form's order, none over the next. The shots go to $ZORVIK_TEST_GRABS when it is set.
TEST_F(FeedbackWindowTest, EveryStateOfTheFormLaysOutInsideTheWindow) {
    zorvik::testing::FaultServer server;
    fs::create_directories(server.root() / "api");
    // Writes the server's scripted replies before any window sends.
    const auto reply = [&](const nlohmann::json& replies) {
        const std::string text = replies.dump();
        zorvik::testing::writeBytes(server.root() / "api" / "feedback.replies.json", Bytes(text.begin(), text.end()));
    };
    // The order controls must appear from top to bottom when visible.
    const char* order[] = {"staysOnThisMachine", "category", "subject", "messageFrame", "email",
                           "diagnostics", "diagnosticsNote", "status", "send"};
    const auto expectInside = [&](const std::string& state) {
        SCOPED_TRACE(state);
        desktop().settle(0.15);
        // The window's own coordinates, which are scene coordinates for its items.
        const QRectF content(QPointF(0, 0), QSizeF(windows->window()->size()));
        double bottom = 0;
        for (const char* name : order) {
            QQuickItem* item = control(name);
            // Hidden or missing controls are skipped and leave `bottom` where the last visible
            // control ended.
            if (!item || !item->isVisible()) continue;
            const QRectF box(item->mapToScene(QPointF(0, 0)), item->size());
            EXPECT_TRUE(content.contains(box)) << name << " at " << box.x() << "," << box.y() << " " << box.width() << "x"
                                               << box.height() << " leaves the window";
            // A half-pixel slack absorbs rounding where one control ends and the next begins.
            EXPECT_GE(box.top() + 0.5, bottom) << name << " overlaps the control above it";
            bottom = box.bottom();
        }
        // These two are checked only for lying inside the window, not for their place in the
        // order.
        for (const char* name : {"exportDiagnostics", "missing"}) {
            QQuickItem* item = control(name);
            if (!item || !item->isVisible()) continue;
            const QRectF box(item->mapToScene(QPointF(0, 0)), item->size());
            EXPECT_TRUE(content.contains(box)) << name << " leaves the window";
        }
        if (const char* folder = std::getenv("ZORVIK_TEST_GRABS"))
            windows->window()->grabWindow().save(
                QString::fromStdString((fs::path(folder) / ("feedback-" + state + ".png")).string()));
    };
    const auto fill = [&](const char* subject, const char* message) {
        windows->view()->setSubject(QString::fromUtf8(subject));
        windows->view()->setMessage(QString::fromUtf8(message));
    };
    const auto sendAndWait = [&] {
        click(control("send"));
        ASSERT_TRUE(desktop().runUntil(
            [&] { return !windows->view()->sending() && !windows->view()->status().isEmpty(); }, 30));
    };

    // This build keeps what it is sent: its note stands over the form in every state.
    startServices(folder.path() / "kept" / "Support", false);
    open();
    expectInside("kept-empty");
    // "Ow" is under the 3-character minimum, so the form stays incomplete.
    fill("Ow", "");
    expectInside("kept-incomplete");
    fill("Owls at night", "They hoot when the pond plays.");
    expectInside("kept-ready");
    sendAndWait();
    EXPECT_EQ(windows->view()->status(), "This build doesn't send feedback.");
    expectInside("kept-stored");
    // Unticking diagnostics after the send checks the layout without the note.
    windows->view()->setDiagnostics(false);
    expectInside("kept-stored-without-diagnostics");
    closeAndForget();
    services->waitForFileWrites();
    services.reset();

    // A queue that is full refuses: the failure under a kept draft.
    {
        // The queue is filled in its own Support folder before startServices opens it.
        const fs::path root = folder.path() / "full" / "Support";
        auto queue = FeedbackQueue::open(root / "feedback.json");
        std::size_t stored = 0;
        for (std::size_t i = 0; i < FeedbackQueue::kMaxRows; ++i)
            queue->enqueue(makeFeedbackPayload("bug", "Waiting", "Still waiting", {}, "ID", {}), [&](auto) { ++stored; });
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return stored == FeedbackQueue::kMaxRows; }, 30));
        startServices(root, false);
    }
    open();
    fill("Owls at night", "They hoot when the pond plays.");
    sendAndWait();
    EXPECT_EQ(windows->view()->status(), "Could not save feedback. Please try again.");
    expectInside("failed");
    closeAndForget();
    services->waitForFileWrites();
    services.reset();

    // A build that sends: while the server holds the message, then sent.
    reply(nlohmann::json::array({{{"status", 200}, {"body", "{\"ticketID\":\"T-9\"}"}, {"gate", "held"}}}));
    startServices(folder.path() / "sent" / "Support", true, "https://127.0.0.1:" + std::to_string(server.port()));
    open();
    fill("Owls at night", "They hoot when the pond plays.");
    click(control("send"));
    ASSERT_TRUE(windows->view()->sending());
    expectInside("sending");
    ASSERT_TRUE(desktop().runUntil([&] { return server.requestCount("api/feedback") == 1; }, 30));
    // Releasing the gate lets the reply arrive and the status become "Sent. Thank you!".
    server.openGate("held");
    ASSERT_TRUE(desktop().runUntil([&] { return !windows->view()->sending(); }, 30));
    EXPECT_EQ(windows->view()->status(), "Sent. Thank you!");
    expectInside("sent");
}

// The open diagnostics chooser; null when none shows.
QFileDialog* openChooser() {
    // Returns the first visible QFileDialog among the application's top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Answers the chooser as a user does: the folder typed into its name field and Return, or
// Escape; then waits until it is gone.
void answerChooser(QPointer<QFileDialog> chooser, const std::optional<fs::path>& folder) {
    ASSERT_FALSE(chooser.isNull());
    QuickDesktop& desktop = QuickDesktop::shared();
    // Waits for the chooser's window to be mapped so xdotool's keys reach it.
    ASSERT_TRUE(desktop.runUntil([&] { return chooser->windowHandle() && chooser->windowHandle()->isExposed(); }, 10));
    const std::string id = std::to_string(chooser->winId());
    if (folder)
        ASSERT_TRUE(xdotool("windowactivate --sync " + id + " key ctrl+a type --delay 5 '" + folder->string() + "'") &&
                    xdotool("key Return"));
    else
        ASSERT_TRUE(xdotool("windowactivate --sync " + id + " key Escape"));
    // The QPointer turns null when the chooser object is deleted after either answer.
    ASSERT_TRUE(desktop.runUntil([&] { return chooser.isNull(); }, 10)) << "the chooser deletes itself";
}

TEST_F(FeedbackWindowTest, TheChooserWritesThePackageIntoTheChosenFolderAndCancelWritesNothing) {
    startServices(folder.path() / "Support", false);
    // A breadcrumb that recent.log in the exported package must contain.
    services->breadcrumb("diagnostics", "a line of the log", std::nullopt);
    open();
    struct Case {
        const char* name;
        bool confirm;
    };
    for (const Case& c : {Case{"confirmed", true}, Case{"cancelled", false}}) {
        SCOPED_TRACE(c.name);
        // Each case answers into its own empty folder.
        const fs::path target = folder.path() / c.name;
        fs::create_directories(target);
        click(control("exportDiagnostics"));
        QPointer<QFileDialog> chooser;
        // Polls up to 10 s for a visible chooser, keeping it in the QPointer.
        ASSERT_TRUE(desktop().runUntil([&] { return (chooser = openChooser()) != nullptr; }, 10));
        EXPECT_FALSE(chooser->isModal());
        EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
        answerChooser(chooser, c.confirm ? std::optional<fs::path>(target) : std::nullopt);

        // The export is a folder named kDiagnosticsPackageName inside the chosen one.
        const fs::path package = target / kDiagnosticsPackageName;
        ASSERT_EQ(fs::exists(package), c.confirm);
        if (!c.confirm) {
            // A cancelled chooser leaves the chosen folder empty.
            EXPECT_TRUE(fs::is_empty(target));
            continue;
        }
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(package)) {
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
            names.insert(entry.path().filename().string());
        }
        // The package holds exactly these two files and nothing else.
        EXPECT_EQ(names, (std::set<std::string>{"metrics.json", "recent.log"}));
        const auto metrics = parseJSONStrict(bytesAsText(readFileCapped(package / "metrics.json", 1 << 20)));
        // The OS version comes from the services' environment set in startServices.
        EXPECT_EQ(metrics["macOSVersion"], "Debian GNU/Linux 12 (bookworm)");
        EXPECT_NE(bytesAsText(readFileCapped(package / "recent.log", 1 << 20)).find("a line of the log"),
                  std::string::npos);
    }

    // The services gone before the answer: nothing is written.
    closeAndForget();
    const fs::path target = folder.path() / "services gone";
    fs::create_directories(target);
    // Opens the chooser straight from the services; the test then drops its share before
    // answering, and the answer must write nothing.
    QPointer<QFileDialog> chooser = exportDiagnostics(services);
    services->waitForFileWrites();
    services.reset();
    answerChooser(chooser, target);
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(FeedbackWindowTest, TheApplicationsSharedWindowIsWhatTheSettingsSectionOpens) {
    // The application's settings section supplies both callbacks.
    auto section = SupportSettingsView::Services::fromApplication();
    ASSERT_TRUE(section.showFeedback);
    ASSERT_TRUE(section.exportDiagnostics);
    section.showFeedback();
    FeedbackWindowController& shared = FeedbackWindowController::shared();
    ASSERT_NE(shared.window(), nullptr);
    ASSERT_TRUE(desktop().runUntil([&] { return shared.window()->isExposed(); }, 10));
    EXPECT_EQ(shared.window()->title(), "Send Feedback");
    QPointer<QQuickWindow> window = shared.window();
    // A second show reuses the open window rather than making another.
    shared.show();
    EXPECT_EQ(shared.window(), window.data());
    window->close();
    ASSERT_TRUE(desktop().runUntil([&] { return window.isNull(); }, 5));
    // The shared controller forgets its window once the window is closed.
    EXPECT_EQ(shared.window(), nullptr);

    section.exportDiagnostics();
    QPointer<QFileDialog> chooser = openChooser();
    ASSERT_FALSE(chooser.isNull());
    // Rejecting the chooser closes it unanswered; it then deletes itself.
    chooser->reject();
    ASSERT_TRUE(desktop().runUntil([&] { return chooser.isNull(); }, 5));
}

}  // namespace
}  // namespace zorvik::test
