pragma Singleton
import QtQuick

// The gallery's fonts and colours, in one place so that every view agrees.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    readonly property font title2: Qt.font({ pixelSize: 17, weight: Font.DemiBold })
    readonly property font title3: Qt.font({ pixelSize: 15 })
    readonly property font headline: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font body: Qt.font({ pixelSize: 13 })
    readonly property font callout: Qt.font({ pixelSize: 12 })

    readonly property color accent: palette.highlight
    readonly property color primaryText: palette.text
    readonly property color secondaryText: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.6)
    readonly property color favoritePink: "#ff2d55"

    // Cards: poster corners, and how fast the pointer's arrival shows.
    readonly property real cardRadius: 10
    readonly property int hoverMillis: 120

    // Hairlines that frame a field without competing with its text.
    readonly property color quaternary: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.18)
}
