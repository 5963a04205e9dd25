// Displays as the application sees them: EDID identities and keys, and the active XRandR
// monitors of a private Xvfb with a monitor holding its output (with a test EDID) and one without.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/desktop/edid.h"
#include "platform/desktop/x11/screens.h"
#include "tests/helpers/x_monitors.h"
#include "tests/helpers/x_server.h"

namespace zorvik::desktop {
namespace {

using test::firstOutput;
using test::setMonitor;
using test::setOutputEdid;
using test::TestEdid;

// Starts from the EDID that TestEdid builds by default and checks which of its fields the display
// key depends on: serial, serial text and product change it, the product name does not.
TEST(Edid, KeysFollowThePanelNotTheOutput) {
    const TestEdid base;
    const auto identity = parseEdid(base.bytes());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->vendor, "ZVK");
    EXPECT_EQ(identity->product, 0x1234);
    EXPECT_EQ(identity->serial, 424242u);
    EXPECT_EQ(identity->serialText, "SN-0001");
    EXPECT_EQ(identity->productName, "Zorvik Panel");
    const std::string key = displayKeyOf(*identity);
    // The key must have the upper-case text form of a name-based UUID: version digit 5 in the
    // third group and a variant digit from 8 to B at the start of the fourth.
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << key;

    struct Case {
        const char* name;
        TestEdid edid;
        bool sameKey;
    };
    // Each variant is a copy of base with one field changed, so a different key can only come from
    // that field.
    TestEdid otherSerial = base;
    otherSerial.serial = 424243;
    TestEdid otherSerialText = base;
    otherSerialText.serialText = "SN-0002";
    TestEdid otherProduct = base;
    otherProduct.product = 0x1235;
    TestEdid renamed = base;  // the name is not part of the panel's identity
    renamed.productName = "Other Name";
    const Case cases[] = {{"same panel again", base, true},
                          {"other serial", otherSerial, false},
                          {"other serial text", otherSerialText, false},
                          {"other product", otherProduct, false},
                          {"other product name", renamed, true}};
    for (const auto& c : cases) {
        const auto other = parseEdid(c.edid.bytes());
        ASSERT_TRUE(other) << c.name;
        EXPECT_EQ(displayKeyOf(*other) == key, c.sameKey) << c.name;
    }

    // Parsing must fail outright, not return a partial identity, both for a damaged header and for
    // bytes one short of a 128-byte EDID block.
    TestEdid bad = base;
    bad.badHeader = true;
    EXPECT_FALSE(parseEdid(bad.bytes())) << "bad header";
    auto shortBlock = base.bytes();
    shortBlock.resize(127);
    EXPECT_FALSE(parseEdid(shortBlock)) << "short block";
}

TEST(Screens, ActiveMonitorsWithKeysFramesNamesAndScale) {
    test::PrivateXServer server("1280x720x24", true);
    if (!server.display()) GTEST_SKIP() << "no X server could be started";
    Display* display = server.display();
    const TestEdid edid;
    // The EDID goes on the first output, and only LEFT is given that output; RIGHT gets None, so
    // it has no EDID to read.
    ASSERT_TRUE(setOutputEdid(display, edid.bytes()));
    setMonitor(display, "LEFT", 0, 640, 720, firstOutput(display));
    setMonitor(display, "RIGHT", 640, 640, 720, None);

    auto screens = activeScreens(display);
    ASSERT_EQ(screens.size(), 2u);
    // activeScreens is not relied on for any order, so each monitor is picked out by its name.
    const Screen* left = screens[0].monitorName == "LEFT" ? &screens[0] : &screens[1];
    const Screen* right = screens[0].monitorName == "LEFT" ? &screens[1] : &screens[0];
    EXPECT_EQ(left->displayKey, displayKeyOf(*parseEdid(edid.bytes())));
    EXPECT_EQ(left->localizedName, "Zorvik Panel");
    EXPECT_EQ(left->pixelFrame, (Rect{0, 0, 640, 720}));
    EXPECT_EQ(left->frame, (Rect{0, 0, 640, 720}));
    EXPECT_DOUBLE_EQ(left->backingScaleFactor, 1);
    EXPECT_DOUBLE_EQ(left->refreshRate, 60) << "Xvfb's mode has no clock";
    EXPECT_EQ(right->displayKey, "RIGHT") << "no output, no EDID: the monitor's name";
    EXPECT_EQ(right->localizedName, "RIGHT");
    EXPECT_EQ(right->pixelFrame, (Rect{640, 0, 640, 720}));

    // A broken EDID falls back to the name.
    TestEdid bad;
    bad.badHeader = true;
    // The same output now carries an EDID with a broken header; only LEFT reads it, so only LEFT
    // is checked for the fallback to its monitor name.
    ASSERT_TRUE(setOutputEdid(display, bad.bytes()));
    screens = activeScreens(display);
    for (const auto& screen : screens) {
        if (screen.monitorName != "LEFT") continue;
        EXPECT_EQ(screen.displayKey, "LEFT");
        EXPECT_EQ(screen.localizedName, "LEFT");
    }

    // Xft.dpi 192: twice as many pixels per point.
    const std::string resources = "Xft.dpi:\t192\n";
    // The resources are written to the root window's RESOURCE_MANAGER property, which `display`
    // read when it opened, so a new connection is needed to see them.
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(display, False);
    // The resource string is read when a connection opens.
    Display* fresh = XOpenDisplay(server.name().c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_DOUBLE_EQ(backingScaleOf(fresh), 2);
    screens = activeScreens(fresh);
    for (const auto& screen : screens) {
        if (screen.monitorName != "RIGHT") continue;
        // At scale 2, RIGHT's 640x720 pixels at x 640 become a frame of 320x360 points at x 320.
        EXPECT_EQ(screen.frame, (Rect{320, 0, 320, 360}));
    }
    XCloseDisplay(fresh);

    // A resolution no display has is taken within reason: eight pixels a point at the most.
    const struct {
        const char* dpi;
        double scale;
    } nonsense[] = {{"1e12", 8}, {"2000000000", 8}, {"1", 0.25}, {"-96", 1}, {"nan", 1}};
    for (const auto& c : nonsense) {
        const std::string said = std::string("Xft.dpi:\t") + c.dpi + "\n";
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(said.data()), int(said.size()));
        XSync(display, False);
        // A new connection for each case, since each one rewrites the resources that are read at
        // open.
        Display* reading = XOpenDisplay(server.name().c_str());
        ASSERT_NE(reading, nullptr);
        EXPECT_DOUBLE_EQ(backingScaleOf(reading), c.scale) << c.dpi;
        XCloseDisplay(reading);
    }
}

}  // namespace
}  // namespace zorvik::desktop
