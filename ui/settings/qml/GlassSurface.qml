import QtQuick

// A translucent surface behind a control or panel, a capsule unless `radius` says otherwise.
// Its material form: a dark tint with a faint inner border; under Reduce Transparency an opaque
// grey with a stronger border. Items go inside it as children.
Rectangle {
    id: surface
    required property QtObject environment
    // The material's constants, in one place.
    readonly property real tintOpacity: 0.25
    readonly property real blurRadius: 24
    readonly property real materialBorderOpacity: 0.12
    readonly property real opaqueGrey: 0.12
    readonly property real opaqueBorderOpacity: 0.22

    readonly property bool opaque: environment.reduceTransparency

    radius: height / 2
    color: opaque ? Qt.rgba(opaqueGrey, opaqueGrey, opaqueGrey, 1) : Qt.rgba(0, 0, 0, tintOpacity)
    // A Rectangle's border lies inside its edge.
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, opaque ? opaqueBorderOpacity : materialBorderOpacity)
}
