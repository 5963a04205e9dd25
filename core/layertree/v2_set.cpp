#include "core/layertree/v2_set.h"

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"

namespace zorvik {

namespace {

enum class Extra { none, path, contents };

// The one rule every setter follows. `equal` is evaluated only when a guard or the counters
// need it, so with both off a write costs no read at all.
template <class Equal, class Write>
void guardedWrite(V2LayerClass layerClass, Extra extra, Equal equal, Write write) {
    const bool guards = V2Diagnostics::guards();
    const bool counting = V2Diagnostics::counting();
    if (!guards && !counting) {
        write();
        return;
    }
    const bool same = equal();
    if (counting) {
        V2WriteCounters::recordCall(layerClass, !same);
        if (!same && extra == Extra::path) V2WriteCounters::recordPathChange();
        if (!same && extra == Extra::contents) V2WriteCounters::recordContentsChange();
    }
    if (same && guards) return;
    write();
}

}  // namespace

void V2Set::setOpacity(Layer& layer, float opacity, V2LayerClass layerClass) {
    const double value = opacity;
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.opacity() == value; }, [&] { layer.setOpacity(value); });
}

void V2Set::setPosition(Layer& layer, Point position, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.position() == position; }, [&] { layer.setPosition(position); });
}

void V2Set::setBounds(Layer& layer, const Rect& bounds, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.bounds() == bounds; }, [&] { layer.setBounds(bounds); });
}

void V2Set::setTransform(Layer& layer, const Transform3D& transform, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.transform() == transform; },
        [&] { layer.setTransform(transform); });
}

void V2Set::setHidden(Layer& layer, bool hidden, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.isHidden() == hidden; }, [&] { layer.setHidden(hidden); });
}

void V2Set::setContents(Layer& layer, const LayerContents& contents, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::contents, [&] { return layer.contents() == contents; },
        [&] { layer.setContents(contents); });
}

void V2Set::setContentsValue(Layer& layer, const std::optional<LayerContents>& contents, V2LayerClass layerClass) {
    setContents(layer, contents.value_or(LayerContents()), layerClass);
}

void V2Set::setPath(ShapeLayer& layer, const ShapePathRef& path, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::path,
        [&] {
            const ShapePathRef& current = layer.path();
            if (!current) return false;
            if (current == path) return true;
            return path && *current == *path;
        },
        [&] { layer.setPath(path); });
}

void V2Set::setLineWidth(ShapeLayer& layer, double lineWidth, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.lineWidth() == lineWidth; },
        [&] { layer.setLineWidth(lineWidth); });
}

void V2Set::setGradientPoints(GradientLayer& layer, Point start, Point end, V2LayerClass layerClass) {
    guardedWrite(
        layerClass, Extra::none, [&] { return layer.startPoint() == start && layer.endPoint() == end; },
        [&] {
            layer.setStartPoint(start);
            layer.setEndPoint(end);
        });
}

}  // namespace zorvik
