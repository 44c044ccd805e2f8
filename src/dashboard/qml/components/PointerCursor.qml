import QtQuick

// The pointer over a clickable element: a hand while it can be used, "not allowed" while it is
// disabled. Takes no clicks, so the element under it still gets them. Qt Quick asks no disabled
// item for a pointer, so for a button that can be disabled this lies beside it, not inside.
MouseArea {
    property bool active: true

    anchors.fill: parent
    acceptedButtons: Qt.NoButton
    cursorShape: active ? Qt.PointingHandCursor : Qt.ForbiddenCursor
}
