import QtQuick
import QtQuick.Controls.Fusion

// The title over one of the inspector's groups.
Label {
    font: Style.headline
}
