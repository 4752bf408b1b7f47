import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import "components"

// The parameter panel: one tab per category, under it the editors of that category.
Rectangle {
    id: background
    objectName: "background"
    width: mainWindow.quickWidgetWidth
    height: mainWindow.quickWidgetHeight

    readonly property int fontSize: 13
    readonly property string fontFamily: "Segoe UI"
    readonly property int tabHeight: 30

    Material.theme: mainWindow.isDarkThemeActive() ? Material.Dark : Material.Light
    Material.primary: "#cad050"
    Material.accent: "#9a9e3c"

    gradient: Gradient {
        GradientStop {
            position: 0.0
            color: mainWindow.isDarkThemeActive() ? "#4f5250" : "#f1f1f1"
        }
        GradientStop {
            position: 1.0
            color: mainWindow.isDarkThemeActive() ? "#232423" : "#f1f1f1"
        }
    }

    // Builds the parameter list on its first tick, 50 ms after the panel is created.
    Timer {
        id: activationTimer
        objectName: "activationTimer"
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            if (mainWindow.isQtLegacyMode())
                legacyLoader.active = true
            else
                loader.active = true
        }
    }

    // Lets the scroll range follow the content once the items or the shown tab settled.
    Timer {
        id: layoutTimer
        objectName: "layoutTimer"
        interval: 150
        repeat: false
        onTriggered: {
            // The first tab's selection restarts this timer before any item exists; when the
            // event loop stalls past 150 ms both timers fire in one tick, and stopping the
            // activation before it ran would leave the panel empty for good.
            if (loader.active || legacyLoader.active)
                activationTimer.stop()
            if (loader.item)
                scrollArea.contentHeight = loader.item.height + 50
        }
    }

    TabBar {
        id: tabBar
        objectName: "tabBar"
        width: mainWindow.quickWidgetWidth
        height: background.tabHeight
        font.pixelSize: background.fontSize
        font.family: background.fontFamily
        background: Rectangle {
            color: mainWindow.isDarkThemeActive() ? "#4f5250" : "#dbdbdb"
        }
        onCurrentIndexChanged: layoutTimer.restart()

        Repeater {
            id: tabRepeater
            model: dataContainer.parameterCategory
            TabButton {
                id: tabButton
                objectName: "tab" + index
                text: modelData
                width: mainWindow.quickWidgetWidth / dataContainer.categoryAmount - 1
                height: background.tabHeight
                font.pixelSize: 12
                font.bold: false
                font.capitalization: Font.Capitalize
                background: Rectangle {
                    border.color: "grey"
                    border.width: 1
                    color: tabButton.hovered ? "#0080e2"
                                             : (mainWindow.isDarkThemeActive() ? "#4f5250" : "#e9e9e9")
                }
            }
            Component.onCompleted: {
                if (dataContainer.preferNewestCategory)
                    tabBar.currentIndex = dataContainer.categoryAmount - 1
            }
        }
    }

    // Over the tab bar, not in it: an item inside a tab bar becomes a tab.
    MouseArea {
        anchors.fill: tabBar
        acceptedButtons: Qt.NoButton
        onWheel: {
            var delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y
            if (delta < 0)
                tabBar.currentIndex = Math.min(tabBar.currentIndex + 1, tabBar.count - 1)
            else
                tabBar.currentIndex = Math.max(tabBar.currentIndex - 1, 0)
        }
    }

    Flickable {
        id: scrollArea
        objectName: "scrollArea"
        anchors.fill: parent
        anchors.topMargin: tabBar.height
        contentWidth: width
        contentHeight: 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            width: 15
            policy: scrollArea.contentHeight > background.height ? ScrollBar.AlwaysOn
                                                                 : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            policy: ScrollBar.AlwaysOff
        }

        Loader {
            id: loader
            objectName: "loader"
            active: false
            focus: true
            sourceComponent: parameterList
        }
        Loader {
            id: legacyLoader
            objectName: "legacyLoader"
            active: false
            focus: true
            sourceComponent: legacyList
        }
    }

    BusyIndicator {
        anchors.centerIn: scrollArea
        running: !loader.active && !legacyLoader.active
        visible: running
    }

    Component {
        id: parameterList
        Column {
            objectName: "parameterColumn"
            x: 20
            y: 5
            spacing: 10
            Repeater {
                model: dataContainer.parameterAmount
                ParameterComponents {
                    focus: true
                    inputWidth: dataContainer.inputWidth
                    inputFieldWidth: dataContainer.inputFieldWidth
                    numberPrecision: dataContainer.numberPrecision
                    tooltipWidth: background.width
                    textFontSize: 13
                    categoryIndex: tabBar.currentIndex
                    parameterIndex: index
                    Component.onCompleted: layoutTimer.restart()
                }
            }
        }
    }

    Component {
        id: legacyList
        Column {
            id: legacyColumn
            objectName: "legacyColumn"
            x: 20
            y: 5
            spacing: 10
            Repeater {
                model: dataContainer.parameterAmount
                Component.onCompleted: console.log("QML Legacy Mode! (Qt >= 5.15 compiler recommended)")
                InputSelector_depr {
                    focus: true
                    inputWidth: dataContainer.inputWidth
                    inputFieldWidth: dataContainer.inputFieldWidth
                    numberPrecision: dataContainer.numberPrecision
                    tooltipWidth: background.width
                    textFontSize: 13
                    categoryIndex: tabBar.currentIndex
                    parameterIndex: index
                }
            }
            Component.onCompleted: scrollArea.contentHeight = height + 50
        }
    }
}
