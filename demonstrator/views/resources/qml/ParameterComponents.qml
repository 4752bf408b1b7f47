import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// One parameter: its label row and, created once, the editor its type asks for.
Column {
    id: parameterItem
    objectName: "ParameterComponents"
    spacing: 5
    // Hidden, the item takes no place in the column, its spacing included.
    visible: shown

    property int inputWidth: 250
    property int inputFieldWidth: 70
    property int numberPrecision: 5
    property int widthSplitOffset: 75
    property int inputHeight: 35
    property int tooltipWidth: 300
    property int tooltipDelay: 1000
    property int textFontSize: 12
    property string fontFamily: "Segoe UI"
    property int categoryIndex: 0
    property int parameterIndex: 0
    readonly property color textColor: systemPalette.text

    readonly property var filterType: ({
        "-1": "Unknown",
        "0": "Bool",
        "1": "Int32",
        "2": "Double",
        "3": "Enum",
        "4": "String",
        "5": "LongString",
        "6": "Group"
    })
    readonly property var editorOf: ({
        "Bool": "SwitchElement",
        "Int32": "SliderElement",
        "Double": "SliderDoubleElement",
        "Enum": "ComboboxElement",
        "String": "TextElement",
        "LongString": "TextFieldElement",
        "Group": "GroupElement"
    })
    readonly property int parameterType: dataContainer.parameterType[parameterIndex]
    readonly property bool isGroup: parameterType === 6
    readonly property bool shown: dataContainer.parameterCategoryID[parameterIndex] === categoryIndex

    SystemPalette {
        id: systemPalette
        colorGroup: SystemPalette.Active
    }

    Keys.onPressed: {
        if (event.matches(StandardKey.Undo)) {
            dataContainer.undoSetParameter()
            event.accepted = true
        } else if (event.matches(StandardKey.Redo)) {
            dataContainer.redoSetParameter()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            parameterItem.forceActiveFocus()
            event.accepted = true
        }
    }

    Label {
        objectName: "label"
        visible: parameterItem.shown
        leftPadding: parameterItem.isGroup ? 50 : 5
        topPadding: parameterItem.isGroup ? 15 : 0
        bottomPadding: parameterItem.isGroup ? 20 : 0
        horizontalAlignment: Text.AlignLeft
        text: dataContainer.parameterLabel[parameterItem.parameterIndex]
        font.pixelSize: parameterItem.textFontSize + (parameterItem.isGroup ? 1 : 0)
        font.family: parameterItem.fontFamily
        font.bold: false
        font.underline: parameterItem.isGroup
    }

    Component.onCompleted: {
        var editor = editorOf[filterType[String(parameterType)]]
        if (editor === undefined) {
            console.log("Error: parameterType not defined!")
            return
        }
        Qt.createQmlObject('import "components"; ' + editor + '{}', parameterItem,
                           editor + parameterIndex)
    }
}
