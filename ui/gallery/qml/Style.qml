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
    // The window bars' background: the window colour a shade darker.
    readonly property color barFill: Qt.darker(palette.window, 1.04)
    readonly property font bodySemibold: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font calloutMedium: Qt.font({ pixelSize: 12, weight: Font.Medium })

    // The named colours the views speak of ("green", "orange", "red", "accent", "secondary").
    readonly property color green: "#34a853"
    readonly property color orange: "#f29900"
    readonly property color red: "#e04a3f"
    function named(name) {
        switch (name) {
        case "green": return green
        case "orange": return orange
        case "red": return red
        case "accent": return accent
        }
        return secondaryText
    }
    // Hairlines that frame a field without competing with its text.
    readonly property color quaternary: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.18)
    // The faint fill of small capsules, bar tracks and the search field.
    readonly property color quaternaryFill: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.08)
    readonly property color favoritePink: "#ff2d55"

    // Cards: poster corners, and how fast the pointer's arrival shows.
    readonly property real cardRadius: 10
    readonly property int hoverMillis: 120
}
