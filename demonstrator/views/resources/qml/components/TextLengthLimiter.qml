import QtQuick 2.11

// Keeps a text input at most maxLength characters long by putting the last good text back.
QtObject {
    id: limiter
    objectName: "TextLengthLimiter"

    property Item target: null
    property int maxLength: -1
    signal maxTextLengthExceeded()

    // The first maximum assigned stays; the revert below must not count as a user's change.
    property int _fixedMaximum: -1
    property bool _reverting: false
    property Item _watched: null
    property string _text: ""
    property int _cursor: 0

    function _fixMaximum() {
        if (_fixedMaximum === -1)
            _fixedMaximum = maxLength
        else if (maxLength !== _fixedMaximum)
            maxLength = _fixedMaximum
    }

    function _watch() {
        if (_watched)
            _watched.textChanged.disconnect(_onTextChanged)
        _watched = target
        if (_watched) {
            _text = _watched.text
            _cursor = _watched.cursorPosition
            _watched.textChanged.connect(_onTextChanged)
        }
    }

    function _onTextChanged() {
        if (_reverting) {
            _watched.cursorPosition = _cursor
            maxTextLengthExceeded()
            _reverting = false
        } else if (maxLength >= 0 && _watched.text.length > maxLength) {
            _reverting = true
            _watched.text = _text
        } else {
            _text = _watched.text
            _cursor = _watched.cursorPosition
        }
    }

    onMaxLengthChanged: _fixMaximum()
    onTargetChanged: _watch()
    Component.onCompleted: {
        if (maxLength !== -1)
            _fixMaximum()
        if (target !== _watched)
            _watch()
    }
}
