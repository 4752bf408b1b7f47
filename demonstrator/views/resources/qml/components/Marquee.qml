import QtQuick 2.3

// One line of tool-tip text that scrolls sideways while it is too long to read at once.
Item {
    id: marquee
    objectName: "Marquee"

    property string text: ""
    property color fontColor: "white"
    property int fontSize: 12
    property bool start: true
    property bool bold: false
    readonly property bool scrolling: text.length > 50 && start

    clip: true
    implicitHeight: label.implicitHeight
    onScrollingChanged: {
        if (!scrolling)
            label.x = 0
    }

    Text {
        id: label
        objectName: "marqueeText"
        anchors.verticalCenter: parent.verticalCenter
        text: marquee.text
        color: marquee.fontColor
        font.pixelSize: marquee.fontSize
        font.bold: marquee.bold
        font.family: "Droid Sans Fallback"

        NumberAnimation on x {
            running: marquee.scrolling
            from: marquee.width / 6
            to: -label.width
            duration: 30000
            loops: Animation.Infinite
        }
    }
}
