import QtQuick
import QtQuick.Controls.Basic

// A vertically scrolling area for the desktop: the wheel, the touchpad and the scrollbar scroll
// it; a mouse drag does not, so pressing a button or selecting text never moves the page. At
// either end it hands the wheel on to the area around it.
Flickable {
    id: area

    property real scrollbarInset: 0
    readonly property bool scrollable: contentHeight > height + 0.5
    readonly property real maxContentY: Math.max(0, contentHeight - height)

    function scrollToEnd() {
        // Computed here: a handler of contentHeightChanged may run before maxContentY follows.
        contentY = Math.max(0, contentHeight - height);
    }

    // Scrolls so that `item` (inside this area) is fully visible.
    function reveal(item: Item) {
        const top = item.mapToItem(contentItem, 0, 0).y;
        const bottom = top + item.height;
        if (top < contentY)
            contentY = Math.max(0, top - 8);
        else if (bottom > contentY + height)
            contentY = Math.min(maxContentY, bottom - height + 8);
    }

    interactive: false
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width

    ScrollBar.vertical: ThinScrollBar {
        inset: area.scrollbarInset
    }

    MouseArea {
        width: area.contentWidth
        height: Math.max(area.contentHeight, area.height)
        acceptedButtons: Qt.NoButton
        onWheel: wheel => {
            const step = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 60;
            const target = Math.min(area.maxContentY, Math.max(0, area.contentY - step));
            if (target === area.contentY) {
                wheel.accepted = false;
                return;
            }
            area.contentY = target;
        }
    }
}
