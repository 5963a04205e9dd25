// The gallery window's grid driven by pointer in process: selecting, applying, the context
// menu, the favourite button and its help, the playing badge, resource lines and the empty state.

#include "tests/ui/gallery_grid/grid_window_fixture.h"

#include <filesystem>

#include "ui/gallery/card_posters.h"

namespace zorvik::test {
namespace {

TEST_F(GridWindowTest, ATapSelectsAndADoubleTapAppliesOnceToTheChosenDisplay) {
    // Each display keeps its own theme here, so the later apply is recorded against the chosen
    // display alone, as the final map check expects.
    controller->settings().setSameThemeOnAllDisplays(false);
    open();
    ASSERT_EQ(model().displays().size(), 2u);
    // The second display is taken by position, so the test does not depend on its id text; the
    // ASSERT above guarantees that index 1 exists.
    const std::string right = model().displays()[1].id;
    model().setSelectedDisplay(right);
    settle();

    click(card("owls"));
    // The selection may change only after the event loop turns, so the condition is polled up to
    // the given limit instead of being read straight away.
    ASSERT_TRUE(desktop().runUntil([&] { return model().selection() == std::optional<std::string>("owls"); }, 2));
    settle();
    EXPECT_TRUE(installer->installs.empty()) << "a tap applies nothing";
    // The selected card's border object has a width of 3. It is reached through the "border"
    // part's "border" property, which holds a QObject.
    EXPECT_EQ(partOf("owls", "border")->property("border").value<QObject*>()->property("width").toInt(), 3);

    doubleClick(card("koi"));
    settle();
    EXPECT_EQ(model().selection(), "koi");
    // A double tap delivers a first press as well. Exactly one install means the pair applies
    // once, and the first press of the pair does not apply on its own.
    ASSERT_EQ(installer->installs.size(), 1u) << "one apply per double tap";
    EXPECT_EQ(installer->installs[0].id, "koi");
    // The installer records requested installs in `installs`, and `finish` completes the one for
    // the given id. The ASSERT requires that call to report success.
    ASSERT_TRUE(installer->finish("koi"));
    settle();
    // The whole map is compared, so the left display must have no entry at all.
    EXPECT_EQ(controller->settings().themeByDisplay(), (std::map<std::string, std::string>{{right, "koi"}}));
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

TEST_F(GridWindowTest, CardsShowTheirPostersCutRoundOverAShadow) {
    open();
    ASSERT_TRUE(desktop().runUntil(
        [&] {
            QQuickItem* poster = partOf("meadow", "poster");
            // Status 1 is the QML Image Ready state. Pixels are grabbed only after it, because an
            // unloaded poster would leave the picture empty.
            return poster && poster->property("status").toInt() == 1;
        },
        10))
        << "the poster arrives from the background decoder";
    const QImage pixels = grab();
    QQuickItem* picture = partOf("meadow", "picture");
    ASSERT_NE(picture, nullptr);
    // The picture's rectangle is mapped into scene coordinates so it can index the grabbed window
    // image.
    const QRectF box = picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()));
    const QColor fill = QColor::fromHsv(31 % 360, 150, 200);  // meadow's poster colour (index 1)
    // A point 20 px in from the top-left corner lies past the rounding, so it shows the poster
    // fill itself.
    const QColor inside = pixels.pixelColor(int(box.left() + 20), int(box.top() + 20));
    // The hues need only agree within 12, which allows for shading drawn over the fill.
    EXPECT_LT(std::abs(inside.hue() - fill.hue()), 12) << inside.name().toStdString();
    // This point is 12 px above the middle of the top edge, on the bare background. It is the
    // reference for the shadow checks below.
    const QColor background = pixels.pixelColor(int(box.left() + box.width() / 2), int(box.top()) - 12);
    // One pixel in from the corner lies outside the rounded clip, so it shows the lighter
    // background instead of the poster.
    const QColor corner = pixels.pixelColor(int(box.left()) + 1, int(box.top()) + 1);
    EXPECT_GT(corner.lightness(), inside.lightness()) << "the corner is cut round";
    // This point is 2 px below the middle of the bottom edge, where the card's shadow falls.
    const QColor shadow = pixels.pixelColor(int(box.left() + box.width() / 2), int(box.bottom()) + 2);
    EXPECT_LT(shadow.lightness(), background.lightness()) << "a shadow falls under the card";
    // The shadow's lightness must sit between the background's and 60 less than it: darker, but
    // not by much.
    EXPECT_GT(shadow.lightness(), background.lightness() - 60) << "a soft one";

