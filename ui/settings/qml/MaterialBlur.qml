import QtQuick
import Qt5Compat.GraphicalEffects

// The material's blur: the backdrop under a GlassSurface (and as far around it as the blur
// reaches, so the surface's edges blur what lies beside them, not emptiness), blurred and cut to
// the surface's shape. Loaded only where shader effects draw, so the software scene graph never
// loads the effects module.
Item {
    id: blur
    // The GlassSurface this blurs for.
    required property Item surface
    readonly property real reach: surface.blurRadius
    anchors.fill: parent
    ShaderEffectSource {
        id: behind
        x: -blur.reach
        y: -blur.reach
        width: surface.width + 2 * blur.reach
        height: surface.height + 2 * blur.reach
        visible: false
        sourceItem: surface.backdrop
        live: true
        sourceRect: surface.backdrop
                    ? surface.mapToItem(surface.backdrop, -blur.reach, -blur.reach, width, height)
                    : Qt.rect(0, 0, 0, 0)
    }
    GaussianBlur {
        id: blurred
        anchors.fill: behind
        source: behind
        radius: surface.blurRadius
        samples: 2 * surface.blurRadius + 1
        visible: false
    }
    // The surface's shape, in the blurred image's frame.
    Item {
        id: shape
        anchors.fill: behind
        visible: false
        Rectangle {
            x: blur.reach
            y: blur.reach
            width: surface.width
            height: surface.height
            radius: surface.radius
        }
    }
    OpacityMask {
        anchors.fill: behind
        source: blurred
        maskSource: shape
    }
}
