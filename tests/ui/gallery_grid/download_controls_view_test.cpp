// The download controls and the primary button as views: what each situation shows in the full
// and the compact form, and that their buttons drive a real download.

// Qt's headers (through the model) before Xlib's (through the desktop).
#include "tests/ui/gallery/gallery_fixture.h"

#include "tests/ui/gallery_grid/view_host.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// The full controls (inspector width) above the compact ones (card width) of one theme, over a
// catalog the fault server serves.
class ControlsViewTest : public GalleryFixture {
protected:
    // Skips before the base SetUp runs, so no fixture state is built without a desktop.
    void SetUp() override {
        if (!gridDesktop().available()) GTEST_SKIP() << "no X server could be started";
        GalleryFixture::SetUp();
    }
    void TearDown() override {
        // The QML host holds a raw pointer to the model, so it goes before the base fixture frees
        // the model.
        host.reset();
        GalleryFixture::TearDown();
    }
    void showControls(const std::string& id) {
        // The catalog is published and the model built only on the first call, so every theme must
        // be added before it, as "newer" is in the failure case.
        if (!model) {
            served.publish();
            makeModel(startedService(served));
        }
        // The old view is destroyed before the new one is built.
        host.reset();
        static const QByteArray qml = R"(
            import QtQuick
            Column {
                required property QtObject gallery
                required property string themeId
                spacing: 30
                ThemeDownloadControls {
                    objectName: "full"; width: 298; gallery: parent.gallery; themeId: parent.themeId
                }
                ThemeDownloadControls {
                    objectName: "compact"; width: 240; gallery: parent.gallery; themeId: parent.themeId
                    compact: true
                }
            })";
        // The model goes in as a plain QObject pointer, so it must outlive the host.
        host = std::make_unique<ViewHost>(
            qml, QVariantMap{{"gallery", QVariant::fromValue<QObject*>(model.get())}, {"themeId", QString::fromStdString(id)}},
            QSize(340, 400));
    }
    QQuickItem* form(const char* name) const { return shownItem(host->root(), name); }
    // The shown texts and button titles of a form, top to bottom then left to right.
    std::vector<std::string> shownParts(const char* name) const {
        std::vector<std::pair<QPointF, std::string>> parts;
        QQuickItem* root = form(name);
        if (!root) return {};
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            // A hidden item and everything under it count as not shown.
            if (!item->isVisible()) return;
            const QString object = item->objectName();
            std::string text;
            // Buttons are reported by object name, with " (disabled)" added when disabled, so
            // expected lists name both title and state.
            if (object.startsWith("button:") || object.startsWith("primary:"))
                text = object.toStdString() + (item->isEnabled() ? "" : " (disabled)");
            else if ((object == "rowText" || object == "text") && !item->property("text").toString().isEmpty())
                text = item->property("text").toString().toStdString();
            else if (object == "progress")
                text = "progress";
            // Once an item yields a part, its children are not walked, so a button's own label is
            // not counted a second time.
            if (!text.empty()) {
                parts.emplace_back(item->mapToItem(root, QPointF(0, 0)), text);
                return;
            }
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(root);
        // Items whose tops are within 4 px share a row and sort by x: tops at 10 and 12 are one
        // row, 10 and 20 are two. The stable sort keeps walk order for exact ties.
        std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
            return a.first.y() + 4 < b.first.y() || (std::abs(a.first.y() - b.first.y()) <= 4 && a.first.x() < b.first.x());
        });
        std::vector<std::string> out;
        for (auto& part : parts) out.push_back(part.second);
        return out;
    }
    bool waitForPart(const char* formName, const std::string& part) {
        // Polls the desktop for up to 30 s until the part appears.
        return gridDesktop().runUntil(
            [&] {
                const auto parts = shownParts(formName);
                return std::find(parts.begin(), parts.end(), part) != parts.end();
            },
            30);
    }
    QQuickItem* button(const char* formName, const char* title) const {
        QQuickItem* root = form(formName);
        return root ? shownItem(root, QString("button:") + title) : nullptr;
    }

    testing::FaultServer server;
    ServedCatalog served{server.root(), server.origin()};
    std::unique_ptr<ViewHost> host;
};

TEST_F(ControlsViewTest, ADownloadRunsFromItsButtonThroughWaitingToTheWallpaperButtons) {
    // The "~gate=archive/" prefix holds the archive until openGate("archive") below, so the
    // waiting state lasts long enough to be seen.
    served.addTheme("gated", 1, 0, "~gate=archive/");
    showControls("gated");
    const std::string size = model->downloadControls("gated", true).text;
    ASSERT_FALSE(size.empty());
    // Before any click, the full form adds the primary button after the size and Download.
    EXPECT_EQ(shownParts("full"), (std::vector<std::string>{size, "button:Download", "primary:Download & Apply"}));
    EXPECT_EQ(shownParts("compact"), (std::vector<std::string>{size, "button:Download"}));

    host->click(button("compact", "Download"));
    ASSERT_TRUE(waitForPart("compact", "Waiting…"));
    EXPECT_EQ(shownParts("full"), (std::vector<std::string>{"Waiting…", "button:Cancel"}));
    EXPECT_EQ(shownParts("compact"), (std::vector<std::string>{"Waiting…", "button:Cancel"}));

    // Opening the gate lets the held archive through, so the download can finish.
    server.openGate("archive");
    ASSERT_TRUE(waitForPart("full", "primary:Set as Wallpaper"));
    EXPECT_EQ(shownParts("full"), (std::vector<std::string>{"primary:Set as Wallpaper", "button:Remove Download"}));
    // A ready theme's compact form is not found at all.
    EXPECT_EQ(form("compact"), nullptr) << "a ready theme's compact controls take no room";
}