    // The poster came through its card-sized copy, kept for the next opening.
    const auto poster = service->posterURL("meadow");
    ASSERT_TRUE(poster);
    // The cached copy's path is derived from the "Cards" folder under the distribution folder and
    // the poster URL. The result is optional, as the ASSERT shows.
    const auto card = cardPosters::cardFile(service->environment().distributionFolder / "Cards", *poster);
    ASSERT_TRUE(card);
    // Only a real file on disk proves that the card-sized copy was written and not just computed.
    EXPECT_TRUE(std::filesystem::is_regular_file(*card)) << card->string();
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

// What the window shows outside the view: popups (menus, tooltips) live in its overlay.
QQuickItem* windowRoot(QQuickWindow* window) {
    QQuickItem* content = window->contentItem();
    // The content item's parent is the window's root, which also holds the overlay. A content item
    // without a parent is used as it stands.
    return content->parentItem() ? content->parentItem() : content;
}

// A shown text anywhere in the window, popups included.
bool showsText(QQuickWindow* window, const QString& text) {
    // A std::function is used so the lambda can call itself.
    std::function<bool(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A hidden item ends the search below it, because its children are not on screen either.
        if (!item->isVisible()) return false;
        // Opacity above 0 skips text that is still visible but fully faded, such as a tooltip
        // fading out.
        if (item->property("text").toString() == text && item->opacity() > 0) return true;
        for (QQuickItem* child : item->childItems())
            if (walk(child)) return true;
        return false;
    };
    return walk(windowRoot(window));
}

TEST_F(GridWindowTest, TheContextMenuAppliesAndFavouritesWithItsTwoEntries) {
    open();
    // A right click on the card opens its context menu.
    click(card("prism"), Qt::RightButton);
    settle();
    // The search starts at the window root, because the menu lives in the overlay outside the
    // view.
    QQuickItem* apply = shownItem(windowRoot(shownWindow()), "menuApply");
    QQuickItem* favourite = shownItem(windowRoot(shownWindow()), "menuFavorite");
    ASSERT_NE(apply, nullptr) << "the menu opened";
    ASSERT_NE(favourite, nullptr);
    EXPECT_EQ(apply->property("text").toString(), "Set as Wallpaper");
    EXPECT_EQ(favourite->property("text").toString(), "Add to Favorites");
    click(favourite);
    settle();
    EXPECT_TRUE(model().isFavorite("prism"));
    // Favouriting from the menu must not install anything.
    EXPECT_TRUE(installer->installs.empty());

    click(card("prism"), Qt::RightButton);
    settle();
    favourite = shownItem(windowRoot(shownWindow()), "menuFavorite");
    ASSERT_NE(favourite, nullptr);
    // On the second opening the entry's label has flipped, so the menu reflects the current
    // favourite state.
    EXPECT_EQ(favourite->property("text").toString(), "Remove from Favorites");
    click(shownItem(windowRoot(shownWindow()), "menuApply"));
    settle();
    ASSERT_EQ(installer->installs.size(), 1u);
    EXPECT_EQ(installer->installs[0].id, "prism");
    // Applying from the menu also makes the card the selection.
    EXPECT_EQ(model().selection(), "prism");
}

TEST_F(GridWindowTest, TheHeartShowsOnHoverForOthersAndAlwaysPinkOnFavouritesWithItsHelp) {
    controller->settings().setFavorites({"waves"});
    open();
    // The point (5, 5) is away from every card, so no card is hovered.
    hover(QPoint(5, 5));
    EXPECT_EQ(partOf("dunes", "favoriteButton"), nullptr) << "no heart without the pointer";
    QQuickItem* pinned = partOf("waves", "favoriteButton");
    ASSERT_NE(pinned, nullptr) << "a favourite's heart always shows";

    // Pink in the favourite's heart.
    const QImage pixels = grab();
    const QRectF heartBox = pinned->mapRectToScene(QRectF(0, 0, pinned->width(), pinned->height()));
    int pink = 0;
    // The loop counts pixels in the heart's box that read as pink: strong red, weak green,
    // moderate blue. More than 20 such pixels counts as a pink heart, whatever its exact outline.
    for (int y = int(heartBox.top()); y < int(heartBox.bottom()); ++y)
        for (int x = int(heartBox.left()); x < int(heartBox.right()); ++x) {
            const QColor p = pixels.pixelColor(x, y);
            if (p.red() > 180 && p.green() < 90 && p.blue() > 50 && p.blue() < 140) ++pink;
        }
    EXPECT_GT(pink, 20);

    hover(centreOf(card("dunes")));
    QQuickItem* heart = partOf("dunes", "favoriteButton");
    ASSERT_NE(heart, nullptr) << "the pointer over the card shows the heart";
    // The tooltip appears only after a hover delay, so it is polled for up to 3.
    hover(centreOf(heart));
    EXPECT_TRUE(desktop().runUntil([&] { return showsText(shownWindow(), "Add to Favorites"); }, 3));
    click(heart);
    ASSERT_TRUE(desktop().runUntil([&] { return model().isFavorite("dunes"); }, 2));
    // The hover moves to the waves heart, which was a favourite from the start, so its help offers
    // removal.
    hover(centreOf(pinned));
    EXPECT_TRUE(desktop().runUntil([&] { return showsText(shownWindow(), "Remove from Favorites"); }, 3));
    hover(QPoint(5, 5));
    // With the pointer away again, the dunes heart stays only because dunes is now a favourite.
    EXPECT_NE(partOf("dunes", "favoriteButton"), nullptr) << "now a favourite, its heart stays";
}

TEST_F(GridWindowTest, ATwoDisplayThemeHasOnePlayingBadgeAndOthersNone) {
    startPlaying();
    // An ASSERT failure inside startPlaying returns only from that helper, so the test stops here
    // itself.
    if (HasFatalFailure()) return;
    open();
    ASSERT_EQ(model().playingDisplayNames("harbour").size(), 2u);
    // The theme plays on two displays, yet its card carries a single badge.
    EXPECT_EQ(itemsNamed(card("harbour"), "playingBadge").size(), 1u);
    EXPECT_NE(partOf("harbour", "playingBadge"), nullptr);
    EXPECT_EQ(partOf("meadow", "playingBadge"), nullptr);
}

// The figures were measured on one display: the pointer on them says so, for the user whose
// second display pays as much again.
TEST_F(GridWindowTest, TheResourceLineSaysItsFiguresArePerDisplay) {
    open();
    QQuickItem* line = partOf("dunes", "resourceLine");
    ASSERT_NE(line, nullptr);
    const QString scope = "Per display: measured on one display of 8.3 megapixels; each further display adds its own share";
    model().setSelection(std::nullopt);  // the inspector's own caption says it too
    hover(QPoint(5, 5));
    // This baseline shows that nothing else on screen carries the text before the pointer reaches
    // the line.
    EXPECT_TRUE(desktop().runUntil([&] { return !showsText(shownWindow(), scope); }, 3)) << "away from the line";
    // The pointer is placed 4 px into the line at half its height, so it lands on the line itself.
    hover(line->mapToScene(QPointF(4, line->height() / 2)).toPoint());
    EXPECT_TRUE(desktop().runUntil([&] { return showsText(shownWindow(), scope); }, 3));
}

// Each case pairs a window width with whether the resource line should fit on one row.
struct LineCase {
    int windowWidth;
    bool oneRow;
};

TEST_F(GridWindowTest, ACardWithoutAReadingIsShorterAndANarrowWindowFoldsTheLine) {
    open();
    EXPECT_EQ(partOf("foxes", "resourceLine"), nullptr) << "no reading, no line";
    ASSERT_NE(partOf("dunes", "resourceLine"), nullptr);
    EXPECT_LT(card("foxes")->height(), card("dunes")->height());
    // A card without a reading is its picture, a 7 px gap and its title, within 1 px, leaving no
    // room for a line.
    EXPECT_NEAR(card("foxes")->height(), partOf("foxes", "picture")->height() + 7 + partOf("foxes", "title")->height(),
                1);

    // A 1900 px window gives each card room for one row. At 1060 px the line folds into two rows.
    for (const LineCase c : {LineCase{1900, true}, LineCase{1060, false}}) {
        SCOPED_TRACE(c.windowWidth);
        // The height stays at 840 so that only the width changes between cases.
        shownWindow()->resize(c.windowWidth, 840);
        ASSERT_TRUE(desktop().runUntil([&] { return shownWindow()->width() == c.windowWidth; }, 3));
        // The cards lay out again over a few turns after the resize; a loaded machine takes longer.
        EXPECT_TRUE(desktop().runUntil(
            [&] { return partOf("dunes", c.oneRow ? "resourceOneRow" : "resourceTwoRows") != nullptr; }, 10));
        settle();
        EXPECT_EQ(partOf("dunes", "resourceOneRow") != nullptr, c.oneRow);
        // Together with the check above, this requires exactly one of the two arrangements to
        // exist.
        EXPECT_EQ(partOf("dunes", "resourceTwoRows") != nullptr, !c.oneRow);
        QQuickItem* line = partOf("dunes", "resourceLine");
        QQuickItem* arrangement = partOf("dunes", c.oneRow ? "resourceOneRow" : "resourceTwoRows");
        ASSERT_NE(line, nullptr);
        ASSERT_NE(arrangement, nullptr);
        // Half a pixel of slack allows for rounding. An arrangement wider than the line would be
        // clipped.
        EXPECT_LE(arrangement->width(), line->width() + 0.5) << "never cut";
    }
}

TEST_F(GridWindowTest, NoMatchShowsTheEmptyStateWithTheTitleAndCountZero) {
    open();
    // The full catalogue shows 12 cards.
    EXPECT_EQ(shown("headerCount")->property("text").toString(), "12");
    EXPECT_EQ(shown("emptyState"), nullptr);
    model().setSearch("no such wallpaper");
    settle();
    // The search changes the count but not the title.
    EXPECT_EQ(shown("headerTitle")->property("text").toString(), "All Wallpapers");
    EXPECT_EQ(shown("headerCount")->property("text").toString(), "0");
    ASSERT_NE(shown("emptyState"), nullptr);
    EXPECT_EQ(shown("emptyTitle")->property("text").toString(), "No Wallpapers");
    EXPECT_EQ(shown("emptyDescription")->property("text").toString(), "Nothing matches the search and filters.");
    // While the list is empty the grid of cards is gone, not merely empty.
    EXPECT_EQ(shown("cards"), nullptr);

    model().setDestination(GalleryDestination::of(GalleryCollection::faith));
    // The search is cleared, so the count reflects the collection alone.
    model().setSearch("");
    settle();
    EXPECT_EQ(shown("headerTitle")->property("text").toString(), "Faith");
    EXPECT_EQ(shown("headerCount")->property("text").toString(), "2");
    // Both of the collection's cards are present, and no other card shares their names.
    EXPECT_EQ(itemsNamed(shown("cards"), "card:chapel").size() + itemsNamed(shown("cards"), "card:lanterns").size(), 2u);
}

}  // namespace
}  // namespace zorvik::test

// The known leak of Qt's software scene graph is not ours.
#include "tests/ui/settings/qt_leak_suppressions.h"
