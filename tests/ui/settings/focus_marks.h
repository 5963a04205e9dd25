#pragma once

// A walk with the Tab key through a window on the test desktop, pressed through XTest as a user
// presses it, that looks at every control it reaches: the window drawn with the focus on the
// control and drawn again with the focus on none must differ around the control, at least half
// way round it. The shots with the focus go to $ZORVIK_TEST_GRABS/<name>-tab-<n>.png when that
// folder is set, for a person to look at.

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ui/settings/quick_desktop.h"

namespace zorvik::test {

// Pixels of `box` (clipped to both shots) whose colour differs between the shots by at least
// `step` in some channel.
inline int changedPixels(const QImage& a, const QImage& b, QRect box, int step = 40) {
    box = box.intersected(a.rect()).intersected(b.rect());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) >= step)
                ++count;
        }
    return count;
}

inline std::string describeItem(const QQuickItem* item) {
    const std::string name = item->objectName().toStdString();
    return std::string(item->metaObject()->className()) + (name.empty() ? "" : " \"" + name + "\"");
}

struct FocusWalk {
    std::vector<std::string> reached;   // each control Tab reached, in order
    std::vector<std::string> unmarked;  // those whose focus shows no mark, and by how much
};

// Presses Tab in `window` (which has the keyboard) until the focus comes round to a control it
// reached before. A Tab that reaches nothing, or stays in the control it is in, fails the test.
inline FocusWalk walkWithTab(QQuickWindow* window, const std::string& name) {
    const QuickDesktop& desktop = QuickDesktop::shared();
    const char* grabs = std::getenv("ZORVIK_TEST_GRABS");
    FocusWalk walk;
    std::vector<QQuickItem*> reached;
    for (int step = 0; step < 80; ++step) {
        EXPECT_TRUE(xdotool("key Tab"));
        desktop.settle(0.1);
        QQuickItem* focused = window->activeFocusItem();
        if (!focused || focused == window->contentItem()) {
            ADD_FAILURE() << "Tab reaches no control";
            break;
        }
        if (!reached.empty() && focused == reached.back()) {
            ADD_FAILURE() << "Tab stays in " << describeItem(focused);
            break;
        }
        if (std::find(reached.begin(), reached.end(), focused) != reached.end()) break;  // round the window
        reached.push_back(focused);
        walk.reached.push_back(describeItem(focused));
        const QImage marked = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        // The same window with the focus on no control, then back where Tab put it.
        focused->setFocus(false);
        EXPECT_FALSE(focused->hasActiveFocus()) << describeItem(focused);
        desktop.settle(0.1);
        const QImage plain = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        focused->forceActiveFocus(Qt::TabFocusReason);
        desktop.settle(0.1);
        const QRect box = QRectF(focused->mapToScene(QPointF(0, 0)), focused->size()).toAlignedRect();
        const int changed = changedPixels(marked, plain, box.adjusted(-5, -5, 5, 5));
        const int needed = std::max(8, (std::min(box.width(), 400) + std::min(box.height(), 400)) / 2);
        if (changed < needed)
            walk.unmarked.push_back(describeItem(focused) + ": " + std::to_string(changed) + " of " +
                                    std::to_string(needed) + " pixels changed around " + std::to_string(box.width()) +
                                    "x" + std::to_string(box.height()) + "+" + std::to_string(box.x()) + "+" +
                                    std::to_string(box.y()));
        if (grabs)
            marked.save(QString::fromStdString(
                (std::filesystem::path(grabs) / (name + "-tab-" + std::to_string(step) + ".png")).string()));
    }
    return walk;
}

// The walk's verdict as a test expectation: Tab reached `least` controls or more, and every one
// showed its focus.
inline void expectEveryFocusMarked(QQuickWindow* window, const std::string& name, std::size_t least = 2) {
    const FocusWalk walk = walkWithTab(window, name);
    EXPECT_GE(walk.reached.size(), least);
    std::string list;
    for (const auto& line : walk.unmarked) list += "\n  " + line;
    EXPECT_TRUE(walk.unmarked.empty()) << walk.unmarked.size() << " of " << walk.reached.size()
                                       << " controls show no focus:" << list;
}

}  // namespace zorvik::test
