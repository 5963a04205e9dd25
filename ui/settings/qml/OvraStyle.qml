pragma Singleton
import QtQuick

// The dark windows' fonts and colours, in one place. Sizes are logical pixels.
QtObject {
    readonly property font largeTitle: Qt.font({ pixelSize: 34, weight: Font.DemiBold, letterSpacing: -0.5 })
    readonly property font body: Qt.font({ pixelSize: 13 })
    readonly property font button: Qt.font({ pixelSize: 15, weight: Font.DemiBold })

    readonly property color text: "white"
    readonly property color warning: "#FF9F0A"
    // The switch's track when on.
    readonly property color switchOn: "#30D158"
    readonly property color switchOff: Qt.rgba(1, 1, 1, 0.22)
    // The ring of the control the keyboard is on: bright enough over any scene.
    readonly property color focusRing: "#4C9BFF"
}
