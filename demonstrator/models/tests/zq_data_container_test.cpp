// The parameter panel's model: rows, the two value signals and the undo and redo history.

#include "zq/models/zq_data_container.h"

#include <QSignalSpy>
#include <QtTest>

#include "zq_qtest_sanitizer.h"

namespace {

DataContainer::SContainerParameter row(int aId, int aType, const QString& aValue,
                                       QStringList aEntries = {}) {
  DataContainer::SContainerParameter record;
  record.id = aId;
  record.type = aType;
  record.value = aValue;
  record.editable = true;
  record.valueMax = 100.0;
  record.enumEntries = std::move(aEntries);
  return record;
}

// A group at row 0, then parameters with ids 1 to aCount at rows 1 to aCount.
void fill(DataContainer& aModel, int aCount) {
  const int category = aModel.addCategory("General");
  aModel.addGroup(category, "Group");
  for (int id = 1; id <= aCount; ++id) aModel.addParameter(row(id, DataContainer::Int32, "0"));
}

// What the mapping does after a successful write: the edit becomes the applied value.
void apply(DataContainer& aModel, int aId, const QString& aValue) {
  QVector<QString> values = aModel.getParameterValue();
  values[aModel.getParameterIndex(aId)] = aValue;
  aModel.setParameterValue(values);
  QVERIFY(aModel.setParameterValueLast(aId, aValue));
}

}  // namespace

class DataContainerTest : public QObject {
  Q_OBJECT

 private slots:
  void rowsCarryTheirRecordOrTheGroupDefaults() {
    DataContainer model;
    QCOMPARE(model.addCategory("General"), 0);
    QCOMPARE(model.getCategoryAmount(), 1);
    QCOMPARE(model.addCategory("Config"), 1);
    model.addGroup(1, "Capture");
    auto record = row(7, DataContainer::Enum, "1", {"a", "b", "c"});
    record.categoryId = 1;
    record.valueMax = 42.0;  // ignored for a combo box
    model.addParameter(record);
    model.addParameter(row(8, DataContainer::Int32, "5"));
    QCOMPARE(model.getParameterAmount(), 3);
    QCOMPARE(model.getParameterValueMax(), QVector<double>({0.0, 3.0, 100.0}));
    QCOMPARE(model.getParameterId(), QVector<int>({-1, 7, 8}));
    QCOMPARE(model.getParameterEditable(), QVector<int>({0, 1, 1}));
    QCOMPARE(model.getParameterType(), QVector<int>({DataContainer::Group, 3, 1}));
    QCOMPARE(model.getParameterCategoryId(), QVector<int>({1, 1, 0}));
    QCOMPARE(model.getParameterStepSize().first(), 1.0);
    QCOMPARE(model.getParameterLabel().first(), QString("Capture"));
    QCOMPARE(model.getParameterIndex(8), 2);
    QCOMPARE(model.getParameterIndex(-1), -1);
    QVERIFY(!model.setParameterValue(-1, "x"));
    // One past the last row answers the neutral values.
    QCOMPARE(model.getParameterId(3), -1);
    QCOMPARE(model.getEnum(3), QStringList());
    QCOMPARE(model.getEnum(1), QStringList({"a", "b", "c"}));
    QVERIFY(!model.getParameterSourceId(3).isValid());
    QVERIFY(model.getParameterHashData(3).isEmpty());
    // A second row for an id: the id finds the newer one; both rows stay.
    model.addParameter(row(8, DataContainer::Int32, "6"));
    QCOMPARE(model.getParameterIndex(8), 3);
    QCOMPARE(model.getParameterAmount(), 4);

    model.clearData();
    QCOMPARE(model.getParameterAmount(), 0);
    QCOMPARE(model.getCategoryAmount(), 0);
    QCOMPARE(model.addCategory("Again"), 0);
  }

