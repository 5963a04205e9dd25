#pragma once

// What the display driver needs of anything it drives: the tree it shows, the refresh rate of its
// screen (the display link is made from the first attached view's screen), a hook called after
// every render call for a view whose tree has no zones, and whether the view's window composites
// on the CPU (its zones then draw into memory surfaces, by their CPU passes where their kinds have
// one).

#include <memory>

namespace zorvik {

class V2LayerTree;

class V2DrivenView {
public:
    virtual ~V2DrivenView() = default;
    virtual const std::shared_ptr<V2LayerTree>& tree() const = 0;
    virtual double screenRefreshRate() const = 0;
    virtual void presentedFrame() = 0;
    virtual bool compositesOnCpu() const { return false; }
};

}  // namespace zorvik
