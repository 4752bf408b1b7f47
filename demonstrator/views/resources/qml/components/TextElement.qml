import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// The editor of a String parameter: a framed one-line input, at most 500 characters, written at
// every change.
Rectangle {
    id: element
    objectName: "TextElement"

    property Item host: parent
    readonly property int index: host ? host.parameterIndex : 0
    readonly property int editableCode: dataContainer.parameterEditable[index]
    readonly property bool dark: mainWindow.isDarkThemeActive()

    visible: host !== null && host.shown
    width: host ? host.inputWidth + host.inputFieldWidth * 0.5 : 285
    height: host ? host.inputHeight - 9 : 26
    border.color: dark ? "#4f5250" : "#f1f1f1"
    border.width: 1
    radius: 3
    color: dark ? "#565756" : "#dbdbdb"
    clip: true

    TextInput {
        id: input
        objectName: "input"
        width: element.width
        height: element.host ? element.host.inputHeight : 35
        anchors.verticalCenter: parent.verticalCenter
        padding: 5
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        readOnly: element.editableCode === 0
        enabled: element.editableCode === 1
        color: element.host ? element.host.textColor : "black"
        selectionColor: "#9a9e3c"
        selectByMouse: true
        font.bold: false
        // A text over the limit is put back by the limiter at once; it never reaches the model.
        onTextChanged: {
            if (limiter.maxLength < 0 || text.length <= limiter.maxLength)
                dataContainer.parameterValue[element.index] = text
        }
    }

    TextLengthLimiter {
        id: limiter
        target: input
        maxLength: 500
    }

    Component.onCompleted: input.text = dataContainer.parameterValue[index]
}
