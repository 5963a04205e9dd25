#pragma once

// A menu as plain data: what the controller builds and the toolkit shows. The status menu is
// rebuilt whole after every change, so items carry their final titles, enabled states and check
// marks; the toolkit adapter copies them and never enables anything by itself.

#include <functional>
#include <string>
#include <vector>

namespace zorvik {

struct MenuItem {
    std::string title;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::string keyEquivalent;          // "q", ",", "g"; empty for none
    std::function<void()> action;       // none: an item that does nothing (a label)
    std::vector<MenuItem> submenu;

    static MenuItem separatorItem() {
        MenuItem item;
        item.separator = true;
        item.enabled = false;
        return item;
    }
};

using MenuModel = std::vector<MenuItem>;

}  // namespace zorvik
