#pragma once

// Test displays on a private Xvfb: EDID blocks with a chosen identity, written onto the server's
// one output, and XRandR monitors set and deleted by name. Xvfb reports no event for a monitor
// edit alone, but it does for an output property change, so tests that need the application to
// notice a monitor edit follow it with an EDID write.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::test {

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

inline RROutput firstOutput(Display* display) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    const RROutput output = resources && resources->noutput ? resources->outputs[0] : None;
    if (resources) XRRFreeScreenResources(resources);
    return output;
}

// Sets the EDID property of the Xvfb's one output; false when the server has no output.
inline bool setOutputEdid(Display* display, const std::vector<std::uint8_t>& edid) {
    const RROutput output = firstOutput(display);
    if (output == None) return false;
    const Atom atom = XInternAtom(display, "EDID", False);
    XRRChangeOutputProperty(display, output, atom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                            static_cast<int>(edid.size()));
    XSync(display, False);
    return true;
}

// Adds or replaces the monitor `name`, holding `output` unless it is None.
inline void setMonitor(Display* display, const char* name, int x, int width, int height, RROutput output) {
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

inline void deleteMonitor(Display* display, const char* name) {
    XRRDeleteMonitor(display, DefaultRootWindow(display), XInternAtom(display, name, False));
    XSync(display, False);
}

}  // namespace zorvik::test
