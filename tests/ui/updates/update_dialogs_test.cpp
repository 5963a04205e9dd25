// The updater's dialogs: their texts and buttons, which answer each button and the window's
// close give, the downloads folder opened after a download, and the pixels of a question.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include "ui/support/update_dialogs.h"

#include "tests/ui/settings/quick_desktop.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/update_texts.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh UpdateDialogs whose folder opener only records the folder in `opened`, so
// no real file manager is started. SetUp skips every test when the shared desktop has no X server.
class UpdateDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
    }
    void TearDown() override {
        // The dialogs are destroyed before the desktop settles, so their window's teardown events
        // are processed before the next test starts.
        dialogs.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return QuickDesktop::shared(); }

    // Shows the question for 2.1 while 1.0 runs; the reply lands in `reply`.
    void askAboutRelease() {
        // The sha256 is 64 characters, the length of a hex SHA-256 digest. The version shown is
        // displayVersion "2.1", which is what the expected message quotes.
        UpdateItem item{.version = "2.1.0", .displayVersion = "2.1", .url = "https://updates.example.com/z.deb",
                        .size = 1, .sha256 = std::string(64, 'a')};
        // Each call appends one answer, so a test can check both which answer the updater got and
        // how many times.
        dialogs->showUpdateFound(item, "1.0", [this](bool download) { replies.push_back(download); });
        waitForWindow();
    }
    void waitForWindow() {
        ASSERT_NE(dialogs->window(), nullptr);
        // ASSERT in a void helper only leaves the helper, so a caller still runs on after a
        // failure. The short settle lets QML lay out and draw before parts are read or clicked.
        ASSERT_TRUE(desktop().runUntil([&] { return dialogs->window()->isExposed(); }, 10));
        desktop().settle(0.05);
    }
    // Finds a QML item by its object name; with no view open this yields null instead of
    // searching.
    QQuickItem* part(const char* name) const {
        return dialogs->view() ? dialogs->view()->findChild<QQuickItem*>(QString::fromUtf8(name)) : nullptr;
    }
    QString text(const char* name) const {
        QQuickItem* item = part(name);
        // A hidden item reads as an empty string, which is how a one-button dialog matches the ""
        // expected for "secondary".
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    void click(const char* name) {
        QQuickItem* item = part(name);
        ASSERT_NE(item, nullptr) << name;
        // Clicks the item's centre in scene coordinates, which are the window's own, so the press
        // lands on the button wherever the layout put it.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(dialogs->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        desktop().settle(0.05);
    }
    // Polls for up to 5 until the dialogs drop their window, the sign that the dialog closed.
    bool closed() { return desktop().runUntil([&] { return dialogs->window() == nullptr; }, 5); }

    // Declared before `dialogs`, so it already exists when the opener lambda is built and outlives
    // the dialogs on destruction.
    std::vector<fs::path> opened;
    std::unique_ptr<UpdateDialogs> dialogs =
        std::make_unique<UpdateDialogs>([this](const fs::path& folder) { opened.push_back(folder); });
    std::vector<bool> replies;
};

TEST_F(UpdateDialogsTest, EachOutcomeShowsItsTextAndButtons) {
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* message;
        const char* primary;
        const char* secondary;
    };
    // Only the question has a second button, and only it answers the updater. Clicking "primary"
    // in all three cases therefore adds exactly one `true`.
    const Case cases[] = {
        {"found", [&] { askAboutRelease(); }, "Zorvik 2.1 is available. You have 1.0.", "Download", "Not Now"},
        {"up to date", [&] { dialogs->showUpToDate(); }, "Zorvik is up to date.", "OK", ""},
        {"failed", [&] { dialogs->showCheckFailed(); }, "Zorvik could not check for updates.", "OK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        waitForWindow();
        QQuickWindow* window = dialogs->window();
        EXPECT_EQ(window->title(), "Zorvik Update");
        // Equal minimum and maximum sizes mean the window cannot be resized.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(text("message"), c.message);
        EXPECT_EQ(text("primary"), c.primary);
        EXPECT_EQ(text("secondary"), c.secondary);
        click("primary");
        EXPECT_TRUE(closed());
    }
    EXPECT_EQ(replies, std::vector<bool>{true});
}

