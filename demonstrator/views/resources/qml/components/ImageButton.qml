import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Controls.Styles 1.4
import QtGraphicalEffects 1.0

// An image that acts as a button: dimmed while checked or pressed.
Item {
    id: button
    objectName: "ImageButton"

    property url source
    property bool checked: false
    property bool clickFeedback: true
    readonly property bool pressed: touchArea.pressed
    signal buttonPressed()
    signal buttonReleased()

    Image {
        anchors.fill: parent
        source: button.source
        mipmap: true
        opacity: button.checked || (button.clickFeedback && button.pressed) ? 0.3 : 1.0
    }

    MouseArea {
        id: touchArea
        anchors.fill: parent
        onPressed: button.buttonPressed()
        onReleased: button.buttonReleased()
    }
}
