import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// The editor of a LongString parameter: a framed multi-line input that scrolls, written at every
// change.
Rectangle {
    id: element
    objectName: "TextFieldElement"

    property Item host: parent
    readonly property int index: host ? host.parameterIndex : 0
    readonly property int editableCode: dataContainer.parameterEditable[index]
    readonly property bool dark: mainWindow.isDarkThemeActive()

    visible: host !== null && host.shown
    width: host ? host.inputWidth + host.inputFieldWidth * 0.5 : 285
    height: host ? host.inputHeight + 17 : 52
    border.color: dark ? "#4f5250" : "#f1f1f1"
    border.width: 1
    radius: 3
    color: dark ? "#565756" : "#dbdbdb"

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: area.contentHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            width: 10
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                             : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            policy: ScrollBar.AlwaysOff
        }

        TextArea {
            id: area
            objectName: "area"
            width: element.host ? element.host.inputWidth + element.host.inputFieldWidth * 0.4 : 278
            height: element.height
            padding: 2
            wrapMode: TextEdit.Wrap
            readOnly: element.editableCode === 0
            color: element.host ? element.host.textColor : "black"
            selectionColor: "#9a9e3c"
            selectByMouse: true
            font.bold: false
            background: null
            onTextChanged: dataContainer.parameterValue[element.index] = text
        }
    }

    Component.onCompleted: area.text = dataContainer.parameterValue[index]
}