TEST_F(UpdateDialogsTest, DownloadAndNotNowReachTheUpdaterOnceAndClosingMeansNotNow) {
    struct Case {
        const char* name;
        std::function<void()> answer;
        bool download;
    };
    // Return takes the default, Download. Escape and the window's close count as Not Now.
    const Case cases[] = {
        {"Download", [&] { click("primary"); }, true},
        {"Not Now", [&] { click("secondary"); }, false},
        {"Return", [&] { QTest::keyClick(dialogs->window(), Qt::Key_Return); }, true},
        {"Escape", [&] { QTest::keyClick(dialogs->window(), Qt::Key_Escape); }, false},
        {"close", [&] { dialogs->window()->close(); }, false},
        // A newer dialog replaces an open question, which then counts as not now.
        {"replaced", [&] { dialogs->showCheckFailed(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        askAboutRelease();
        c.answer();
        desktop().settle(0.05);
        EXPECT_EQ(replies, std::vector<bool>{c.download});
        // A replaced question leaves the failure dialog open. It is closed here to check that
        // closing it sends no second answer.
        if (dialogs->window()) dialogs->window()->close();
        EXPECT_TRUE(closed());
        EXPECT_EQ(replies.size(), 1u) << "one answer only";
    }
}

TEST_F(UpdateDialogsTest, ADownloadedReleaseOpensItsFolder) {
    // The folder opened is the parent of the downloaded file's path.
    dialogs->showDownloaded("/home/someone/Downloads/zorvik-2.1.deb");
    EXPECT_EQ(opened, std::vector<fs::path>{"/home/someone/Downloads"});
    EXPECT_EQ(dialogs->window(), nullptr) << "the folder is the answer, no dialog";
    dialogs->showDownloadFailed();
    waitForWindow();
    EXPECT_EQ(text("message"), UpdateTexts::downloadFailed);
}

TEST_F(UpdateDialogsTest, AQuestionDrawsItsTextAndTheDefaultButton) {
    askAboutRelease();
    // RGB32 makes every pixel read as opaque 0xffRRGGBB. The copy in the temp folder is only for
    // looking at after a failure.
    const QImage shot = dialogs->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString((fs::temp_directory_path() / "zorvik-update-dialog.png").string()));
    ASSERT_EQ(shot.size(), QSize(UpdateDialogs::width, UpdateDialogs::height));
    // Counts the pixels that pass `test` inside the item's scene rectangle, clipped to the shot so
    // an item reaching past the edge cannot read outside it.
    const auto count = [&](QQuickItem* item, const std::function<bool(QRgb)>& test) {
        int n = 0;
        const QRect box = QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect().intersected(shot.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) n += test(shot.pixel(x, y));
        return n;
    };
    const auto dark = [](QRgb p) { return qGray(p) < 100; };
    // The default button is filled with the highlight colour; the other is not.
    const auto highlight = [](QRgb p) { return qBlue(p) > 150 && qBlue(p) > qRed(p) + 60; };
    EXPECT_GT(count(part("message"), dark), 100) << "the message is drawn";
    // More than a third of the button's area must be highlight-coloured, so a thin highlighted
    // border alone would not pass.
    EXPECT_GT(count(part("primary"), highlight), part("primary")->width() * part("primary")->height() / 3);
    EXPECT_EQ(count(part("secondary"), highlight), 0);
    EXPECT_GT(part("primary")->mapToScene({0, 0}).x(), part("secondary")->mapToScene({0, 0}).x())
        << "the default button trails";
}

}  // namespace
}  // namespace zorvik::test
