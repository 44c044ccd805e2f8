import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The "pairing" stage: sign in through the browser, or enter a setup code.
ColumnLayout {
    id: screen

    required property DashboardController controller

    readonly property bool signingIn: controller.signIn.signingIn
    // An empty code was submitted: the field says what it needs, as a required field would,
    // until the code is typed.
    property bool codeMissing: false

    function submitSetupCode() {
        // Like a required form field: an empty code is not sent.
        if (controller.session.setupCode.length === 0) {
            codeMissing = true;
            codeField.forceActiveFocus();
            return;
        }
        controller.submitSetupCode();
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    objectName: "pairingScreen"
    spacing: 0

    PanelHeading {
        Layout.fillWidth: true
        Layout.bottomMargin: 18
        title: "Connect your account"
        description: "Sign in with your Ondrake account to let this computer respond to your stream controls. Your browser opens for approval."
    }

    NoticeBox {
        objectName: "noticeBox"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.controller.session.noticeText.length > 0
        text: screen.controller.session.noticeText
    }

    NoticeBox {
        objectName: "signInNotice"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.signingIn
        textFormat: Text.StyledText
        text: "Waiting for approval in your browser"
              + (screen.controller.signIn.userCode.length > 0
                 ? " — confirm the code <b>" + screen.escaped(screen.controller.signIn.userCode)
                   + "</b> matches."
                 : ".")
    }

    PillButton {
        objectName: "cancelSignInButton"
        Layout.fillWidth: true
        visible: screen.signingIn
        variant: "secondary"
        text: "Cancel"
        onClicked: screen.controller.cancelSignIn()
    }

    PillButton {
        objectName: "signInButton"
        Layout.fillWidth: true
        visible: !screen.signingIn
        variant: "primary"
        text: "Sign in with Ondrake"
        onClicked: screen.controller.startDeviceSignIn()
    }

    LinkButton {
        objectName: "setupCodeToggle"
        Layout.fillWidth: true
        visible: !screen.signingIn
        text: screen.controller.showSetupCodeForm ? "Hide setup code option"
                                                  : "Use a setup code instead"
        onClicked: screen.controller.showSetupCodeForm = !screen.controller.showSetupCodeForm
    }

    ColumnLayout {
        objectName: "setupCodeForm"
        Layout.fillWidth: true
        Layout.topMargin: 12
        visible: !screen.signingIn && screen.controller.showSetupCodeForm
        spacing: 0

        FieldGroup {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            label: "Setup code"

            InputField {
                id: codeField
                objectName: "setupCodeField"
                Layout.fillWidth: true
                maximumLength: 6
                placeholderText: "e.g. 192847"
                Accessible.name: "Setup code"
                text: screen.controller.session.setupCode
                onTextEdited: screen.controller.session.setupCode = text
                onAccepted: screen.submitSetupCode()
            }

            UiText {
                objectName: "setupCodeHint"
                Layout.fillWidth: true
                visible: screen.codeMissing && screen.controller.session.setupCode.length === 0
                size: 0.78
                color: Theme.error
                wrapMode: Text.Wrap
                text: "Enter the setup code from your Zude dashboard."
            }
        }

        PillButton {
            objectName: "finishSetupButton"
            Layout.fillWidth: true
            variant: "secondary"
            text: "Finish setup"
            onClicked: screen.submitSetupCode()
        }
    }
}
