// Panel values are texts: numbers as the panel shows them (format 'g', 6 significant digits).
#pragma once

#include <QString>

inline QString panelNumber(double aValue) { return QString::number(aValue, 'g', 6); }
