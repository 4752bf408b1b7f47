/*
 * Drives the controls of a main window: callers push rates, progress, ranges and enabled states
 * into Qt widgets and actions and read the user's choices back through getters. The widgets hold
 * that state themselves, so a value that is set and then read has passed the widget's own
 * clamping. Several setters block signals around a change and then restore the earlier blocking
 * state. Settings travel as key/value pairs: loadSettings restores what saveSettings wrote,
 * including the five recent-file slots that addRecentFile fills in rotation.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cmath>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_pixmap_tools.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"

void MainViewControls::setToolBarInfoText(const QString& aText) { mInfoLabel->setText(aText); }

// Set the range before the value: QProgressBar ignores a value outside its range, and a new range
// that excludes the current value resets the bar.
void MainViewControls::setProgressBarRange(int aMin, int aMax) {
  mProgressBar->setRange(aMin, aMax);
}

void MainViewControls::setProgressBar(int aValue, QPalette aPalette) {
  mProgressBar->setPalette(aPalette);
  mProgressBar->setValue(aValue);
}

void MainViewControls::setProgressBarMaxValue() { mProgressBar->setValue(mProgressBar->maximum()); }

// aRange is the last position, not a count: 99 gives the 100 positions 0 to 99.
void MainViewControls::setProfileRange(int aRange) { mProfileSlider->setRange(0, aRange); }

// Blocked so that a value set from code does not reach the handlers of a user's edit. Restoring
// the earlier state keeps the spin box blocked for a caller that had already blocked it.
void MainViewControls::setNumberOfProfilesToCapture(int aNumber) {
  const bool blocked = mProfileSpinBox->blockSignals(true);
  mProfileSpinBox->setValue(aNumber);
  mProfileSpinBox->blockSignals(blocked);
}

// Reads the spin box that setNumberOfProfilesToCapture fills, so this is the number of profiles to
// capture; the viewed position comes from getProfileSliderIndex or getShownProfileIndex.
int MainViewControls::getProfileIndex() const { return mProfileSpinBox->value(); }

int MainViewControls::getProfileSliderIndex() const { return mProfileSlider->value(); }

int MainViewControls::getShownProfileIndex() const {
  return static_cast<int>(mProfileIndexDisplay->value());
}

// Moves slider and display together; the second argument is ignored. Only the slider is silenced,
// and it clamps to its range: with 0 to 99, index 150 leaves the slider at 99 while the display is
// still handed 150.
void MainViewControls::setProfileIndex(int aIndex, bool) {
  const bool blocked = mProfileSlider->blockSignals(true);
  mProfileSlider->setValue(aIndex);
  mProfileSlider->blockSignals(blocked);
  mProfileIndexDisplay->setValue(aIndex);
}

// The slider goes back to 0 on enabling as well as on disabling, without a signal, and the index
// display is not touched.
void MainViewControls::disableProfileSlider(bool aDisable) {
  const bool blocked = mProfileSlider->blockSignals(true);
  mProfileSlider->setValue(0);
  mProfileSlider->blockSignals(blocked);
  mProfileSlider->setDisabled(aDisable);
}

int MainViewControls::getAcquisitionMode() const { return mModeComboBox->currentIndex(); }

void MainViewControls::setAcquisitionMode(int aIndex, bool aBlockSignals) {
  const bool blocked = aBlockSignals ? mModeComboBox->blockSignals(true) : false;
  mModeComboBox->setCurrentIndex(aIndex);
  if (aBlockSignals) {
    mModeComboBox->blockSignals(blocked);
  }
}

void MainViewControls::disableAcquisitionMode(bool aDisable) {
  mModeComboBox->setDisabled(aDisable);
}

bool MainViewControls::isDarkThemeActive() const { return mActionDarkTheme->isChecked(); }

void MainViewControls::disableSensorControls(bool aDisable) {
  mActionShowSensorParameters->setEnabled(!aDisable);
  mActionShowFilters->setEnabled(!aDisable);
}

void MainViewControls::disableFindSensors(bool aDisable) {
  mActionFindSensors->setEnabled(!aDisable);
}

// Opens the selection to the full range. Blocking starts before setRange because that call can
// itself clamp the old value and emit valueChanged. Unblocked, handlers run between the steps and
// can read one slider already moved and the other not.
void MainViewControls::setColorSlidersRange(int aMin, int aMax, bool aBlockSignals) {
  const bool minBlocked = aBlockSignals ? mColorRangeMinSlider->blockSignals(true) : false;
  const bool maxBlocked = aBlockSignals ? mColorRangeMaxSlider->blockSignals(true) : false;
  mColorRangeMinSlider->setRange(aMin, aMax);
  mColorRangeMaxSlider->setRange(aMin, aMax);
  mColorRangeMinSlider->setValue(aMin);
  mColorRangeMaxSlider->setValue(aMax);
  if (aBlockSignals) {
    mColorRangeMinSlider->blockSignals(minBlocked);
    mColorRangeMaxSlider->blockSignals(maxBlocked);
  }
}

void MainViewControls::getColorSliderValues(int& aMin, int& aMax) {
  aMin = mColorRangeMinSlider->value();
  aMax = mColorRangeMaxSlider->value();
}

// Both sliders clamp to their current range, so a new range has to be set first. The two values
// are not compared with each other.
void MainViewControls::setColorSliderValues(int aMin, int aMax, bool aBlockSignals) {
  const bool minBlocked = aBlockSignals ? mColorRangeMinSlider->blockSignals(true) : false;
  const bool maxBlocked = aBlockSignals ? mColorRangeMaxSlider->blockSignals(true) : false;
  mColorRangeMinSlider->setValue(aMin);
  mColorRangeMaxSlider->setValue(aMax);
  if (aBlockSignals) {
    mColorRangeMinSlider->blockSignals(minBlocked);
    mColorRangeMaxSlider->blockSignals(maxBlocked);
  }
}

void MainViewControls::setSensorParamsActive(bool aActive) {
  mActionShowSensorParameters->setChecked(aActive);
}

bool MainViewControls::isSensorParamsActive() const {
  return mActionShowSensorParameters->isChecked();
}

bool MainViewControls::isSensorParamsDisabled() const {
  return !mActionShowSensorParameters->isEnabled();
}

void MainViewControls::disableSensorDisconnect(bool aDisable) {
  mActionDisconnect->setEnabled(!aDisable);
}

void MainViewControls::disableProfileSpinBox(bool aDisable) {
  mProfileSpinBox->setDisabled(aDisable);
}

void MainViewControls::disableAcquisitionSnap(bool aDisable) {
  mActionAcquisitionSnap->setEnabled(!aDisable);
}

void MainViewControls::setAcquisitionSnapActive(bool aActive) {
  mActionAcquisitionSnap->setChecked(aActive);
}

void MainViewControls::disableAcquisitionLive(bool aDisable) {
  mActionAcquisitionLive->setEnabled(!aDisable);
}

void MainViewControls::setAcquisitionLiveActive(bool aActive) {
  mActionAcquisitionLive->setChecked(aActive);
}

bool MainViewControls::isAcquisitionLiveActive() const {
  return mActionAcquisitionLive->isChecked();
}

void MainViewControls::disableAcquisitionStop(bool aDisable) {
  mActionAcquisitionStop->setEnabled(!aDisable);
}

void MainViewControls::disableToggleChart(bool aDisable) {
  mActionShowChart->setEnabled(!aDisable);
}

void MainViewControls::setToggleChartActive(bool aActive) { mActionShowChart->setChecked(aActive); }

void MainViewControls::disableTogglePointCloud(bool aDisable) {
  mActionShowPointCloud->setEnabled(!aDisable);
}

// Silent, unlike setToggleChartActive: no toggled handler runs, so only the check mark changes.
void MainViewControls::setTogglePointCloudActive(bool aActive) {
  const bool blocked = mActionShowPointCloud->blockSignals(true);
  mActionShowPointCloud->setChecked(aActive);
  mActionShowPointCloud->blockSignals(blocked);
}

void MainViewControls::disableSaveAsImage(bool aDisable) {
  mActionSaveImageFileAs->setEnabled(!aDisable);
}

void MainViewControls::disableSaveAsPointCloud(bool aDisable) {
  mActionSavePointCloudFileAs->setEnabled(!aDisable);
}

void MainViewControls::showSensorControls(bool aShow) {
  for (QAction* action : mSensorControls) {
    action->setVisible(aShow);
  }
  fitToolBar();
}

void MainViewControls::showDiscoveryControls(bool aShow) {
  for (QAction* action : mDiscoveryControls) {
    action->setVisible(aShow);
  }
  fitToolBar();
}

void MainViewControls::setExecuteActive(bool aActive) {
  mActionExecute->setIcon(QIcon(
      CPixmapTools::loadPixmap(aActive ? Paths::sIconStop : Paths::sIconStart,
                               Styles::sIconSizeToolBar, Styles::sGreenColorKorvane, Qt::black)));
  mActionExecute->setChecked(aActive);
}

void MainViewControls::setAdminMode(bool) {}

// Shared by the three rate displays. aValue is in Hz; from 1000 up it is shown in kHz with one
// decimal, so 1500 reads 1.5 kHz while the tool tip keeps 1500 Hz. A negative value or an overflow
// turns the display from green to red.
void MainViewControls::setRate(QDoubleSpinBox* aDisplay, const QString& aLabel, double aValue,
                               bool aOverflow) {
  aDisplay->setPrefix(QString());
  aDisplay->setSuffix(aValue < 1000 ? QStringLiteral(" Hz") : QStringLiteral(" kHz"));
  aDisplay->setDecimals(1);
  const bool good = aValue >= 0 && !aOverflow;
  aDisplay->setStyleSheet(
      good ? QStringLiteral("QDoubleSpinBox { color: white; background-color: green; }")
           : QStringLiteral("QDoubleSpinBox { color: white; background-color: red; }"));
  aDisplay->setValue(aValue < 1000 ? aValue : aValue / 1000);
  QString tip = aLabel + QString::number(aValue, 'g', 6) + QStringLiteral(" Hz");
  if (aOverflow) {
    tip += QStringLiteral("\nTRIGGER OVERFLOWING!");
  }
  aDisplay->setToolTip(tip);
}

void MainViewControls::onSetFrequency(double aValue, bool triggerOverflow) {
  setRate(mScanRateDisplay, QStringLiteral("Scan rate: "), aValue, triggerOverflow);
}

void MainViewControls::onSetMaxFrequency(double aValue) {
  setRate(mMaxScanRateDisplay, QStringLiteral("Max scan rate: "), aValue, false);
}

void MainViewControls::onSetTransmissionFrequency(double aValue) {
  setRate(mTransmissionRateDisplay, QStringLiteral("Transmission rate: "), aValue, false);
}

// A path already listed keeps its slot. A new one takes the next slot, and the index wraps after
// the fifth: starting from empty, slots 0 to 4 fill in turn and the sixth path replaces slot 0.
void MainViewControls::addRecentFile(const QString& aFilename) {
  if (mRecentFiles.isEmpty()) {
    return;
  }
  for (const QAction* action : mRecentFiles) {
    if (action->text() == aFilename) {
      return;
    }
  }
  const int listed = mOpenFileButton->actions().size();
  const int slot = mRecentFileIndex >= 5 ? 0 : mRecentFileIndex;
  mRecentFiles[slot]->setText(aFilename);
  if (listed <= 5) {
    mOpenFileButton->addAction(mRecentFiles[slot]);
  }
  mRecentFileIndex = slot + 1;
}

// Missing keys fall back to dark theme, mode index 2 and 200 profiles. Mode and profile count are
// restored silently, but the theme action can emit toggled, so its handlers may run during
// loading.
void MainViewControls::loadSettings(const QSettings* aSettings) {
  mActionDarkTheme->setChecked(aSettings->value(QStringLiteral("DarkTheme"), true).toBool());
  setAcquisitionMode(aSettings->value(QStringLiteral("ModeComboBox"), 2).toInt(), true);
  // Back into the spin box it was saved from (the number of profiles to capture).
  setNumberOfProfilesToCapture(aSettings->value(QStringLiteral("ProfileSpinBox"), 200).toInt());
  // Counts the restored paths so that addRecentFile goes on behind them: paths in slots 0 to 2
  // leave 3, and five paths leave 5, which wraps to slot 0 at the next new file.
  mRecentFileIndex = 0;
  for (int slot = 0; slot < 5; ++slot) {
    const QString path = aSettings->value(QStringLiteral("RecentFiles%1").arg(slot)).toString();
    if (!path.isEmpty()) {
      mRecentFiles[slot]->setText(path);
      mOpenFileButton->addAction(mRecentFiles[slot]);
      ++mRecentFileIndex;
    }
  }
}

// Appends without clearing, under the keys that loadSettings looks up. Slots 0 to 4 are indexed
// directly, so five actions must exist by then. A slot without text is saved as an empty string,
// which loadSettings skips.
void MainViewControls::saveSettings(QVector<QPair<QString, QVariant>>& aSettings) {
  aSettings.append({QStringLiteral("DarkTheme"), mActionDarkTheme->isChecked()});
  aSettings.append({QStringLiteral("ModeComboBox"), getAcquisitionMode()});
  aSettings.append({QStringLiteral("ProfileSpinBox"), getProfileIndex()});
  for (int slot = 0; slot < 5; ++slot) {
    aSettings.append({QStringLiteral("RecentFiles%1").arg(slot), mRecentFiles[slot]->text()});
  }
}

// Decides by the window's real state, not by the action's check mark, and then sets the mark to
// match, even if full screen was entered or left some other way.
void MainViewControls::onToggleFullscreen() {
  if (mMainView->isFullScreen()) {
    mMainView->showNormal();
    mActionFullscreen->setChecked(false);
  } else {
    mMainView->showFullScreen();
    mActionFullscreen->setChecked(true);
  }
}

// Modeless: show returns at once. The dialog has no parent, so its release hangs on finished,
// which OK, Cancel and closing the window lead to.
void MainViewControls::showAboutDialog() {
  auto* dialog = new QDialog;
  dialog->setObjectName(QStringLiteral("mAboutDialog"));
  // A closed dialog goes; several may be open at once.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  auto* layout = new QVBoxLayout(dialog);
  // Parentless for now; addLayout below places the form and its labels under the dialog, which
  // then deletes them.
  auto* form = new QFormLayout;
  form->addRow(new QLabel(QStringLiteral("Company: ") + Constants::sCompanyName));
  form->addRow(new QLabel(QStringLiteral("Application: ") + Constants::sAppName));
  form->addRow(
      new QLabel(QStringLiteral("Version: ") + QString::fromStdString(Constants::sVersionApp)));
  layout->addLayout(form);
  layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* row = new QHBoxLayout;
  row->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
  connect(buttons, SIGNAL(accepted()), dialog, SLOT(accept()));
  connect(buttons, SIGNAL(rejected()), dialog, SLOT(reject()));
  row->addWidget(buttons);
  layout->addLayout(row);
  dialog->setFixedWidth(400);
  dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  dialog->setSizeGripEnabled(false);
  dialog->show();
}
