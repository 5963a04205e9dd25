import QtQuick

// A translucent surface behind a control or panel, a capsule unless `radius` says otherwise.
// Its material form: what lies behind it (`backdrop`, when given) blurred, under a dark tint with
// a faint inner border; under Reduce Transparency an opaque grey with a stronger border. Items
// declared inside it lie over all of them.
// The blur is a shader effect, which the software scene graph (chosen on CPU-only machines)
// cannot draw; there the material is the tint alone, which costs nothing per frame over a live
// backdrop.
Item {
    id: surface
    required property QtObject environment
    // The item the surface lies over (its sibling or an ancestor's); none: tint only.
    property Item backdrop: null
    property real radius: height / 2
    default property alias content: contentArea.data

    // The material's constants, in one place.
    readonly property real tintOpacity: 0.25
    readonly property real blurRadius: 24
    readonly property real materialBorderOpacity: 0.12
    readonly property real opaqueGrey: 0.12
    readonly property real opaqueBorderOpacity: 0.22

    readonly property bool opaque: environment.reduceTransparency
    // Unknown until the item is in a window: nothing is built before the backend is known.
    readonly property bool blurs: !opaque && backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Software
                                  && GraphicsInfo.api !== GraphicsInfo.Unknown

    Loader {
        objectName: "blur"
        anchors.fill: parent
        active: surface.blurs
        Component.onCompleted: setSource("MaterialBlur.qml", { surface: surface })
    }

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: surface.radius
        color: surface.opaque ? Qt.rgba(surface.opaqueGrey, surface.opaqueGrey, surface.opaqueGrey, 1)
                              : Qt.rgba(0, 0, 0, surface.tintOpacity)
    }
    // Over the fill, not in its place: a Rectangle's own border replaces the fill beneath it.
    // It lies inside the edge.
    Rectangle {
        objectName: "border"
        anchors.fill: parent
        radius: surface.radius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, surface.opaque ? surface.opaqueBorderOpacity : surface.materialBorderOpacity)
    }
    Item {
        id: contentArea
        anchors.fill: parent
    }
}
