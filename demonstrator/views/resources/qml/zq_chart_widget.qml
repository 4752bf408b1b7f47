import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtCharts 2.3

// The profile chart: polls chartObject every 40 ms and shows its points as dots or a line, with
// zoom (rubber band, wheel, pinch), panning (right button), a value tooltip (left click) and the
// selection marker.
Rectangle {
    id: root
    objectName: "background"
    color: "#2a2a2a"

    Material.theme: mainWindow.isDarkThemeActive() ? Material.Dark : Material.Light
    Material.primary: "#cad050"
    Material.accent: "#9a9e3c"

    property int xScaleZoom: 0
    property int yScaleZoom: 0
    property bool scroll: false
    property int mouseXPos: 0
    property int mouseYPos: 0
    property bool lineStyle: chartObject.isLineChartActive()
    property bool isZoomed: false
    property bool tooltip: false
    property point mousePoint: Qt.point(0, 0)

    readonly property string fontFamily: "Segoe UI"

    function resetAxes() {
        chartObject.applyBounds(axisX, axisY, chartView.plotArea.width, chartView.plotArea.height)
    }

    function refitAxes() {
        if (!isZoomed)
            resetAxes()
    }

    function resetZoom() {
        valueTooltip.visible = false
        chartView.zoomReset()
        resetAxes()
        isZoomed = false
    }

    function decimalsOf(axis) {
        return axis.labelFormat === "%d  " ? 0 : 3
    }

    ChartView {
        id: chartView
        objectName: "chartView"
        anchors.fill: parent
        anchors.margins: -10
        antialiasing: false
        dropShadowEnabled: false
        animationOptions: ChartView.SeriesAnimations
        theme: ChartView.ChartThemeDark
        legend.visible: chartObject.isLegendVisisble()
        // The ticks fit the plot's size: a resized plot (the pane laid out, split, the labels'
        // width changed) gets them anew, after the chart's layout pass that announced it (axes
        // changed inside that pass are drawn with the old labels).
        onPlotAreaChanged: Qt.callLater(root.refitAxes)

        ValueAxis {
            id: axisX
            objectName: "axisX"
            min: 0
            max: 1920
            tickCount: 16
            labelFormat: "%d  "
            labelsFont.family: root.fontFamily
            labelsFont.pixelSize: 12
            // A narrow chart gets fewer ticks (the chart object fits them to the labels' width).
            labelsColor: "#dcdcdc"
            gridLineColor: "#535353"
            titleText: ""
        }

        ValueAxis {
            id: axisY
            objectName: "axisY"
            min: 0
            max: 1920
            tickCount: 16
            labelFormat: "%d  "
            labelsFont.family: root.fontFamily
            labelsFont.pixelSize: 12
            labelsColor: "#dcdcdc"
            gridLineColor: "#535353"
            titleText: ""
        }

        ScatterSeries {
            id: scatterSeries
            objectName: "scatterSeries"
            name: qsTr("Profile")
            useOpenGL: true
            markerShape: ScatterSeries.MarkerShapeCircle
            markerSize: 2.0
            color: "#c8cd00"
            borderColor: "#c8cd00"
            visible: !root.lineStyle
            axisX: axisX
            axisY: axisY
        }

        LineSeries {
            id: lineSeries
            objectName: "lineSeries"
            name: qsTr("Profile")
            useOpenGL: true
            width: 2
            color: "#c8cd00"
            visible: root.lineStyle
            axisX: axisX
            axisY: axisY
        }

        LineSeries {
            id: selectionSeries
            objectName: "selectionSeries"
            name: qsTr("Selection")
            useOpenGL: true
            width: 2
            color: "#cd5900"
            axisX: axisX
            axisY: axisY
        }

        PinchArea {
            id: pinchArea
            anchors.fill: parent

            onPinchFinished: {
                var scale = pinch.scale > 0 ? pinch.scale : 1
                var width = chartView.width / scale
                var height = chartView.height / scale
                chartView.zoomReset()
                chartView.zoomIn(Qt.rect(pinch.center.x - width / 2, pinch.center.y - height / 2,
                                         width, height))
                root.isZoomed = true
            }

            MouseArea {
                id: mouseArea
                objectName: "mouseArea"
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true

                property real anchorX: 0
                property real anchorY: 0

                onPressed: {
                    if (mouse.button === Qt.MiddleButton) {
                        root.resetZoom()
                    } else if (mouse.button === Qt.RightButton) {
                        valueTooltip.visible = false
                        root.scroll = true
                        root.mouseXPos = mouse.x
                        root.mouseYPos = mouse.y
                        cursorShape = Qt.ClosedHandCursor
                    } else if (mouse.button === Qt.LeftButton) {
                        valueTooltip.visible = false
                        pointMarker.x = mouse.x - 3
                        pointMarker.y = mouse.y - 4
                        valueTooltip.x = mouse.x
                        valueTooltip.y = mouse.y
                        root.mousePoint = chartView.mapToValue(Qt.point(mouse.x, mouse.y),
                                                                     scatterSeries)
                        root.tooltip = true
                        anchorX = mouse.x
                        anchorY = mouse.y
                        zoomRect.x = mouse.x
                        zoomRect.y = mouse.y
                        zoomRect.width = 0
                        zoomRect.height = 0
                        zoomRect.visible = true
                    }
                }

                onPositionChanged: {
                    if (root.scroll) {
                        var dx = mouse.x - root.mouseXPos
                        var dy = mouse.y - root.mouseYPos
                        if (dx !== 0 || dy !== 0) {
                            // Once moved, the view stays where the user put it.
                            root.isZoomed = true
                        }
                        axisX.min -= dx
                        axisX.max -= dx
                        axisY.min += dy
                        axisY.max += dy
                        root.mouseXPos = mouse.x
                        root.mouseYPos = mouse.y
                    }
                    if (zoomRect.visible) {
                        zoomRect.x = Math.min(anchorX, mouse.x)
                        zoomRect.y = Math.min(anchorY, mouse.y)
                        zoomRect.width = Math.abs(mouse.x - anchorX)
                        zoomRect.height = Math.abs(mouse.y - anchorY)
                        if (zoomRect.width !== 0)
                            root.tooltip = false
                    }
                }

                onReleased: {
                    if (mouse.button === Qt.LeftButton) {
                        if (zoomRect.visible) {
                            zoomRect.visible = false
                            if (zoomRect.width > 5 || zoomRect.height > 5) {
                                chartView.zoomIn(Qt.rect(zoomRect.x, zoomRect.y, zoomRect.width,
                                                         zoomRect.height))
                                root.isZoomed = true
                                root.tooltip = false
                            }
                        }
                        if (root.tooltip) {
                            root.tooltip = false
                            var x = root.mousePoint.x
                            var y = root.mousePoint.y
                            tooltipText.text = "x: " + x.toFixed(root.decimalsOf(axisX))
                                    + ", y: " + y.toFixed(root.decimalsOf(axisY))
                            valueTooltip.visible = true
                            chartObject.onPointSelected(x, y)
                        }
                    }
                    root.scroll = false
                    cursorShape = Qt.ArrowCursor
                }

                onPressAndHold: valueTooltip.visible = false

                // Zooms by a quarter per wheel step around the pointer.
                onWheel: {
                    var factor = wheel.angleDelta.y > 0 ? 1 / 1.25 : 1.25
                    if (wheel.angleDelta.y === 0)
                        return
                    var width = chartView.plotArea.width * factor
                    var height = chartView.plotArea.height * factor
                    var left = wheel.x - (wheel.x - chartView.plotArea.x) * factor
                    var top = wheel.y - (wheel.y - chartView.plotArea.y) * factor
                    valueTooltip.visible = false
                    chartView.zoomIn(Qt.rect(left, top, width, height))
                    root.isZoomed = true
                }

                Rectangle {
                    id: zoomRect
                    objectName: "zoomRect"
                    visible: false
                    color: "steelblue"
                    border.color: "steelblue"
                    border.width: 1
                    opacity: 0.3
                }
            }
        }

        Rectangle {
            id: pointMarker
            objectName: "pointMarker"
            width: 4
            height: 4
            radius: 3
            color: "#0080e2"
            border.color: "transparent"
            visible: valueTooltip.visible
        }

        Item {
            id: valueTooltip
            objectName: "valueTooltip"
            visible: false
            width: tooltipFrame.width
            height: tooltipFrame.height + tooltipFrame.y

            Rectangle {
                id: tooltipFrame
                y: 6
                width: tooltipText.implicitWidth + 12
                height: 20
                radius: 3
                color: "#4f5250aa"
                border.color: "transparent"
                border.width: 1

                Text {
                    id: tooltipText
                    objectName: "tooltipText"
                    anchors.centerIn: parent
                    font.family: root.fontFamily
                    font.pixelSize: 12
                    color: "white"
                }
            }
        }
    }

    Button {
        id: styleButton
        objectName: "styleButton"
        anchors.top: parent.top
        anchors.topMargin: -7
        anchors.horizontalCenter: parent.horizontalCenter
        width: 30

        contentItem: Text {
            text: root.lineStyle ? "\u2014" : "\u2022"
            font.family: root.fontFamily
            font.pixelSize: 11
            color: "#fafafa"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: "#4f5250"
            border.width: 1
            border.color: "#757575"
        }

        ToolTip {
            visible: styleButton.hovered
            delay: 500
            contentItem: Text {
                text: qsTr("Switch between scatter or line chart style")
                font.pixelSize: 11
                color: "white"
            }
        }

        onClicked: {
            root.lineStyle = !root.lineStyle
            chartObject.setLineChartActive(root.lineStyle)
        }
    }

    // Beside the style button rather than over it: while zoomed both stay reachable.
    Button {
        id: resetZoomButton
        objectName: "resetZoomButton"
        anchors.top: parent.top
        anchors.topMargin: -7
        anchors.left: styleButton.right
        anchors.leftMargin: 4
        visible: root.isZoomed

        contentItem: Text {
            text: qsTr("Reset Zoom")
            font.family: root.fontFamily
            font.pixelSize: 11
            color: "#fafafa"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: "#4f5250"
            border.width: 1
            border.color: "#757575"
        }

        onClicked: root.resetZoom()
    }

    Timer {
        id: refreshTimer
        objectName: "refreshTimer"
        interval: 40
        running: true
        repeat: true
        onTriggered: {
            chartObject.updateSeries(root.lineStyle ? lineSeries : scatterSeries, axisX,
                                     axisY)
            chartObject.updateSelectionSeries(selectionSeries)
            if (!root.isZoomed && chartObject.isUpdated())
                root.resetAxes()
        }
    }
}
