/*
 * Stores the parameter table as parallel vectors, where one index describes one row, and finds
 * rows by id through a hash. Categories, groups and parameters are appended in display order, and
 * clearData empties the table for a rebuild. Each row has a current and a last value; their
 * difference marks a change still to be taken over. Storing a last value by id also records the
 * step that undo and redo play back through signals.
 */
#include "zq/models/zq_data_container.h"

DataContainer::DataContainer() { clearData(); }

// Row 0 counts as not found, so the first row should be a group heading: a parameter placed there
// could not be set by id.
int DataContainer::rowOf(int aId) const {
  const auto found = mRowOfId.constFind(aId);
  if (found == mRowOfId.constEnd()) return -1;
  const int row = found.value();
  if (row == 0 || row >= mIds.size()) return -1;
  return row;
}

void DataContainer::replay(const THistoryEntry& aEntry) {
  if (aEntry.first >= 0 && aEntry.first < mValues.size()) mValues[aEntry.first] = aEntry.second;
  // Must be set before the signals, since directly connected listeners run inside emit. It makes
  // the next setParameterValueLast by id store its value without recording the replay as a new
  // step.
  mReplay = true;
  emit parametersChanged(mValues);
  emit parameterValueChanged();
}

void DataContainer::undoSetParameter() {
  // The position is the number of steps that can be undone. After a change from 5 to 8 it is 1;
  // undo moves it to 0 and replays 5, then redo replays 8 and moves it back to 1.
  if (mUndoPosition <= 0 || mUndoPosition > mUndo.size() - 1) return;
  --mUndoPosition;
  replay(mUndo[mUndoPosition]);
}

void DataContainer::redoSetParameter() {
  if (mUndoPosition < 0 || mUndoPosition >= mRedoLimit || mUndoPosition >= mRedo.size()) return;
  const THistoryEntry entry = mRedo[mUndoPosition];
  ++mUndoPosition;
  replay(entry);
}

int DataContainer::addCategory(QString aCategory) {
  mCategories.append(aCategory);
  mCategoryAmount = mCategories.size();
  return mCategoryAmount - 1;
}

void DataContainer::addGroup(int aCategoryId, QString aGroupLabel) {
  mCategoryIds.append(aCategoryId);
  // Headings carry the id -1 and get no hash entry, so no id leads to them. They still append to
  // each row vector, because one missing append would shift the rows that follow.
  mIds.append(-1);
  mEditable.append(0);
  mTypes.append(Group);
  mValueMin.append(0.0);
  mValueMax.append(0.0);
  mValues.append(QString());
  mValuesLast.append(QString());
  mStepSizes.append(1.0);
  mEnums.append(QStringList());
  mLabels.append(aGroupLabel);
  mTooltips.append(QString());
  mSourceIds.append(QVariant());
  mHashData.append(QHash<QString, QVariant>());
  mParameterAmount = mIds.size();
}

void DataContainer::addParameter(DataContainer::SContainerParameter aParameter) {
  // Has to run before the id is appended, while mIds.size() is still the new row's index. If an id
  // is added twice, lookups find the later row.
  mRowOfId.insert(aParameter.id, mIds.size());
  mCategoryIds.append(aParameter.categoryId);
  mIds.append(aParameter.id);
  mEditable.append(aParameter.editable ? 1 : 0);
  mTypes.append(aParameter.type);
  mValueMin.append(aParameter.valueMin);
  // A combo box's maximum is its number of entries, whatever the record says.
  mValueMax.append(aParameter.type == Enum ? aParameter.enumEntries.size() : aParameter.valueMax);
  mValues.append(aParameter.value);
  mValuesLast.append(aParameter.value);
  mStepSizes.append(aParameter.stepSize);
  mEnums.append(aParameter.enumEntries);
  mLabels.append(aParameter.label);
  mTooltips.append(aParameter.tooltip);
  mSourceIds.append(aParameter.sourceId);
  mHashData.append(aParameter.hashData);
  mParameterAmount = mIds.size();
}

int DataContainer::getParameterIndex(int aId) const { return mRowOfId.value(aId, -1); }

int DataContainer::getParameterId(int aIndex) const { return isRow(aIndex) ? mIds[aIndex] : -1; }

