import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The "obs" stage: the OBS password form, with the OBS setup steps on request.
ColumnLayout {
    id: screen

    required property DashboardController controller

    objectName: "obsScreen"
    spacing: 0

    PanelHeading {
        Layout.fillWidth: true
        Layout.bottomMargin: 18
        title: "Connect OBS Studio"
        description: "Let Ondrake Zude switch scenes and recover your stream from this computer."
    }

    GuideToggle {
        objectName: "guideToggle"
        Layout.fillWidth: true
        Layout.bottomMargin: 14
        text: screen.controller.showObsGuide ? "Hide setup steps" : "Show setup steps"
        onClicked: screen.controller.showObsGuide = !screen.controller.showObsGuide
    }

    ObsGuide {
        objectName: "obsGuide"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.controller.showObsGuide
    }

    FieldGroup {
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        label: "OBS password"

        InputField {
            id: passwordField
            objectName: "obsPasswordField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: "Leave blank if none"
            Accessible.name: "OBS password"
            text: screen.controller.session.obsPassword
            onTextEdited: screen.controller.session.obsPassword = text
            onAccepted: screen.controller.submitObsConnect()
        }
    }

    PillButton {
        objectName: "connectObsButton"
        Layout.fillWidth: true
        variant: "primary"
        text: "Connect OBS"
        onClicked: screen.controller.submitObsConnect()
    }
}
