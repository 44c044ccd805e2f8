import QtQuick
import Ondrake.Dashboard

// The relay card of the "connected" screen. It holds its place for now and shows nothing.
Item {
    required property DashboardController controller

    objectName: "relayCard"
    implicitHeight: 0
}