void DataContainer::setParameterEditable(int aParameterId, bool aState) {
  const int row = rowOf(aParameterId);
  if (row < 0) return;
  mEditable[row] = aState ? 1 : 0;
  emit parameterEditableChanged();
}

void DataContainer::setParametersEditable(const QVector<QPair<int, bool>>& aStates) {
  bool changed = false;
  for (const QPair<int, bool>& state : aStates) {
    const int row = rowOf(state.first);
    if (row < 0) continue;
    const int editable = state.second ? 1 : 0;
    // Compare before overwriting. One signal then covers the whole batch, and none goes out if
    // nothing changed.
    changed = changed || mEditable[row] != editable;
    mEditable[row] = editable;
  }
  if (changed) emit parameterEditableChanged();
}

bool DataContainer::isParameterChanged() const { return mValues != mValuesLast; }

// Leaves the last values alone, so isParameterChanged then reports the difference. The overload
// for one id writes both values, so its row does not count as changed.
void DataContainer::setParameterValue(QVector<QString> aValues) {
  if (aValues == mValues) return;
  mValues = std::move(aValues);
  emit parameterValueChanged();
}

void DataContainer::setParameterValueLast(QVector<QString> aValues) {
  if (aValues != mValuesLast) mValuesLast = std::move(aValues);
}

bool DataContainer::setParameterValueLast(int aParameterId, QString aValue) {
  const int row = rowOf(aParameterId);
  if (row < 0 || row >= mValuesLast.size()) return false;
  if (!mReplay) {
    // Starts over at slot 0 when the history is full. With a depth of 10, nine steps fill slots 0
    // to 8, and the tenth goes to slot 0, after which the earlier nine cannot be undone.
    if (mUndoPosition > sHistoryDepth - 2) mUndoPosition = 0;
    mUndo[mUndoPosition] = THistoryEntry(row, mValuesLast[row]);
    mRedo[mUndoPosition] = THistoryEntry(row, aValue);
    ++mUndoPosition;
    // A new step ends the redo range here, so steps undone before it can no longer be redone.
    mRedoLimit = mUndoPosition;
  }
  mReplay = false;
  mValuesLast[row] = aValue;
  return true;
}

bool DataContainer::setParameterValue(int aParameterId, QString aValue) {
  const int row = rowOf(aParameterId);
  if (row < 0 || row >= mValues.size()) return false;
  if (mValues[row] == aValue) return true;
  mValuesLast[row] = aValue;
  mValues[row] = aValue;
  emit parametersChanged(mValues);
  return true;
}

QStringList DataContainer::getEnum(int aIndex) const {
  return isRow(aIndex) ? mEnums[aIndex] : QStringList();
}

QVariant& DataContainer::getParameterSourceId(int aIndex) {
  // An invalid index yields one shared fallback object, so callers must not write to it: the next
  // invalid lookup would see that value.
  return isRow(aIndex) ? mSourceIds[aIndex] : mEmptySourceId;
}

QHash<QString, QVariant>& DataContainer::getParameterHashData(int aIndex) {
  return isRow(aIndex) ? mHashData[aIndex] : mEmptyHashData;
}

void DataContainer::clearData() {
  mCategories.clear();
  mCategoryIds.clear();
  mIds.clear();
  mEditable.clear();
  mTypes.clear();
  mValueMin.clear();
  mValueMax.clear();
  mValues.clear();
  mValuesLast.clear();
  mStepSizes.clear();
  mEnums.clear();
  mLabels.clear();
  mTooltips.clear();
  mSourceIds.clear();
  mHashData.clear();
  mRowOfId.clear();
  mCategoryAmount = 0;
  mParameterAmount = 0;
  mUndoPosition = 0;
  mRedoLimit = 0;
  // Filled to full depth because steps are written by index, not appended; the constructor calls
  // clearData for this reason too.
  mUndo = QVector<THistoryEntry>(sHistoryDepth, THistoryEntry(0, QString()));
  mRedo = QVector<THistoryEntry>(sHistoryDepth, THistoryEntry(0, QString()));
}

void DataContainer::onTerminalPrint(QString aText) { emit terminalPrint(aText); }
