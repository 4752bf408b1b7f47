import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// The editor of an Enum parameter: writes the index (or the entry text) at every change after
// the initial set-up.
ComboBox {
    id: control
    objectName: "ComboboxElement"

    property Item host: parent
    readonly property int index: host ? host.parameterIndex : 0
    readonly property bool parameterEditable: dataContainer.parameterEditable[index] === 1
    readonly property string tooltip: dataContainer.parameterTooltip[index]
    readonly property bool dark: mainWindow.isDarkThemeActive()
    property bool initialised: false

    function indexOf(aText) {
        var number = Number(aText)
        return isNaN(number) ? find(aText) : number
    }

    visible: host !== null && host.shown
    width: host ? host.inputWidth : 250
    height: host ? host.inputHeight : 35
    editable: false
    enabled: parameterEditable
    model: dataContainer.getEnum(index)

    onCurrentIndexChanged: {
        if (!initialised)
            return
        dataContainer.parameterValue[index] = dataContainer.comboBoxIndexMode ? String(currentIndex)
                                                                             : textAt(currentIndex)
    }
    Component.onCompleted: {
        currentIndex = indexOf(dataContainer.parameterValue[index])
        initialised = true
    }

    Connections {
        target: dataContainer
        function onParametersChanged(aParameters) {
            control.currentIndex = control.indexOf(aParameters[control.index])
        }
    }

    background: Rectangle {
        border.color: "grey"
        border.width: 1
        radius: 3
        color: "transparent"
    }

    delegate: ItemDelegate {
        width: control.width
        text: modelData
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: modelData
            color: control.dark ? "#ffffff" : "#070707"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    popup: Popup {
        objectName: "comboPopup"
        y: control.height - 1
        width: control.width
        implicitHeight: contentItem.implicitHeight + 2
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // The list exists only while the pop-up is open.
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            border.color: "grey"
            radius: 3
            gradient: Gradient {
                GradientStop {
                    position: 0.0
                    color: control.dark ? "#4f4f4f" : "#ffffff"
                }
                GradientStop {
                    position: 1.0
                    color: control.dark ? "#4f4f4f" : "#ededed"
                }
            }
        }
    }

    ToolTip {
        id: tip
        visible: control.hovered && !control.popup.visible && control.tooltip !== ""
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
