import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The header: the logo beside the title and the version label.
RowLayout {
    id: header

    required property string appVersion

    objectName: "header"
    spacing: 10

    Image {
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        Layout.alignment: Qt.AlignVCenter
        source: "logo.png"
        sourceSize.width: 64
        sourceSize.height: 64
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        Accessible.role: Accessible.Graphic
        Accessible.name: "Ondrake"
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignVCenter
        spacing: 2

        UiText {
            objectName: "appTitle"
            text: "Ondrake Zude"
            size: 1.08
            font.weight: Theme.weight650
        }

        UiText {
            objectName: "versionLabel"
            visible: header.appVersion.length > 0
            text: "v" + header.appVersion
            size: 0.72
            font.weight: Font.DemiBold
            color: Theme.textMuted
        }
    }
}
