import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// The spacer under a group heading; the heading itself is the parameter item's label row.
Item {
    id: element
    objectName: "GroupElement"

    property Item host: parent
    readonly property int index: host ? host.parameterIndex : 0

    visible: host !== null && host.shown
    width: host ? host.inputWidth : 250
    height: host ? host.inputHeight / 4 : 35 / 4

    Label {
        anchors.right: parent.left
        anchors.rightMargin: 100
        horizontalAlignment: Text.AlignRight
        text: dataContainer.parameterLabel[element.index]
        font.underline: true
    }
}
