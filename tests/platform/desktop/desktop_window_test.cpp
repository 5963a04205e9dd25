// A desktop window made with its still shows the still the moment it is mapped, before anything
// is presented into it; a smaller still has black around it rather than repeating, unless the
// monitor is larger than Zorvik draws, whose still is stretched over it. Its title
// reads the same to EWMH tools and to those that read WM_NAME, and it names its process.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <clocale>
#include <optional>
#include <string>

#include "base/dispatch.h"
#include "platform/desktop/render_bound.h"
#include "platform/desktop/x11/desktop_window.h"
#include "platform/desktop/x11/x11_desktop_layer.h"
#include "tests/helpers/banded_still.h"
#include "tests/helpers/x_server.h"

namespace zorvik::desktop {
namespace {

TEST(DesktopWindow, ShowsItsStillFromTheStart) {
    test::PrivateXServer server("320x240x24");
    Display* display = server.display();
    ASSERT_NE(display, nullptr);
    const int width = 40, height = 30;
    const ImageRef still = test::bandedStill(32, 24, 1);
    DesktopWindow window(display, 0, {0, 0, double(width), double(height)}, "still", still.get());
    XSync(display, False);
    XImage* shown = XGetImage(display, window.window(), 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long expected = 0;  // black beyond the still
            if (x < 32 && y < 24) expected = y == 0 ? 0x00ff00 : x < 16 ? 0xff0000 : 0x0000ff;
            ASSERT_EQ(XGetPixel(shown, x, y) & 0xffffff, expected) << x << "," << y;
        }
    XDestroyImage(shown);
}

// A monitor larger than Zorvik draws (9000 pixels wide, beyond 8192 a side) on X11, which cannot
// stretch frames: its window shows the still, drawn at the bound and stretched over it edge to
// edge, each part where it belongs; it takes no frames (its target is one pixel nobody sees) and
// says it is covered, so nothing is drawn for it.
TEST(DesktopWindow, AMonitorLargerThanTheBoundShowsItsStillStretchedAndTakesNoFrames) {
    test::PrivateXServer server("9000x300x24");
    Display* display = server.display();
    ASSERT_NE(display, nullptr);
    MainQueue::shared().adoptCurrentThread();
    X11DesktopLayer layer(display, nullptr);
    const auto screens = layer.screens();
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_EQ(screens[0].pixelFrame.size(), (Size{9000, 300}));
    const Size drawn = renderPixelsOf(screens[0]);
    ASSERT_EQ(drawn, (Size{8192, 273}));
    DesktopLayer::SurfaceOptions options;
    options.still = test::bandedStill(8192, 273, 27);  // green along the top tenth
    auto surface = layer.makeSurface(screens[0], options, gpu::RenderBackend::cpu);
    std::optional<bool> covered;
    surface->onCovered = [&](bool now) { covered = now; };
    const auto target = surface->makeTarget(gpu::RenderBackend::cpu);
    EXPECT_EQ(target->width(), 1);
    EXPECT_EQ(target->height(), 1);
    MainQueue::shared().runUntil([&] { return covered.has_value(); }, 10);
    EXPECT_EQ(covered, true);

    XSync(display, False);
    XImage* shown = XGetImage(display, surface->id(), 0, 0, 9000, 300, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    const struct {
        int x, y;
        unsigned long rgb;
    } points[] = {
        {5, 5, 0x00ff00},     {8994, 25, 0x00ff00},   // the green band, stretched to 29 rows
        {5, 40, 0xff0000},    {4480, 294, 0xff0000},  // red up to the middle, 4500
        {4520, 40, 0x0000ff}, {8994, 294, 0x0000ff},  // blue to the far edge and the last row
    };
    for (const auto& point : points)
        EXPECT_EQ(XGetPixel(shown, point.x, point.y) & 0xffffff, point.rgb) << point.x << "," << point.y;
    XDestroyImage(shown);
}

// A window property as the server holds it: its type's name and its bytes (or 32-bit items).
struct Property {
    std::string type;
    std::string bytes;
    std::vector<unsigned long> items;
};

Property readProperty(Display* display, ::Window window, Atom name) {
    Property out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return out;
    if (type != None) {
        char* typeName = XGetAtomName(display, type);
        out.type = typeName;
        XFree(typeName);
    }
    if (data && format == 8) out.bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data && format == 32)
        out.items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

TEST(DesktopWindow, ItsNameReadsAsItsTitleEverywhereAndItNamesItsProcess) {
    test::PrivateXServer server("320x240x24");
    Display* display = server.display();
    ASSERT_NE(display, nullptr);
    const std::string emDash = "\u2014", utf8Segment = "\x1b%G", latin1Again = "\x1b%@";
    struct Case {
        std::string title;
        std::string wmNameType;
        std::string wmName;
    };
    const std::vector<Case> cases = {
        {"Zorvik", "STRING", "Zorvik"},
        // Latin-1 beyond ASCII: one byte a character, not the two of UTF-8.
        {"Zorvik \u00e9t\u00e9 \u00d7 Z\u00fcrich", "STRING", "Zorvik \xe9t\xe9 \xd7 Z\xfcrich"},
        // What the desktop windows are called: the dashes go in UTF-8 segments, the rest stays Latin-1.
        {"Zorvik " + emDash + " living_seaside_daisies_v2 " + emDash + " Caf\u00e9 Panel", "COMPOUND_TEXT",
         "Zorvik " + utf8Segment + emDash + latin1Again + " living_seaside_daisies_v2 " + utf8Segment + emDash +
             latin1Again + " Caf\xe9 Panel"},
        // Ending beyond Latin-1, where the segment still closes.
        {"\u685c " + emDash + emDash, "COMPOUND_TEXT",
         utf8Segment + "\u685c" + latin1Again + " " + utf8Segment + emDash + emDash + latin1Again},
    };
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DesktopWindow window(display, 0, {0, 0, 40, 30}, c.title);
        XSync(display, False);
        const Property ewmhName = readProperty(display, window.window(), netName);
        EXPECT_EQ(ewmhName.type, "UTF8_STRING");
        EXPECT_EQ(ewmhName.bytes, c.title);
        const Property wmName = readProperty(display, window.window(), XA_WM_NAME);
        EXPECT_EQ(wmName.type, c.wmNameType);
        EXPECT_EQ(wmName.bytes, c.wmName);
        // Xlib itself reads it back as the title in a UTF-8 locale, as the tools that show it run.
        const std::string locale = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
            XTextProperty text{};
            ASSERT_TRUE(XGetWMName(display, window.window(), &text));
            char** list = nullptr;
            int count = 0;
            EXPECT_EQ(Xutf8TextPropertyToTextList(display, &text, &list, &count), Success);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(std::string(list[0]), c.title);
            XFreeStringList(list);
            XFree(text.value);
        } else {
            ADD_FAILURE() << "no C.UTF-8 locale";
        }
        std::setlocale(LC_CTYPE, locale.c_str());

        const Property pid = readProperty(display, window.window(), netPid);
        EXPECT_EQ(pid.type, "CARDINAL");
        EXPECT_EQ(pid.items, std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
        // The machine the process runs on, which the process number needs.
        EXPECT_FALSE(readProperty(display, window.window(), XA_WM_CLIENT_MACHINE).bytes.empty());
    }
}

}  // namespace
}  // namespace zorvik::desktop
