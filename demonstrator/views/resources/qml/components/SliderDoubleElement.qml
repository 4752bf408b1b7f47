import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import TextFieldDoubleValidator 1.0

// The editor of a Double parameter: the integer slider editor with numberPrecision decimals.
SliderElement {
    id: element
    objectName: "SliderDoubleElement"
    decimalMode: true
    validator: TextFieldDoubleValidator {
        bottom: Math.min(element.minimum, element.maximum)
        top: Math.max(element.minimum, element.maximum)
        decimals: element.precision
        notation: DoubleValidator.StandardNotation
        stepSize: 0
    }
}
