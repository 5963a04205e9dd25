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
    readonly property color secondaryText: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.6)
    // Hairlines that frame a field without competing with its text.
    readonly property color quaternary: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.18)
}
