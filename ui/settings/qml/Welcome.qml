import QtQuick
import QtQuick.Templates as T
import Zorvik.Gallery 1.0

// The welcome page: the default theme playing behind "Your desktop is alive.", the "Open at
// login" switch on a glass capsule with the last login-item error under it, "Continue" (Return)
// and "Skip" (Escape). The view model (`view`) applies and finishes; this page only lays out.
Item {
    id: page
    required property QtObject environment
    required property QtObject view
    width: 920
    height: 640
    clip: true

    // Shader effects draw nothing on the software scene graph; there the headline's shadow is
    // the same text, unblurred, under it (HeadlineShadow.qml's colour and offset).
    // (Unknown until the page is in a window: nothing is built before the backend is known.)
    readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    readonly property color shadowColor: Qt.rgba(0, 0, 0, 0.45)

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    ScenePreviewView {
        id: preview
        objectName: "preview"
        anchors.fill: parent
        packageUrl: page.view.packageUrl
        poster: page.view.poster
        posterOnly: page.view.staticOnly
        reduceMotion: page.environment.reduceMotion
        Accessible.name: "Seaside Daisies, living scene"
    }

    // Darkens the lower part so the white text reads over any scene.
    Rectangle {
        objectName: "shade"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 360
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.3; color: Qt.rgba(0, 0, 0, 0.35) }
            GradientStop { position: 0.55; color: Qt.rgba(0, 0, 0, 0.62) }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.75) }
        }
    }

    Column {
        objectName: "panel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 36
        spacing: 20

        Item {
            width: parent.width
            height: headline.implicitHeight
            Text {
                objectName: "shadowText"
                visible: !page.effects
                x: 0
                y: 2
                text: headline.text
                font: headline.font
                color: page.shadowColor
            }
            Text {
                id: headline
                objectName: "headline"
                text: "Your desktop is alive."
                font: OvraStyle.largeTitle
                color: OvraStyle.text
            }
            Loader {
                anchors.fill: headline
                active: page.effects
                Component.onCompleted: setSource("HeadlineShadow.qml", { text: headline })
            }
        }

        Column {
            spacing: 8
            GlassSurface {
                objectName: "loginRow"
                environment: page.environment
                backdrop: preview
                width: loginSwitch.implicitWidth + 28
                height: 36
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.5)
                }
                OvraSwitch {
                    id: loginSwitch
                    objectName: "loginSwitch"
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Open at login"
                    checked: page.view.login
                    onToggled: page.view.login = checked
                }
            }
            Item {
                objectName: "onboarding-login-error"
                height: 18
                width: errorRow.implicitWidth
                Accessible.ignored: page.view.loginError === ""
                Row {
                    id: errorRow
                    visible: page.view.loginError !== ""
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        objectName: "warningSymbol"
                        source: "warning.svg"
                        sourceSize: Qt.size(16, 16)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "errorText"
                        text: page.view.loginError
                        font: OvraStyle.body
                        color: OvraStyle.text
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: 44
            OvraPrimaryButton {
                objectName: "continueButton"
                anchors.right: parent.right
                width: 160
                text: "Continue"
                onClicked: page.view.continueTapped()
            }
        }
    }

    T.Button {
        id: skip
        objectName: "skipButton"
        anchors.top: parent.top
        anchors.topMargin: 50
        anchors.right: parent.right
        anchors.rightMargin: 36
        height: 30
        leftPadding: 14
        rightPadding: 14
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        font: OvraStyle.body
        text: "Skip"
        contentItem: Text {
            text: skip.text
            font: skip.font
            color: OvraStyle.text
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.6)
            FocusRing {
                visible: skip.visualFocus
                shapeRadius: parent.radius
                border.color: OvraStyle.focusRing
            }
        }
        onClicked: page.view.skip()
    }

    // Once per key press: a key held down (or left held in the X server) must not skip a
    // welcome that has only just opened.
    Shortcut {
        sequences: ["Return", "Enter"]
        autoRepeat: false
        onActivated: page.view.continueTapped()
    }
    Shortcut {
        sequence: "Escape"
        autoRepeat: false
        onActivated: page.view.skip()
    }
}
