import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The "loading" stage: shown while the stored session is restored. It has no controls.
ColumnLayout {
    objectName: "loadingScreen"
    spacing: 0

    PanelHeading {
        Layout.fillWidth: true
        Layout.topMargin: 32
        Layout.bottomMargin: 32
        title: "Restoring session..."
        description: "Reconnecting to OBS and your command channel."
        alignment: Text.AlignHCenter
        gap: 12
    }
}
