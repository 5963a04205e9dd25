import QtQuick
import Qt5Compat.GraphicalEffects

// A text's soft shadow: black 0.45, radius 14, 2 below. Loaded only where shader effects draw,
// so the software scene graph never loads the effects module.
DropShadow {
    required property Item text
    anchors.fill: parent  // the Loader, laid over the text
    source: text
    radius: 14
    samples: 29
    color: Qt.rgba(0, 0, 0, 0.45)
    horizontalOffset: 0
    verticalOffset: 2
}
