import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// The editor of a Bool parameter: writes "1" or "0" at every change.
Switch {
    id: control
    objectName: "SwitchElement"

    property Item host: parent
    readonly property int index: host ? host.parameterIndex : 0
    readonly property bool parameterEditable: dataContainer.parameterEditable[index] === 1
    readonly property string tooltip: dataContainer.parameterTooltip[index]

    visible: host !== null && host.shown
    width: 50
    height: host ? host.inputHeight + 6 : 41
    checkable: parameterEditable
    enabled: parameterEditable

    onCheckedChanged: dataContainer.parameterValue[index] = checked ? "1" : "0"
    // Anything but "0" shows as on; the first check state counts as a change and writes "1".
    Component.onCompleted: checked = dataContainer.parameterValue[index] !== "0"

    Connections {
        target: dataContainer
        function onParametersChanged(aParameters) {
            control.checked = aParameters[control.index] !== "0"
        }
    }

    ToolTip {
        id: tip
        visible: control.hovered && control.tooltip !== ""
        delay: control.host ? control.host.tooltipDelay : 1000
        width: control.host ? control.host.tooltipWidth : 300
        x: -8
        contentItem: Marquee {
            text: control.tooltip
            fontColor: "white"
            fontSize: control.host ? control.host.textFontSize + 1 : 13
            width: tip.width
            start: tip.visible
        }
    }
}
