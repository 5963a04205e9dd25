import QtQuick

// The mark of the control the keyboard is on: a ring around the control's shape, shown while the
// control has the keyboard's focus (its `visualFocus`: reached by Tab or a shortcut, not a
// click), in the accent colour, as the desktop draws its own. It goes inside the control's
// background and follows the background's size; `shapeRadius` is the corner radius of the shape
// it rings. By default it stands 2 pixels off the shape; controls packed edge to edge (the list's
// rows) draw it just inside with `gap: -2`.
Rectangle {
    property real shapeRadius: 0
    property real gap: 2

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: shapeRadius > 0 ? Math.max(0, shapeRadius + gap + border.width) : 0
    color: "transparent"
    border.width: 2
    border.color: Style.accent
}
