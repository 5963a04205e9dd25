#pragma once

// A test's questions to an X server about windows, whoever owns them. The application's windows
// come and go while a test watches (it opens, closes and makes windows ahead), so a window learnt
// from one question may be gone by the next, and the server answers the next with an error
// (BadWindow; BadDrawable or BadMatch for pixels) that Xlib's default handler answers by ending
// the process. Here a window gone is an answer: no attributes, no title, no place, no pixels.
//
// Each question runs inside an XQuestion, which keeps the errors of its own requests; an error of
// any other request goes on to the handler installed before ours (Xlib's default, or the
// toolkit's), as it would without us: a test's own faulty request still ends it loudly. The
// handler is installed once for the process, by the first question.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::test {

// While it lives, an error of a request this thread makes on `display` is the question's answer
// (its call returns failure), not a fault for the process's handler.
class XQuestion {
public:
    explicit XQuestion(Display* display) : display_(display), firstRequest_(NextRequest(display)), outer_(innermost_) {
        static std::once_flag installed;
        std::call_once(installed, [] { previous_ = XSetErrorHandler(&XQuestion::handle); });
        innermost_ = this;
    }
    ~XQuestion() {
        // The error of a request without a reply comes later: the server answers all of the
        // question's requests before it ends, or such an error would reach the process's handler.
        if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
        innermost_ = outer_;
    }
    XQuestion(const XQuestion&) = delete;
    XQuestion& operator=(const XQuestion&) = delete;

private:
    static int handle(Display* display, XErrorEvent* error) {
        for (XQuestion* question = innermost_; question; question = question->outer_)
            if (question->display_ == display && error->serial >= question->firstRequest_) return 0;
        return previous_ ? previous_(display, error) : 0;
    }

    static inline thread_local XQuestion* innermost_ = nullptr;
    static inline XErrorHandler previous_ = nullptr;
    Display* display_;
    unsigned long firstRequest_;
    XQuestion* outer_;
};

// The window's attributes; none once it is gone.
inline std::optional<XWindowAttributes> windowAttributes(Display* display, Window window) {
    XQuestion question(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    return attributes;
}

// The raw value of a property of any type in `format` (8: bytes, 32: items as unsigned long),
// handed to `read` with its item count; false when the window is gone or has no such property.
inline bool readWindowProperty(Display* display, Window window, const char* name, int format,
                               const std::function<void(const unsigned char* data, unsigned long count)>& read) {
    XQuestion question(display);
    Atom type = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                                          AnyPropertyType, &type, &actualFormat, &count, &after, &data) == Success &&
                       type != None && actualFormat == format;
    if (found) read(data, count);
    if (data) XFree(data);
    return found;
}

// A property of 32-bit items (windows, atoms, cardinals); none when the window is gone or lacks it.
inline std::optional<std::vector<unsigned long>> windowPropertyItems(Display* display, Window window,
                                                                     const char* name) {
    std::vector<unsigned long> items;
    if (!readWindowProperty(display, window, name, 32, [&](const unsigned char* data, unsigned long count) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }))
        return std::nullopt;
    return items;
}

// A property of bytes (a title, a class); none when the window is gone or lacks it.
inline std::optional<std::string> windowPropertyText(Display* display, Window window, const char* name) {
    std::string text;
    if (!readWindowProperty(display, window, name, 8, [&](const unsigned char* data, unsigned long count) {
            text.assign(reinterpret_cast<const char*>(data), count);
        }))
        return std::nullopt;
    return text;
}

// The title a window manager or a tool shows: _NET_WM_NAME, else WM_NAME; empty when it has
// neither or is gone.
inline std::string windowTitle(Display* display, Window window) {
    if (auto title = windowPropertyText(display, window, "_NET_WM_NAME")) return *title;
    return windowPropertyText(display, window, "WM_NAME").value_or("");
}

// WM_CLASS: its instance name and its class; empty when it has none or is gone.
inline std::pair<std::string, std::string> windowClass(Display* display, Window window) {
    const std::string both = windowPropertyText(display, window, "WM_CLASS").value_or("");
    const auto split = both.find('\0');
    if (split == std::string::npos) return {both, ""};
    const std::string rest = both.substr(split + 1);
    return {both.substr(0, split), rest.substr(0, rest.find('\0'))};
}

// Where the window's top-left corner lies on the root; none once it is gone.
inline std::optional<std::pair<int, int>> windowOrigin(Display* display, Window window) {
    XQuestion question(display);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
    return std::pair{x, y};
}

// The centre of the window on the root; none once it is gone.
inline std::optional<std::pair<int, int>> windowCentre(Display* display, Window window) {
    const auto attributes = windowAttributes(display, window);
    const auto origin = windowOrigin(display, window);
    if (!attributes || !origin) return std::nullopt;
    return std::pair{origin->first + attributes->width / 2, origin->second + attributes->height / 2};
}

// What the window shows, as 0xRRGGBB, row by row from its top-left corner; empty when it is gone
// or not viewable (the server has no pixels of an unmapped window to give).
inline std::vector<unsigned long> windowPixels(Display* display, Window window, int width, int height) {
    XQuestion question(display);
    std::vector<unsigned long> out;
    XImage* shown = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!shown) return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(XGetPixel(shown, x, y) & 0xffffff);
    XDestroyImage(shown);
    return out;
}

// The window's children, bottom first; none once it is gone.
inline std::vector<Window> windowChildren(Display* display, Window parent) {
    XQuestion question(display);
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return {};
    const std::vector<Window> found(children, children + count);
    if (children) XFree(children);
    return found;
}

// Every window beneath the root, each before its children, siblings bottom first. A window gone
// while the walk went on is missing with its children, or listed and gone when asked about.
inline std::vector<Window> windowTree(Display* display) {
    std::vector<Window> found;
    const std::function<void(Window)> walk = [&](Window parent) {
        for (const Window child : windowChildren(display, parent)) {
            found.push_back(child);
            walk(child);
        }
    };
    walk(DefaultRootWindow(display));
    return found;
}

// The windows whose whole title is `title`, in the walk's order; with `onlyViewable`, those mapped
// and viewable when asked.
inline std::vector<Window> windowsTitled(Display* display, const std::string& title, bool onlyViewable) {
    std::vector<Window> found;
    for (const Window window : windowTree(display)) {
        if (windowTitle(display, window) != title) continue;
        if (onlyViewable) {
            const auto attributes = windowAttributes(display, window);
            if (!attributes || attributes->map_state != IsViewable) continue;
        }
        found.push_back(window);
    }
    return found;
}

// The windows whose WM_CLASS instance name is `instance`, in the walk's order.
inline std::vector<Window> windowsOfInstance(Display* display, const std::string& instance) {
    std::vector<Window> found;
    for (const Window window : windowTree(display))
        if (windowClass(display, window).first == instance) found.push_back(window);
    return found;
}

// The window that has the keyboard, as the window manager announces it; 0 when none does.
inline Window activeWindow(Display* display) {
    const auto active = windowPropertyItems(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
    return active && !active->empty() ? active->front() : 0;
}

}  // namespace zorvik::test
