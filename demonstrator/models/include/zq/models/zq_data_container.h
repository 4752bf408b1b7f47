#pragma once
// DataContainer: the per-sensor model behind the QML parameter panel — rows, values, last applied
// values and a bounded undo and redo history. Thread-bound to the GUI thread: no lock; it is
// filled before the panel is attached and then read and written only on the GUI thread.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class DataContainer : public QObject {
  Q_OBJECT
  Q_PROPERTY(int categoryAmount READ getCategoryAmount NOTIFY categoryAmountChanged)
  Q_PROPERTY(int parameterAmount READ getParameterAmount NOTIFY parameterAmountChanged)
  Q_PROPERTY(int inputWidth READ getInputWidth NOTIFY inputWidthChanged)
  Q_PROPERTY(int inputFieldWidth READ getInputFieldWidth NOTIFY inputFieldWidthChanged)
  Q_PROPERTY(int numberPrecision READ getNumberPrecision NOTIFY numberPrecisionChanged)
  Q_PROPERTY(bool comboBoxIndexMode READ getComboBoxIndexMode NOTIFY comboBoxIndexModeChanged)
  Q_PROPERTY(
      bool preferNewestCategory READ getPreferNewestCategory NOTIFY preferNewestCategoryChanged)
  Q_PROPERTY(QVector<int> parameterCategoryID READ getParameterCategoryId NOTIFY
                 parameterCategoryIDChanged)
  Q_PROPERTY(
      QStringList parameterCategory READ getParameterCategory NOTIFY parameterCategoryChanged)
  Q_PROPERTY(QVector<int> parameterId READ getParameterId NOTIFY parameterIdChanged)
  Q_PROPERTY(
      QVector<int> parameterEditable READ getParameterEditable NOTIFY parameterEditableChanged)
  Q_PROPERTY(QVector<int> parameterType READ getParameterType NOTIFY parameterTypeChanged)
  Q_PROPERTY(
      QVector<double> parameterValueMin READ getParameterValueMin NOTIFY parameterValueMinChanged)
  Q_PROPERTY(
      QVector<double> parameterValueMax READ getParameterValueMax NOTIFY parameterValueMaxChanged)
  Q_PROPERTY(QVector<QString> parameterValue READ getParameterValue WRITE setParameterValue NOTIFY
                 parameterValueChanged)
  Q_PROPERTY(
      QVector<double> parameterStepSize READ getParameterStepSize NOTIFY parameterStepSizeChanged)
  Q_PROPERTY(QVector<QStringList> parameterEnum READ getParameterEnum NOTIFY parameterEnumChanged)
  Q_PROPERTY(QVector<QString> parameterLabel READ getParameterLabel NOTIFY parameterLabelChanged)
  Q_PROPERTY(
      QVector<QString> parameterTooltip READ getParameterTooltip NOTIFY parameterTooltipChanged)

 public:
  // The panel picks its control by these codes.
  enum EParameterType { Unknown = -1, Bool = 0, Int32, Double, Enum, String, LongString, Group };
  Q_ENUM(EParameterType)

  struct SContainerParameter {
    int categoryId = 0;
    int id = -1;
    QString label;
    bool editable = false;
    int type = Unknown;
    QString value;
    QString tooltip;
    double valueMin = 0.0;
    double valueMax = 0.0;
    QStringList enumEntries;
    double stepSize = 1.0;
    QVariant sourceId;
    QHash<QString, QVariant> hashData;
  };

  // Positions 0 to sHistoryDepth - 2 of the undo and redo lists are ever written.
  static constexpr int sHistoryDepth = 1000;

  DataContainer();

  // The undo position and redo limit, for whoever checks the history walk.
  int getUndoPosition() const { return mUndoPosition; }
  int getRedoLimit() const { return mRedoLimit; }

 signals:
  void parametersChanged(QVector<QString> aParameters);
  void categoryAmountChanged();
  void parameterAmountChanged();
  void inputWidthChanged();
  void inputFieldWidthChanged();
  void numberPrecisionChanged();
  void comboBoxIndexModeChanged();
  void preferNewestCategoryChanged();
  void parameterCategoryChanged();
  void parameterCategoryIDChanged();
  void parameterIdChanged();
  void parameterEditableChanged();
  void parameterTypeChanged();
  void parameterValueMinChanged();
  void parameterValueMaxChanged();
  void parameterValueChanged();
  void parameterStepSizeChanged();
  void parameterEnumChanged();
  void parameterLabelChanged();
  void parameterTooltipChanged();
  void terminalPrint(QString aText);

 public slots:
  void undoSetParameter();
  void redoSetParameter();
  int addCategory(QString aCategory);
  void addGroup(int aCategoryId, QString aGroupLabel);
  void addParameter(DataContainer::SContainerParameter aParameter);
  int getCategoryAmount() const { return mCategoryAmount; }
  int getParameterAmount() const { return mParameterAmount; }
  int getInputWidth() const { return mInputWidth; }
  void setInputWidth(int aWidth) { mInputWidth = aWidth; }
  int getInputFieldWidth() const { return mInputFieldWidth; }
  void setInputFieldWidth(int aWidth) { mInputFieldWidth = aWidth; }
  int getNumberPrecision() const { return mNumberPrecision; }
  void setNumberPrecision(int aPrecision) { mNumberPrecision = aPrecision; }
  void setComboBoxIndexMode(bool aState) { mComboBoxIndexMode = aState; }
  bool getComboBoxIndexMode() const { return mComboBoxIndexMode; }
  void setPreferNewestCategory(bool aState) { mPreferNewestCategory = aState; }
  bool getPreferNewestCategory() const { return mPreferNewestCategory; }
  QStringList& getParameterCategory() { return mCategories; }
  QVector<int>& getParameterCategoryId() { return mCategoryIds; }
  int getParameterIndex(int aId) const;
  QVector<int>& getParameterId() { return mIds; }
  int getParameterId(int aIndex) const;
  QVector<int>& getParameterEditable() { return mEditable; }
  void setParameterEditable(int aParameterId, bool aState);
  // Several rows at once (parameter id, state), with one notification when any row changed:
  // each notification makes every element of the panel read the whole list again, so a start
  // or stop that set ~80 rows one by one held the GUI thread for most of a second.
  void setParametersEditable(const QVector<QPair<int, bool>>& aStates);
  QVector<int>& getParameterType() { return mTypes; }
  QVector<double>& getParameterValueMin() { return mValueMin; }
  QVector<double>& getParameterValueMax() { return mValueMax; }
  bool isParameterChanged() const;
  QVector<QString>& getParameterValue() { return mValues; }
  void setParameterValue(QVector<QString> aValues);
  QVector<QString>& getParameterValueLast() { return mValuesLast; }
  void setParameterValueLast(QVector<QString> aValues);
  bool setParameterValueLast(int aParameterId, QString aValue);
  bool setParameterValue(int aParameterId, QString aValue);
  QVector<double>& getParameterStepSize() { return mStepSizes; }
  QStringList getEnum(int aIndex) const;
  QVector<QStringList>& getParameterEnum() { return mEnums; }
  QVector<QString>& getParameterLabel() { return mLabels; }
  QVector<QString>& getParameterTooltip() { return mTooltips; }
  QVariant& getParameterSourceId(int aIndex);
  QHash<QString, QVariant>& getParameterHashData(int aIndex);
  void clearData();
  void onTerminalPrint(QString aText);

 private:
  using THistoryEntry = QPair<int, QString>;

  // The row of a parameter id, or -1 when the id has no usable row (row 0 is always a group).
  int rowOf(int aId) const;
  bool isRow(int aIndex) const { return aIndex >= 0 && aIndex < mParameterAmount; }
  void replay(const THistoryEntry& aEntry);

  int mCategoryAmount = 0;
  int mParameterAmount = 0;
  int mInputWidth = 250;
  int mInputFieldWidth = 70;
  int mNumberPrecision = 5;
  bool mComboBoxIndexMode = true;
  bool mPreferNewestCategory = false;
  QMap<int, int> mRowOfId;
  QStringList mCategories;
  QVector<int> mCategoryIds;
  QVector<int> mIds;
  QVector<int> mEditable;
  QVector<int> mTypes;
  QVector<double> mValueMin;
  QVector<double> mValueMax;
  QVector<QString> mValues;
  QVector<QString> mValuesLast;
  QVector<double> mStepSizes;
  QVector<QStringList> mEnums;
  QVector<QString> mLabels;
  QVector<QString> mTooltips;
  QVector<QVariant> mSourceIds;
  QVector<QHash<QString, QVariant>> mHashData;
  QVariant mEmptySourceId;
  QHash<QString, QVariant> mEmptyHashData;
  QVector<THistoryEntry> mUndo;
  QVector<THistoryEntry> mRedo;
  int mUndoPosition = 0;
  int mRedoLimit = 0;
  bool mReplay = false;
};

Q_DECLARE_METATYPE(DataContainer::SContainerParameter)
