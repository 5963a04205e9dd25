// The whole gallery window as drawn, at its first size over a fixed catalog of twelve themes
// with generated posters, against references under tests/fixtures/gallery/.

#include <QColor>
#include <QImage>
#include <QPainter>

#include "tests/ui/gallery_window/gallery_window_fixture.h"
#include "tests/ui/settings/reference_image.h"

namespace zorvik::test {
namespace {

// Swaps the fixture's six-theme catalog for twelve themes and rebuilds the window over one fixed
// 1920 x 1080 screen, so each grabbed shot depends only on this catalog and the generated posters.
class GalleryPixelsTest : public GalleryWindowTest {
protected:
    struct Theme {
        const char* id;
        const char* title;
        const char* collection;
        const char* light;
    };
    // Order matters: each entry's index sets its poster's hue and disc position and, for even
    // indices, its measured resources, so reordering the array changes every reference image.
    static constexpr Theme themes[] = {
        {"harbour", "Harbour Lights", "Landscapes", "Night"}, {"meadow", "Meadow", "Landscapes", "Day"},
        {"otters", "Otters", "Animals", "Day"},               {"candle", "Candlelight", "Cozy", "Night"},
        {"chapel", "Chapel", "Faith", "Twilight"},            {"prism", "Prism", "Abstract", "Day"},
        {"koi", "Koi Pond", "Animals", "Twilight"},           {"dunes", "Dunes", "Landscapes", "Twilight"},
        {"library", "Library", "Cozy", "Day"},                {"aurora", "Aurora", "Abstract", "Night"},
        {"lanterns", "Lanterns", "Faith", "Night"},           {"glacier", "Glacier", "Landscapes", "Day"},
    };

    std::vector<nlohmann::json> catalog() const override {
        std::vector<nlohmann::json> records;
        // The index counts every theme, measured or not: harbour (0) gets cpu 4, gpu 2 and 120 MB,
        // and lanterns (10) gets cpu 34, gpu 12 and 520 MB, while odd entries such as meadow carry
        // no resources.
        int index = 0;
        for (const Theme& theme : themes) {
            nlohmann::json record = galleryRecord(theme.id, theme.title, theme.collection, theme.light);
            // Every other theme measured, in rising cost.
            if (index % 2 == 0)
                record["resources"] = {{"cpu", 4 + 3 * index}, {"gpu", 2 + index}, {"memoryMB", 120 + 40 * index},
                                       {"seconds", 60}, {"megapixels", 2}, {"fps", 30}, {"displays", 1},
                                       {"compositorCPU", 2}};
            records.push_back(std::move(record));
            ++index;
        }
        return records;
    }

    // If the base fixture skipped for want of an X server, return before writing files. The
    // posters and resources are written before makeWindow replaces the window the base SetUp built
    // over the desktop's screens.
    void SetUp() override {
        GalleryWindowTest::SetUp();
        if (IsSkipped()) return;
        writePosters();
        writeTestResources(resources, "meadow");
        screens = {galleryScreen("LEFT", {0, 0, 1920, 1080})};
        // The lambda reads the member through this, so a later reassignment of screens, as in the
        // per-display test, is what the window sees.
        makeWindow([this] { return screens; });
    }

    // A poster per theme: a diagonal gradient of its own hue with a light disc, as a JPEG.
    void writePosters() const {
        std::filesystem::create_directories(resources / "Gallery" / "thumbs");
        int index = 0;
        for (const Theme& theme : themes) {
            QImage poster(640, 360, QImage::Format_RGB32);
            QPainter painter(&poster);
            QLinearGradient gradient(0, 0, 640, 360);
            // Worked hues: harbour (0) runs from hue 0 to 40 and glacier (11) from 330 to 10,
            // since the modulo keeps 370 inside 0 to 359.
            gradient.setColorAt(0, QColor::fromHsv(index * 30, 150, 230));
            gradient.setColorAt(1, QColor::fromHsv((index * 30 + 40) % 360, 200, 90));
            painter.fillRect(poster.rect(), gradient);
            painter.setBrush(QColor(255, 255, 255, 150));
            painter.setPen(Qt::NoPen);
            // The disc moves 25 px per theme, from x 200 to 475 for glacier, so with its 70 px
            // radius it stays inside the 640 px poster.
            painter.drawEllipse(QPointF(200 + 25 * index, 150), 70, 70);
            painter.end();
            poster.save(QString::fromStdString((resources / "Gallery" / "thumbs" / (std::string(theme.id) + ".jpg")).string()),
                        "JPG", 90);
            ++index;
        }
    }

    void openAtFirstSize() {
        open();
        // The references were drawn at this first size, so a different size would fail every
        // comparison for reasons unrelated to the drawing.
        ASSERT_EQ(window->window()->size(), QSize(1320, 840));
        // Posters decode off the GUI thread; the shot waits for them.
        desktop().settle(0.5);
    }

    std::vector<desktop::Screen> screens;
};

TEST_F(GalleryPixelsTest, TheDefaultWindow) {
    openAtFirstSize();
    expectLooksLike(grab(), "gallery-default", "gallery");
}

TEST_F(GalleryPixelsTest, PerDisplayWithTheRightDisplayTargeted) {
    // Points the process at the written resources before playback starts. It is removed at the end
    // so later tests in the process do not see it.
    setenv("ZORVIK_RESOURCES", resources.c_str(), 1);
    controller->settings().setSameThemeOnAllDisplays(false);
    controller->select("meadow", false);
    ASSERT_TRUE(desktop().runUntil([&] { return controller->state() == "playing"; }, 30)) << controller->statusText();
    // Set after playback began and before opening, so the new window sees two displays side by
    // side.
    screens = {galleryScreen("LEFT", {0, 0, 1920, 1080}), galleryScreen("RIGHT", {1920, 0, 1920, 1080})};
    openAtFirstSize();
    window->model()->setSelectedDisplay(std::string("RIGHT"));
    window->model()->setSelection(std::string("otters"));
    desktop().settle(0.5);
    const QImage shot = grab();
    // Only the targeted display's tile wears the thick accent border.
    const auto accent = [](QRgb p) { return qBlue(p) > 150 && qBlue(p) > qRed(p) + 80; };
    EXPECT_GT(pixelsWhere(shot, part("tile:RIGHT"), accent), 300);
    EXPECT_EQ(pixelsWhere(shot, part("tile:LEFT"), accent), 0);
    expectLooksLike(shot, "gallery-per-display", "gallery");
    // Stops the playback started above before the fixture's teardown runs.
    controller->stop();
    unsetenv("ZORVIK_RESOURCES");
}

// "zebra" appears in none of the twelve titles, so the grid shows its empty state.
TEST_F(GalleryPixelsTest, ASearchThatMatchesNothing) {
    openAtFirstSize();
    click(part("search"));
    type("zebra");
    desktop().settle(0.3);
    expectLooksLike(grab(), "gallery-empty-search", "gallery");
}

}  // namespace
}  // namespace zorvik::test
