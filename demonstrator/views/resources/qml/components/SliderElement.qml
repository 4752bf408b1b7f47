import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import TextFieldIntValidator 1.0

// The editor of an Int32 parameter: a slider with a text field and "-" and "+" buttons; the
// value reaches the container 150 ms after the last interaction, not for every pixel of a drag.
Item {
    id: element
    objectName: "SliderElement"

    property Item host: parent
    readonly property int index: host ? host.parameterIndex : 0
    readonly property bool parameterEditable: dataContainer.parameterEditable[index] === 1
    readonly property string tooltip: dataContainer.parameterTooltip[index]
    readonly property real minimum: dataContainer.parameterValueMin[index]
    readonly property real maximum: dataContainer.parameterValueMax[index]
    // The control itself has no step: Slider would round every dragged value to it.
    readonly property real step: dataContainer.parameterStepSize[index]

    // The decimal editor shows, parses and rounds with numberPrecision decimals in the system
    // locale's notation; the integer one shows whole numbers and takes typed numbers as they are.
    property bool decimalMode: false
    readonly property int precision: decimalMode && host ? host.numberPrecision : 0
    property alias validator: field.validator

    function rounded(aValue) {
        return decimalMode ? Number(Number(aValue).toFixed(precision)) : Number(aValue)
    }
    function shownText(aValue) {
        return decimalMode ? Number(aValue).toLocaleString(Qt.locale(), 'f', precision)
                           : Number(aValue).toFixed(0)
    }
    // One step towards the minimum or the maximum; the slider clamps to its range.
    function stepDown() {
        slider.value = slider.value + (minimum <= maximum ? -step : step)
    }
    function stepUp() {
        slider.value = slider.value + (minimum <= maximum ? step : -step)
    }
    function parsed(aText) {
        return decimalMode ? rounded(Number.fromLocaleString(Qt.locale(), aText)) : Number(aText)
    }

    visible: host !== null && host.shown
    width: host ? host.inputWidth + host.inputFieldWidth : 320
    height: host ? host.inputHeight : 35

    Slider {
        id: slider
        objectName: "slider"
        width: element.host ? element.host.inputWidth - element.host.widthSplitOffset : 175
        height: element.height
        from: element.minimum
        to: element.maximum
        snapMode: Slider.NoSnap
        enabled: element.parameterEditable
        onValueChanged: field.text = element.shownText(value)
        onPressedChanged: commitTimer.restart()

        // The tool tip belongs to the handle.
        Item {
            x: slider.handle ? slider.handle.x : 0
            y: slider.handle ? slider.handle.y : 0
            width: slider.handle ? slider.handle.width : 0
            height: slider.handle ? slider.handle.height : 0
            HoverHandler {
                id: handleHover
            }
        }

        ToolTip {
            id: tip
            visible: handleHover.hovered && !slider.pressed && element.tooltip !== ""
            delay: element.host ? element.host.tooltipDelay : 1000
            width: element.host ? element.host.tooltipWidth : 300
            x: -8
            contentItem: Marquee {
                text: element.tooltip
                fontColor: "white"
                fontSize: element.host ? element.host.textFontSize + 1 : 13
                width: tip.width
                start: tip.visible
            }
        }
    }

    MouseArea {
        id: wheelArea
        anchors.fill: slider
        acceptedButtons: Qt.LeftButton
        onPressed: mouse.accepted = false
        onReleased: mouse.accepted = false
        onWheel: {
            if (wheel.angleDelta.y < 0)
                element.stepDown()
            else
                element.stepUp()
            tip.close()
            commitTimer.restart()
        }
    }

    TextField {
        id: field
        objectName: "field"
        width: element.host ? element.host.inputFieldWidth : 70
        anchors.left: slider.right
        anchors.leftMargin: 25
        anchors.bottom: slider.bottom
        horizontalAlignment: TextInput.AlignHCenter
        // A number wider than the field is drawn smaller, never cut: five decimals of a large
        // exposure do not fit the style's size.
        font.pixelSize: Math.max(6, Math.min(fullSize.font.pixelSize,
                                             Math.floor(fullSize.font.pixelSize
                                                        * (width - leftPadding - rightPadding - 2)
                                                        / Math.max(1, fullSize.advanceWidth))))
        selectByMouse: true
        readOnly: !element.parameterEditable
        // The style's own size, in the application's family, as the field draws it.
        TextMetrics {
            id: fullSize
            font.pixelSize: 16
            text: field.text
        }
        validator: TextFieldIntValidator {
            bottom: Math.min(element.minimum, element.maximum)
            top: Math.max(element.minimum, element.maximum)
            stepSize: element.step
        }
        onEditingFinished: {
            slider.value = element.parsed(text)
            commitTimer.restart()
        }
        onActiveFocusChanged: {
            if (!acceptableInput)
                text = element.shownText(slider.value)
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.IBeamCursor
        }
    }

    Button {
        objectName: "minus"
        text: "-"
        flat: true
        width: 22
        height: 33
        x: slider.x + 4 - width
        anchors.verticalCenter: slider.verticalCenter
        onPressed: element.stepDown()
        onReleased: commitTimer.restart()
    }

    Button {
        objectName: "plus"
        text: "+"
        flat: true
        width: 22
        height: 33
        x: slider.x + slider.width - 4
        anchors.verticalCenter: slider.verticalCenter
        onPressed: element.stepUp()
        onReleased: commitTimer.restart()
    }

    Timer {
        id: commitTimer
        objectName: "commitTimer"
        interval: 150
        repeat: false
        onTriggered: dataContainer.parameterValue[element.index] = String(slider.value)
    }

    Connections {
        target: dataContainer
        function onParametersChanged(aParameters) {
            slider.value = element.rounded(aParameters[element.index])
        }
    }

    Component.onCompleted: {
        slider.value = rounded(dataContainer.parameterValue[index])
        field.text = shownText(slider.value)
    }
}