TEST_F(ControlsViewTest, ARunningDownloadShowsItsProgressAndCancelEndsIt) {
    // The drip prefix slows the archive's delivery, so the progress bar is seen between 0 and 1.
    served.addTheme("slow", 1, 0, "~drip=400/", 1);
    showControls("slow");
    host->click(button("full", "Download"));
    ASSERT_TRUE(waitForPart("full", "progress"));
    const auto parts = shownParts("full");
    // Three parts: the bar, the percentage text and Cancel.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "progress");
    EXPECT_EQ(parts[1].back(), '%') << parts[1];
    EXPECT_EQ(parts[2], "button:Cancel");
    const double shown = shownItem(form("full"), "progress")->property("value").toDouble();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 1);

    host->click(button("full", "Cancel"));
    ASSERT_TRUE(waitForPart("full", "button:Download"));
    // After Cancel the compact form also ends with Download again.
    EXPECT_EQ(shownParts("compact").back(), "button:Download");
}

TEST_F(ControlsViewTest, AFailureOffersRetryAndATooNewThemeOnlyTheApplicationUpdate) {
    served.addTheme("lost");
    // Deleting the archive file makes the download fail, which brings up Retry.
    fs::remove(served.root() / "themes" / "lost-1-0.zvstore");
    const auto newer = served.addTheme("newer");
    // A minimum app version of 9.0 makes "newer" show only the update button.
    served.themes[newer]["minAppVersion"] = "9.0";
    showControls("lost");
    host->click(button("full", "Download"));
    ASSERT_TRUE(waitForPart("full", "button:Retry"));
    const auto parts = shownParts("full");
    // Only the failure text and Retry show, with no wallpaper button.
    ASSERT_EQ(parts.size(), 2u) << "no package yet: no wallpaper button";
    EXPECT_EQ(parts[0], model->downloadControls("lost", false).text);
    EXPECT_EQ(shownParts("compact"), parts);

    // Reuses the model built for "lost", which already holds "newer".
    showControls("newer");
    EXPECT_EQ(shownParts("full"), (std::vector<std::string>{"button:Update Zorvik"}));
    EXPECT_EQ(shownParts("compact"), (std::vector<std::string>{"button:Update Zorvik"}));
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

struct PrimaryCase {
    const char* title;
    double width;
    bool shrinks;  // drawn below the title font's size
    bool cut;      // still too long at 0.7 of it: ends in an ellipsis
};

TEST(PrimaryActionButtonView, FillsTheWidthAtLeast44HighAndShrinksItsTitleBeforeCuttingIt) {
    if (!gridDesktop().available()) GTEST_SKIP() << "no X server could be started";
    // The first case must be unshrunk, since its height becomes the reference for the others.
    const PrimaryCase cases[] = {
        {"Set as Wallpaper", 298, false, false},
        {"Download & Apply", 150, true, false},
        {"Download & Apply", 90, true, true},
    };
    // Set from the first case's drawn text height and compared against in the later ones.
    double fullHeight = 0;
    for (const PrimaryCase& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " at " + std::to_string(c.width));
        static const QByteArray qml = R"(
            import QtQuick
            import QtQuick.Layouts
            ColumnLayout {
                required property string title
                PrimaryActionButton { objectName: "button"; title: parent.title }
                Item { Layout.fillHeight: true }
            })";
        // The window is exactly the case's width, so a button that fills its layout has that
        // width.
        ViewHost host(qml, {{"title", QString::fromUtf8(c.title)}}, QSize(int(c.width), 80));
        QQuickItem* button = host.shown("button");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->width(), c.width);
        EXPECT_GE(button->height(), 44);
        QQuickItem* label = host.shown("primaryTitle");
        ASSERT_NE(label, nullptr);
        // The text must fit its label, allowing half a pixel for rounding.
        EXPECT_LE(label->property("contentWidth").toDouble(), label->width() + 0.5);
        EXPECT_EQ(label->property("truncated").toBool(), c.cut);
        // The line's height follows the size the text is drawn at; the first case is unshrunk.
        const double drawn = label->property("contentHeight").toDouble();
        if (fullHeight == 0) fullHeight = drawn;
        if (c.shrinks) {
            // A shrunk title draws below 0.9 of the full height but no lower than 0.65, which
            // leaves room under the 0.7 floor for the line's rounding.
            EXPECT_LT(drawn, fullHeight * 0.9);
            EXPECT_GE(drawn, fullHeight * 0.65);
        } else {
            EXPECT_EQ(drawn, fullHeight);
        }
        // Light title on the accent fill: the button's middle holds both.
        const QImage pixels = host.window()->grabWindow();
        const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        int accentPixels = 0, lightPixels = 0;
        for (int x = 4; x < pixels.width() - 4; ++x) {
            // Row 6 is inside the button but above the title, so it should show only the accent
            // fill.
            const QColor above = pixels.pixelColor(x, 6);  // over the title
            if (std::abs(above.red() - accent.red()) + std::abs(above.green() - accent.green()) +
                    std::abs(above.blue() - accent.blue()) < 30)
                ++accentPixels;
            // The middle row crosses the title, whose light text must show there.
            if (pixels.pixelColor(x, int(button->height() / 2)).lightness() > 200) ++lightPixels;
        }
        // More than three quarters of the sampled row must match the accent, e.g. over 223 pixels
        // at 298 wide.
        EXPECT_GT(accentPixels, pixels.width() * 3 / 4);
        EXPECT_GT(lightPixels, 0);
    }
}

}  // namespace
}  // namespace zorvik::test
