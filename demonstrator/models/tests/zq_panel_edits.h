#pragma once
// What the tests do to a parameter panel as its QML controls would. Not thread-safe.

#include <QString>
#include <QVector>

#include "zq/models/zq_data_container.h"

namespace zq_test {

inline QString valueOf(DataContainer& aPanel, int aId) {
  return aPanel.getParameterValue().value(aPanel.getParameterIndex(aId));
}

// A committed edit: one element of the values list, written as the whole list.
inline void edit(DataContainer& aPanel, int aId, const QString& aText) {
  QVector<QString> values = aPanel.getParameterValue();
  values[aPanel.getParameterIndex(aId)] = aText;
  aPanel.setParameterValue(values);
}

}  // namespace zq_test