  void theTwoValueSignalsKeepTheirMeaning() {
    DataContainer model;
    fill(model, 2);
    QSignalSpy edits(&model, &DataContainer::parameterValueChanged);
    QSignalSpy shown(&model, &DataContainer::parametersChanged);
    // From the sensor side: shown, applied, never written back.
    QVERIFY(model.setParameterValue(1, "3"));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(edits.count(), 0);
    QVERIFY(!model.isParameterChanged());
    QVERIFY(model.setParameterValue(1, "3"));
    QCOMPARE(shown.count(), 1);
    // From the panel: one signal for a changed list, none for an equal one.
    QVector<QString> values = model.getParameterValue();
    model.setParameterValue(values);
    QCOMPARE(edits.count(), 0);
    values[2] = "9";
    model.setParameterValue(values);
    QCOMPARE(edits.count(), 1);
    QVERIFY(model.isParameterChanged());
    QCOMPARE(shown.count(), 1);
    // Row 0 and unknown ids are refused.
    QVERIFY(!model.setParameterValueLast(-1, "1"));
    QVERIFY(!model.setParameterValueLast(99, "1"));
    QSignalSpy editable(&model, &DataContainer::parameterEditableChanged);
    model.setParameterEditable(2, false);
    QCOMPARE(model.getParameterEditable()[2], 0);
    QCOMPARE(editable.count(), 1);
    // Several rows in one call tell the panel once, and not at all when nothing changes.
    model.setParametersEditable({{1, false}, {99, false}, {2, true}});
    QCOMPARE(editable.count(), 2);
    QCOMPARE(model.getParameterEditable()[1], 0);
    QCOMPARE(model.getParameterEditable()[2], 1);
    model.setParametersEditable({{1, false}, {99, true}});
    QCOMPARE(editable.count(), 2);
  }

  void undoAndRedoWalkTheAppliedChanges() {
    DataContainer model;
    fill(model, 2);
    model.undoSetParameter();  // nothing to undo
    QCOMPARE(model.getUndoPosition(), 0);
    apply(model, 1, "10");
    model.redoSetParameter();  // nothing to redo after a new change
    QCOMPARE(model.getUndoPosition(), 1);
    apply(model, 2, "20");
    QSignalSpy edits(&model, &DataContainer::parameterValueChanged);
    QSignalSpy shown(&model, &DataContainer::parametersChanged);
    model.undoSetParameter();
    QCOMPARE(model.getParameterValue()[2], QString("0"));
    // The mapping applies the replayed row and records nothing.
    QVERIFY(model.setParameterValueLast(2, "0"));
    model.undoSetParameter();
    QCOMPARE(model.getParameterValue()[1], QString("0"));
    QVERIFY(model.setParameterValueLast(1, "0"));
    model.redoSetParameter();
    QVERIFY(model.setParameterValueLast(1, "10"));
    QCOMPARE(model.getParameterValue(), QVector<QString>({"", "10", "0"}));
    QCOMPARE(model.getUndoPosition(), 1);
    QCOMPARE(model.getRedoLimit(), 2);
    QCOMPARE(edits.count(), 3);
    QCOMPARE(shown.count(), 3);
  }

  void theThousandthChangeWrapsToTheFirstPosition() {
    DataContainer model;
    fill(model, 1);
    for (int i = 1; i <= 999; ++i) apply(model, 1, QString::number(i));
    QCOMPARE(model.getUndoPosition(), 999);
    apply(model, 1, "1000");
    QCOMPARE(model.getUndoPosition(), 1);
    QCOMPARE(model.getRedoLimit(), 1);
    model.undoSetParameter();
    QCOMPARE(model.getUndoPosition(), 0);
    QCOMPARE(model.getParameterValue()[1], QString("999"));
    QVERIFY(model.setParameterValueLast(1, "999"));
    model.undoSetParameter();
    QCOMPARE(model.getParameterValue()[1], QString("999"));
    // The history keeps its size through a clear.
    model.clearData();
    fill(model, 1);
    apply(model, 1, "1");
    QCOMPARE(model.getUndoPosition(), 1);
  }
};

QTEST_GUILESS_MAIN(DataContainerTest)
#include "zq_data_container_test.moc"
