// The gallery's sidebar in the real window: its rows choose what the grid shows, its badges
// count the catalog whatever narrows the grid, its search field has a clear button, its boxes
// write the model's filter sets, its symbols keep their contrast on a selected row as on the
// others, and its footer reaches the settings and feedback windows.

#include "tests/ui/gallery_window/gallery_window_fixture.h"

#include <cmath>

namespace zorvik::test {
namespace {

using GallerySidebarTest = GalleryWindowTest;

// A missing part yields an empty string, so a null item fails the comparison instead of crashing.
QString sidebarText(const QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Collects the object names of the rows whose highlighted property is true, in item-tree order.
std::vector<QString> highlightedRows(const std::vector<QQuickItem*>& rows) {
    std::vector<QString> names;
    for (const QQuickItem* row : rows)
        if (row->property("highlighted").toBool()) names.push_back(row->objectName());
    return names;
}

TEST_F(GallerySidebarTest, ARowSetsTheHeaderAndBadgesCountTheWholeCatalog) {
    open();
    // Set after opening, so the Favorites badge has to follow a change to the settings: owl and
    // loom make its 2.
    controller->settings().setFavorites({"owl", "loom"});
    settle();
    struct Row {
        const char* tag;
        const char* title;
        int badge;  // also the cards shown
    };
    // Worked badges over the fixture's six themes: Animals holds owl and fox, Cozy holds mug,
    // Abstract holds loom, Faith holds none, and Now Playing is 0 because nothing was started.
    const Row rows[] = {
        {"library:0", "All Wallpapers", 6}, {"library:1", "Favorites", 2},   {"library:2", "Now Playing", 0},
        {"collection:0", "Animals", 2},     {"collection:1", "Landscapes", 2}, {"collection:2", "Cozy", 1},
        {"collection:3", "Faith", 0},       {"collection:4", "Abstract", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        QQuickItem* item = part(row.tag);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->property("title").toString(), row.title);
        EXPECT_EQ(item->property("badge").toInt(), row.badge);
        click(item);
        settle();
        EXPECT_EQ(window->model()->destinationTag(), row.tag);
        // Summed across both groups, so exactly one row in the whole sidebar may be lit after each
        // click.
        EXPECT_EQ(highlightedRows(parts("library:")).size() + highlightedRows(parts("collection:")).size(), 1u);
        EXPECT_TRUE(item->property("highlighted").toBool());
        EXPECT_EQ(sidebarText(part("headerTitle")), row.title);
        EXPECT_EQ(sidebarText(part("headerCount")).toInt(), row.badge) << "the header counts the cards";
        EXPECT_EQ(int(cards().size()), row.badge);
    }

    // A search and a filter narrow the grid, never the badges.
    click(part("collection:0"));
    // Within Animals, only Fox Den matches the search, and turning off the first light box then
    // hides it. The two badge checks that follow show the counts still ignore both filters.
    window->model()->setSearch("fox");
    window->model()->setLightShown(0, false);
    settle();
    EXPECT_TRUE(cards().empty()) << "Fox Den is a day theme";
    EXPECT_EQ(part("collection:0")->property("badge").toInt(), 2);
    EXPECT_EQ(part("library:0")->property("badge").toInt(), 6);
}

// WCAG's contrast ratio of two sRGB colours.
double contrast(QRgb a, QRgb b) {
    // Linearises each sRGB channel, then weights red, green and blue by how bright each looks to
    // produce a relative luminance from 0 to 1.
    const auto luminance = [](QRgb c) {
        const auto linear = [](int v) {
            const double s = v / 255.0;
            // Below the threshold the curve is linear: v = 10 gives s ≈ 0.0392, which maps to
            // about 0.0030.
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // Symmetric in its arguments, and it ranges from 1 for identical colours to 21 for white on
    // black, which is 1.05 / 0.05.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Repeats the check with three different rows selected, so every symbol is measured both on a
// highlighted fill and on a plain one.
TEST_F(GallerySidebarTest, EverySymbolKeepsItsContrastSelectedOrNot) {
    open();
    for (const char* selected : {"library:0", "library:1", "collection:3"}) {
        SCOPED_TRACE(selected);
        click(part(selected));
        settle();
        // Converted to RGB32 so that pixel() returns opaque colours whose alpha plays no part in
        // the contrast.
        const QImage shot = grab().convertToFormat(QImage::Format_RGB32);
        for (const QString& prefix : {QStringLiteral("library:"), QStringLiteral("collection:")})
            for (QQuickItem* row : parts(prefix)) {
                SCOPED_TRACE(row->objectName().toStdString());
                auto* symbol = row->findChild<QQuickItem*>(QStringLiteral("symbol"));
                ASSERT_TRUE(symbol);
                // The symbol's bounds in scene coordinates, used directly as pixel positions in
                // the grabbed image.
                const QRect box = QRectF(symbol->mapToScene(QPointF(0, 0)), symbol->size()).toAlignedRect();
                // The row's fill beside the symbol, and the symbol's strongest pixel against it.
                const QRgb background = shot.pixel(box.left() - 3, box.center().y());
                // Starts at 1, the lowest possible ratio, so a symbol that vanishes into its fill
                // stays at 1 and fails.
                double best = 1;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        best = std::max(best, contrast(shot.pixel(x, y), background));
                // Requires a ratio of at least 3 for some pixel of the symbol; the message says
                // whether the failing row was the selected one.
                EXPECT_GE(best, 3.0) << "highlighted " << row->property("highlighted").toBool();
            }
    }
}

TEST_F(GallerySidebarTest, WithoutADestinationNoRowIsHighlightedAndTheHeaderSaysAllWallpapers) {
    open();
    click(part("collection:2"));
    // Clears the destination after a collection was chosen, so the header and grid have to fall
    // back rather than keep Cozy.
    window->model()->setDestination(std::nullopt);
    settle();
    EXPECT_TRUE(highlightedRows(parts("library:")).empty());
    EXPECT_TRUE(highlightedRows(parts("collection:")).empty());
    EXPECT_EQ(sidebarText(part("headerTitle")), "All Wallpapers");
    // All six cards return, so no collection filter is left behind.
    EXPECT_EQ(cards().size(), 6u);
}

TEST_F(GallerySidebarTest, TheClearButtonShowsFromOneCharacterAndEmptiesTheField) {
    open();
    QQuickItem* field = part("search");
    QQuickItem* clear = part("clearSearch");
    ASSERT_TRUE(field && clear);
    // The field starts empty with its placeholder, so the clear button starts hidden.
    EXPECT_EQ(field->property("placeholderText").toString(), "Search wallpapers");
    EXPECT_FALSE(clear->isVisible());
    click(field);
    type("o");
    settle();
    EXPECT_EQ(window->model()->search(), "o");
    EXPECT_TRUE(clear->isVisible()) << "one character shows it";
    // Backspace removes the only character, which makes the field empty again.
    QTest::keyClick(window->window(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(clear->isVisible()) << "an emptied field hides it";

    type("owl");
    settle();
    // Of Seaside, Owls, Cocoa, Fox Den, Dunes and Loom, only Owls contains "owl".
    EXPECT_EQ(cards().size(), 1u);
    click(clear);
    settle();
    EXPECT_EQ(window->model()->search(), "");
    EXPECT_EQ(sidebarText(field), "");
    EXPECT_FALSE(clear->isVisible());
    // The full six cards return once the search is cleared through the button.
    EXPECT_EQ(cards().size(), 6u);
}

TEST_F(GallerySidebarTest, TheBoxesWriteTheFilterSets) {
    open();
    // Kept so the set can be compared whole after the box is switched off and on again.
    const auto lights = window->model()->lights();
    QQuickItem* night = part("light:2");
    QQuickItem* high = part("impact:2");
    ASSERT_TRUE(night && high);
    EXPECT_EQ(sidebarText(night), "Night");
    EXPECT_TRUE(night->property("checked").toBool());
    click(night);
    settle();
    EXPECT_FALSE(window->model()->membership(GalleryLight::night));
    EXPECT_FALSE(night->property("checked").toBool());
    // Owls is the fixture's only night theme, so six cards become five.
    EXPECT_EQ(cards().size(), 5u) << "the owls are a night theme";
    click(night);
    settle();
    EXPECT_EQ(window->model()->lights(), lights) << "on and off again leaves the set as it was";
    EXPECT_TRUE(night->property("checked").toBool());

    click(high);
    settle();
    EXPECT_FALSE(window->model()->membership(ResourceImpact::high));
    // Written on the model rather than clicked, to show the binding runs from model to box as
    // well.
    window->model()->setMembership(ResourceImpact::high, true);
    settle();
    EXPECT_TRUE(high->property("checked").toBool()) << "the box follows the model";
}

TEST_F(GallerySidebarTest, TheFooterOpensTheSettingsAndFeedbackWindowsOnceTheyExist) {
    // Neither window yet: both buttons disabled.
    open();
    EXPECT_FALSE(part("sendFeedback")->isEnabled());
    EXPECT_FALSE(part("openSettings")->isEnabled());
    EXPECT_EQ(sidebarText(part("openSettings")), "Motion & Power Settings\u2026");
    EXPECT_EQ(sidebarText(part("sendFeedback")), "Send Feedback\u2026");
    // Closed and reopened so that the footer is built again after both windows have been set.
    closeWindow();

    auto settingsWindow = std::make_shared<CountingWindow>();
    controller->setSettingsWindow(settingsWindow);
    int feedbacks = 0;
    // The feedback window is only a callback here, and the counter records each call.
    controller->setFeedbackWindow([&] { ++feedbacks; });
    open();
    ASSERT_TRUE(part("sendFeedback")->isEnabled());
    ASSERT_TRUE(part("openSettings")->isEnabled());
    click(part("openSettings"));
    EXPECT_EQ(settingsWindow->shows, 1);
    click(part("sendFeedback"));
    EXPECT_EQ(feedbacks, 1);
}

}  // namespace
}  // namespace zorvik::test
