import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

// The parameter item of the legacy mode: the editor for the parameter's type, optionally with
// its label to its left instead of above it.
Column {
    id: parameterItem
    objectName: "InputSelector_depr"
    spacing: 5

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
    property bool showLabelsLeft: false
    readonly property color textColor: systemPalette.text

    readonly property var editorFiles: ["SwitchElement.qml", "SliderElement.qml",
        "SliderDoubleElement.qml", "ComboboxElement.qml", "TextElement.qml",
        "TextFieldElement.qml", "GroupElement.qml"]
    readonly property int parameterType: dataContainer.parameterType[parameterIndex]
    // Every code from the group's up counts as a heading here.
    readonly property bool isGroup: parameterType >= 6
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
        visible: parameterItem.shown && !parameterItem.showLabelsLeft
        leftPadding: parameterItem.isGroup ? 50 : 5
        topPadding: parameterItem.isGroup ? 15 : 0
        bottomPadding: parameterItem.isGroup ? 20 : 0
        text: dataContainer.parameterLabel[parameterItem.parameterIndex]
        font.pixelSize: parameterItem.textFontSize + (parameterItem.isGroup ? 1 : 0)
        font.bold: false
        font.underline: parameterItem.isGroup
    }

    Loader {
        id: editor
        visible: parameterItem.shown && (parameterItem.parameterType !== 6 || parameterItem.showLabelsLeft)
        Label {
            visible: parameterItem.showLabelsLeft
            anchors.right: parent.left
            anchors.rightMargin: 25
            horizontalAlignment: Text.AlignRight
            text: dataContainer.parameterLabel[parameterItem.parameterIndex]
        }
        Component.onCompleted: {
            var file = parameterItem.editorFiles[parameterItem.parameterType]
            if (file === undefined)
                console.log("Error: parameterType not defined!")
            else
                setSource(file, {"host": parameterItem})
        }
    }
}
