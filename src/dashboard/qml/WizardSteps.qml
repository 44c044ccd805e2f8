import QtQuick
import Ondrake.Dashboard

// The three wizard dots: connect OBS, link the account, run.
Row {
    id: steps

    required property int stage

    objectName: "wizardSteps"
    spacing: 8

    WizardDot {
        objectName: "wizardDot1"
        active: steps.stage !== LinkSession.Loading
    }

    WizardDot {
        objectName: "wizardDot2"
        active: steps.stage === LinkSession.Pairing || steps.stage === LinkSession.Connected
    }

    WizardDot {
        objectName: "wizardDot3"
        active: steps.stage === LinkSession.Connected
    }
}
