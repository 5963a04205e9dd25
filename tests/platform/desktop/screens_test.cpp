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
#include "platform/desktop/screens.h"
#include "tests/support/x_server.h"

namespace zorvik::desktop {
namespace {

struct TestEdid {
    std::string vendor = "ZVK";
    std::uint16_t product = 0x1234;
    std::uint32_t serial = 424242;
    std::string serialText = "SN-0001";
    std::string productName = "Zorvik Panel";
    bool badHeader = false;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b(128, 0);
        const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::copy(header, header + 8, b.begin());
        if (badHeader) b[1] = 0x00;
        const unsigned code = unsigned(vendor[0] - 'A' + 1) << 10 | unsigned(vendor[1] - 'A' + 1) << 5 |
                              unsigned(vendor[2] - 'A' + 1);
        b[8] = std::uint8_t(code >> 8), b[9] = std::uint8_t(code);
        b[10] = std::uint8_t(product), b[11] = std::uint8_t(product >> 8);
        for (int i = 0; i < 4; ++i) b[12 + i] = std::uint8_t(serial >> (8 * i));
        auto descriptor = [&](int slot, std::uint8_t tag, const std::string& text) {
            std::uint8_t* d = &b[54 + 18 * slot];
            d[3] = tag;
            std::size_t i = 0;
            for (; i < text.size() && i < 13; ++i) d[5 + i] = std::uint8_t(text[i]);
            if (i < 13) d[5 + i++] = '\n';
            for (; i < 13; ++i) d[5 + i] = ' ';
        };
        // The first descriptor slot is a detailed timing in real panels: non-zero first bytes.
        b[54] = 0x01;
        if (!serialText.empty()) descriptor(1, 0xFF, serialText);
        if (!productName.empty()) descriptor(2, 0xFC, productName);
        return b;
    }
};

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
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << key;

    struct Case {
        const char* name;
        TestEdid edid;
        bool sameKey;
    };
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

    TestEdid bad = base;
    bad.badHeader = true;
    EXPECT_FALSE(parseEdid(bad.bytes())) << "bad header";
    auto shortBlock = base.bytes();
    shortBlock.resize(127);
    EXPECT_FALSE(parseEdid(shortBlock)) << "short block";
}

// Sets the EDID property of the Xvfb's one output.
void setOutputEdid(Display* display, const std::vector<std::uint8_t>& edid) {
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GT(resources->noutput, 0);
    const Atom atom = XInternAtom(display, "EDID", False);
    XRRChangeOutputProperty(display, resources->outputs[0], atom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                            static_cast<int>(edid.size()));
    XRRFreeScreenResources(resources);
    XSync(display, False);
}

RROutput firstOutput(Display* display) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    const RROutput output = resources && resources->noutput ? resources->outputs[0] : None;
    if (resources) XRRFreeScreenResources(resources);
    return output;
}

void setMonitor(Display* display, const char* name, int x, int width, int height, RROutput output) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, output ? 1 : 0);
    monitor->name = XInternAtom(display, name, False);
    monitor->x = x;
    monitor->y = 0;
    monitor->width = width;
    monitor->height = height;
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    if (output) monitor->outputs[0] = output;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
    XSync(display, False);
}

TEST(Screens, ActiveMonitorsWithKeysFramesNamesAndScale) {
    test::PrivateXServer server("1280x720x24", true);
    if (!server.display()) GTEST_SKIP() << "no X server could be started";
    Display* display = server.display();
    const TestEdid edid;
    setOutputEdid(display, edid.bytes());
    setMonitor(display, "LEFT", 0, 640, 720, firstOutput(display));
    setMonitor(display, "RIGHT", 640, 640, 720, None);

    auto screens = activeScreens(display);
    ASSERT_EQ(screens.size(), 2u);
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
    setOutputEdid(display, bad.bytes());
    screens = activeScreens(display);
    for (const auto& screen : screens) {
        if (screen.monitorName != "LEFT") continue;
        EXPECT_EQ(screen.displayKey, "LEFT");
        EXPECT_EQ(screen.localizedName, "LEFT");
    }

    // Xft.dpi 192: twice as many pixels per point.
    const std::string resources = "Xft.dpi:\t192\n";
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
        EXPECT_EQ(screen.frame, (Rect{320, 0, 320, 360}));
    }
    XCloseDisplay(fresh);
}

}  // namespace
}  // namespace zorvik::desktop
