#pragma once

// What the support services read of the playback controller: its views' themes and occlusion,
// its state and pause flags, the motion setting and the screens. The application implements it
// over its controller; tests script it. Main thread only.

#include <string>
#include <vector>

namespace zorvik {

class SupportController {
public:
    struct View {
        std::string themeID;
        bool occluded = false;
    };

    virtual ~SupportController() = default;
    virtual std::vector<View> views() const = 0;
    // "playing", "pausedByUser", "loading", …
    virtual std::string state() const = 0;
    virtual bool userPaused() const = 0;
    virtual bool asleep() const = 0;
    virtual bool displayAsleep() const = 0;
    virtual bool isSystemPaused() const = 0;
    // The motion setting's name: "subtle", "normal" or "lively".
    virtual std::string motion() const = 0;
    // Pixels (width × height × scale²) of every connected screen, one entry per screen.
    virtual std::vector<double> screenPixelCounts() const = 0;
};

}  // namespace zorvik
