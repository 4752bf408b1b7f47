/*
 * Shows a tree of sensors or databases and lets the user add, edit, remove, save and connect to
 * them. New entries come from the add dialogs, addSensor or stored settings, and they meet in
 * addDevice, which hands them to the model and refits the columns. Selecting a row copies its
 * cells into the model's selected item, which the connect, address and firmware handlers then work
 * on. Work on a device itself leaves through signals, and its outcome comes back through slots
 * such as onSensorAddressChanged. Sensor mode picks the columns and menu entries, and admin mode
 * turns on double click and context menus.
 */
#include "zq/views/zq_discovery_widget.h"

#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItem>
#include <QUrl>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_pixmap_tools.h"

namespace {
// The entry number is appended, giving DiscoveryWidget0, DiscoveryWidget1 and so on. save and load
// must build the same keys, or stored lists are no longer found.
const QString sEntryKey = QStringLiteral("DiscoveryWidget");
const QString sAmountKey = QStringLiteral("DiscoveryWidgetAmount");
// Length of a full record as storedFields writes it. From this length on, load also reads user,
// password and file name at positions 8 to 10.
constexpr int sStoredFields = 11;
// Positions 0 to 7, group to state, must be present for load to accept a record.
constexpr int sRequiredFields = 8;
constexpr int sPasswordField = 9;

// Searched anywhere in the text: what surrounds the address stays in the split parts.
const QRegularExpression& addressWithPort() {
  static const QRegularExpression pattern(
      QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\:[0-9]{1,5}"));
  return pattern;
}

const QRegularExpression& addressAlone() {
  static const QRegularExpression pattern(
      QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"));
  return pattern;
}

// The order here is the storage format: load reads the values back by position. The empty string
// holds the password's position 9, so that the file name stays at 10.
QStringList storedFields(const DiscoveryModel::SItemInfo& aEntry) {
  // The password is never written.
  return {aEntry.group, aEntry.address, aEntry.port,    aEntry.macAddress,
          aEntry.label, aEntry.version, aEntry.serial,  aEntry.state,
          aEntry.user,  QString(),      aEntry.filename};
}
}  // namespace

DiscoveryWidget::DiscoveryWidget(QWidget* aParent)
    : QWidget(aParent),
      mModel(new DiscoveryModel),
      mTreeView(new QTreeView(this)),
      mLayout(new QHBoxLayout),
      mAddMenu(new QMenu(this)),
      mEditMenu(new QMenu(this)),
      mActionAddDevice(makeAction(QStringLiteral("mActionAddDevice"), tr("Add device"),
                                  Paths::sIconPlus, tr("Add a device to the discovery list."))),
      mActionAddDatabase(makeAction(QStringLiteral("mActionAddDatabase"), tr("Add database"),
                                    Paths::sIconPlus, tr("Add a database to the discovery list."))),
      mActionRemove(makeAction(QStringLiteral("mActionRemoveDevice"), tr("Remove from list"),
                               Paths::sIconMinus, tr("Remove device of discovery list."))),
      mActionConnect(makeAction(QStringLiteral("mActionConnectDevice"), tr("Connect"),
                                Paths::sIconLink, tr("Connect with the configured address."))),
      mActionEditAddress(makeAction(
          QStringLiteral("mActionEditAddress"), tr("Edit connection address"), Paths::sIconEdit,
          tr("Change the configured ip address to connect to the sensor."))),
      mActionSetAddress(makeAction(
          QStringLiteral("mActionSetAddress"), tr("Modify hardware address"), Paths::sIconEdit,
          tr("Modify the hardware ip address. Please restart the device afterwards."))),
      mActionUpdate(makeAction(QStringLiteral("mActionUpdateFirmware"),
                               QStringLiteral("Update firmware"), Paths::sIconUpload,
                               tr("Update the sensor firmware version."))) {
  // The model is created without a parent, so this call makes the widget its owner and ties its
  // lifetime to it.
  mModel->setParent(this);
  mAddMenu->setObjectName(QStringLiteral("mAddMenu"));
  mEditMenu->setObjectName(QStringLiteral("mEditMenu"));
  setAcceptDrops(true);
  mTreeView->setObjectName(QStringLiteral("mDeviceTree"));
  mTreeView->setAttribute(Qt::WA_MouseTracking);
  // Makes the view emit customContextMenuRequested instead of handling the request itself.
  // onAdminMode connects that signal.
  mTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  mTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // This mode also switches drop acceptance on, so it has to come before the setAcceptDrops(false)
  // calls below, or it would undo them.
  mTreeView->setDragDropMode(QAbstractItemView::DropOnly);
  mTreeView->setDropIndicatorShown(true);
  // The view refuses drops, so they reach this widget, which takes sensor-list files.
  mTreeView->setAcceptDrops(false);
  mTreeView->viewport()->setAcceptDrops(false);
  mTreeView->setIconSize(QSize(25, 25));
  mTreeView->setModel(mModel->getItemModel());

  mLayout->setContentsMargins(1, 1, 1, 1);
  mLayout->addWidget(mTreeView);
  setLayout(mLayout);

  clearDeviceList();
  initAddContextMenu(mAddMenu);
  initEditContextMenu(mEditMenu);
  // setModel creates the view's selection model, so this connection can only be made after it.
  // Setting another model later would bring a new selection model and need a new connection.
  QObject::connect(mTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   &DiscoveryWidget::onSelectionChanged);
}

DiscoveryWidget::~DiscoveryWidget() = default;

// The widget becomes the action's parent. The menus therefore only borrow the actions, and
// clearing a menu does not delete them.
QAction* DiscoveryWidget::makeAction(const QString& aName, const QString& aText,
                                     const QString& aIcon, const QString& aToolTip) {
  auto* action = new QAction(QIcon(CPixmapTools::loadPixmap(aIcon, Styles::sIconSizeToolBar,
                                                            Styles::sGreenColorKorvane, Qt::black)),
                             aText, this);
  action->setObjectName(aName);
  action->setToolTip(aToolTip);
  action->setCheckable(false);
  return action;
}

// The constructor connects neither signal, so double click and context menu do nothing until they
// are connected here. The early return on an unchanged mode prevents a second connection, which
// would run each handler twice per click.
void DiscoveryWidget::onAdminMode(bool aOn) {
  if (aOn == mAdminMode) {
    return;
  }
  mAdminMode = aOn;
  if (aOn) {
    QObject::connect(mTreeView, &QTreeView::doubleClicked, this,
                     &DiscoveryWidget::onItemDoubleClicked);
    QObject::connect(mTreeView, &QTreeView::customContextMenuRequested, this,
                     &DiscoveryWidget::onCustomContextMenu);
  } else {
    QObject::disconnect(mTreeView, &QTreeView::doubleClicked, this,
                        &DiscoveryWidget::onItemDoubleClicked);
    QObject::disconnect(mTreeView, &QTreeView::customContextMenuRequested, this,
                        &DiscoveryWidget::onCustomContextMenu);
  }
}

// The address file column and the hardware columns exclude each other: sensors show MAC address,
// serial and version, databases show the file location. The menus are rebuilt last because they
// read mSensorMode.
void DiscoveryWidget::setSensorMode(bool aOn) {
  mSensorMode = aOn;
  for (int column = DiscoveryModel::ColumnDevice; column <= DiscoveryModel::ColumnPort; ++column) {
    mTreeView->setColumnHidden(column, false);
  }
  mTreeView->setColumnHidden(DiscoveryModel::ColumnFileLocation, aOn);
  for (int column : {DiscoveryModel::ColumnMacAddress, DiscoveryModel::ColumnSerial,
                     DiscoveryModel::ColumnVersion}) {
    mTreeView->setColumnHidden(column, !aOn);
  }
  rebuildMenus();
}

void DiscoveryWidget::rebuildMenus() {
  initAddContextMenu(mAddMenu);
  initEditContextMenu(mEditMenu);
}

// Both actions are connected whatever the mode, but the menu gets just the one that fits it. A
// mode change therefore needs a rebuild through rebuildMenus to show.
void DiscoveryWidget::initAddContextMenu(QMenu* aMenu) {
  aMenu->clear();
  aMenu->setToolTipsVisible(true);
  // Connected once however often the menus are rebuilt.
  QObject::disconnect(mActionAddDevice, &QAction::triggered, this, &DiscoveryWidget::onAddDevice);
  QObject::disconnect(mActionAddDatabase, &QAction::triggered, this,
                      &DiscoveryWidget::onAddDatabase);
  QObject::connect(mActionAddDevice, &QAction::triggered, this, &DiscoveryWidget::onAddDevice);
  QObject::connect(mActionAddDatabase, &QAction::triggered, this, &DiscoveryWidget::onAddDatabase);
  aMenu->addAction(mSensorMode ? mActionAddDevice : mActionAddDatabase);
}

void DiscoveryWidget::initEditContextMenu(QMenu* aMenu) {
  aMenu->clear();
  aMenu->setToolTipsVisible(true);
  // The order of this table is the order in the menu. Outside sensor mode the two sensor-only rows
  // drop out, leaving connect, edit address and remove. Connect has no handler here because it is
  // wired separately below.
  const struct {
    QAction* mAction;
    void (DiscoveryWidget::*mHandler)();
    bool mSensorsOnly;
  } entries[] = {
      {mActionConnect, nullptr, false},
      {mActionEditAddress, &DiscoveryWidget::onEditAddress, false},
      {mActionSetAddress, &DiscoveryWidget::onSetAddress, true},
      {mActionUpdate, &DiscoveryWidget::onUpdate, true},
      {mActionRemove, &DiscoveryWidget::onRemoveSensor, false},
  };
  // A lambda cannot be named in a disconnect, so all triggered connections from this action to the
  // widget are dropped. Without this, each rebuild would add another lambda and one click would
  // connect several times.
  QObject::disconnect(mActionConnect, &QAction::triggered, this, nullptr);
  QObject::connect(mActionConnect, &QAction::triggered, this, [this] { onItemDoubleClicked(); });
  for (const auto& entry : entries) {
    if (entry.mHandler != nullptr) {
      QObject::disconnect(entry.mAction, &QAction::triggered, this, entry.mHandler);
      QObject::connect(entry.mAction, &QAction::triggered, this, entry.mHandler);
    }
    if (entry.mSensorsOnly && !mSensorMode) {
      continue;
    }
    // A separator goes in front of each entry but the first, so skipped entries leave no doubled
    // or leading lines.
    if (!aMenu->isEmpty()) {
      aMenu->addSeparator();
    }
    aMenu->addAction(entry.mAction);
  }
}

// The clicked position and the selected address together choose the menu. A cell with no address
// selected, such as after choosing a row without one, opens the add menu; with an address
// selected, the edit menu opens. A click on empty space gives an invalid index and a null cell, so
// no menu appears.
void DiscoveryWidget::onCustomContextMenu(const QPoint& aPos) {
  const QModelIndex index = mTreeView->indexAt(aPos);
  const QString& address = mModel->getSelectedItemAddress();
  const QStandardItem* cell = mModel->getItemModel()->itemFromIndex(index);
  // The position comes in the viewport's coordinates.
  QWidget* origin = mTreeView->viewport();
  if (cell != nullptr && address.isEmpty()) {
    mAddMenu->exec(origin->mapToGlobal(aPos + QPoint(0, 15)));
  } else if (index.isValid() && !address.isEmpty()) {
    mEditMenu->exec(origin->mapToGlobal(aPos));
  }
}

// Rebuilds the selected entry from the newly selected cells. When nothing new is selected, for
// example after the selection is cleared, the entry stays blank and the model's selected item is
// overwritten with it, which makes the handlers that test for an empty address do nothing.
void DiscoveryWidget::onSelectionChanged(const QItemSelection& aSelected, const QItemSelection&) {
  DiscoveryModel::SItemInfo entry;
  // Both cells are reset first so that setAddress cannot write into a row selected earlier.
  mAddressCell = QPersistentModelIndex();
  mPortCell = QPersistentModelIndex();
  const QStandardItemModel* items = mModel->getItemModel();
  for (const QModelIndex& index : aSelected.indexes()) {
    const QStandardItem* cell = items->itemFromIndex(index);
    if (cell == nullptr) {
      continue;
    }
    switch (index.column()) {
      case DiscoveryModel::ColumnDevice:
        entry.label = cell->text();
        // The user name travels in the hidden role of the device cell, and the password likewise
        // in that of the address cell, so neither is part of the displayed text.
        entry.user = cell->data(DiscoveryModel::sHiddenDataRole).toString();
        break;
      case DiscoveryModel::ColumnState:
        entry.state = cell->text();
        break;
      case DiscoveryModel::ColumnAddress:
        entry.address = cell->text();
        entry.password = cell->data(DiscoveryModel::sHiddenDataRole).toString();
        // Kept as a persistent index, which follows its row when others are inserted or removed
        // and turns invalid when the row itself goes.
        mAddressCell = index;
        break;
      case DiscoveryModel::ColumnPort:
        entry.port = cell->text();
        mPortCell = index;
        break;
      case DiscoveryModel::ColumnMacAddress:
        entry.macAddress = cell->text();
        break;
      case DiscoveryModel::ColumnSerial:
        entry.serial = cell->text();
        break;
      case DiscoveryModel::ColumnFileLocation:
        entry.filename = cell->text();
        break;
      default:
        break;
    }
  }
  // The model has to hold the new entry before the signal goes out, so that receivers asking for
  // the selection get the current one.
  mModel->setSelectedItem(entry);
  emit selectionChangedSignal();
}

// The index is ignored and the model's selected item is used instead. That lets the Connect menu
// action share this handler without having an index to pass.
void DiscoveryWidget::onItemDoubleClicked(const QModelIndex&) {
  const DiscoveryModel::SItemInfo& selected = mModel->getSelectedItem();
  if (selected.address.isEmpty()) {
    qWarning() << "onItemDoubleClicked"
               << "DiscoveryWidget selection is empty!";
    return;
  }
  qDebug() << "onItemDoubleClicked" << selected.address << selected.port;
  emit deviceConnectSignal(selected.address, selected.port, selected.label, selected.user,
                           selected.password, selected.filename);
}

// Looks in the whole list, independent of the selection. The first entry with exactly this label
// wins, and an unknown name emits nothing.
void DiscoveryWidget::connectDevice(QString aDeviceName) {
  for (const DiscoveryModel::SItemInfo& entry : mModel->getItemList()) {
    if (entry.label == aDeviceName) {
      qDebug() << "connect" << entry.user << entry.filename;
      emit deviceConnectSignal(entry.address, entry.port, entry.label, entry.user, entry.password,
                               entry.filename);
      return;
    }
  }
}

// Serves both address dialogs. With aAnnounce false it changes the list entry and its visible
// cells at once; with true it only emits the request, and the entry moves later through
// onSensorAddressChanged. Returns false when the text contains no address with port.
bool DiscoveryWidget::setAddress(const QString& aText, bool aAnnounce) {
  if (!addressWithPort().match(aText).hasMatch()) {
    qDebug() << "setAddress"
             << "IP incorrect:" << aText;
    return false;
  }
  const int colon = aText.indexOf(QLatin1Char(':'));
  const QString newAddress = aText.left(colon);
  const QString newPort = aText.mid(colon + 1);
  const QString oldAddress = mModel->getSelectedItemAddress();
  const QString oldPort = mModel->getSelectedItemPort();
  if (aAnnounce) {
    // The entry keeps its address until the sensor has taken the new one.
    emit deviceSetAddressSignal(oldAddress, oldPort.toInt(), newAddress, newPort.toInt());
    return true;
  }
  DiscoveryModel::SItemInfo edited = mModel->getSelectedItem();
  edited.address = newAddress;
  edited.port = newPort;
  mModel->editSelectedItem(edited);
  QStandardItemModel* items = mModel->getItemModel();
  // These cells were recorded when the row was selected. They are invalid if the row has gone
  // since, and then the write is skipped.
  if (mAddressCell.isValid()) {
    items->setData(mAddressCell, newAddress, Qt::DisplayRole);
  }
  if (mPortCell.isValid()) {
    items->setData(mPortCell, newPort, Qt::DisplayRole);
  }
  return true;
}

// Second half of the hardware address change: the entry is looked up by its old address and port.
// Ports arrive as numbers and are turned into text, since entries store them that way.
void DiscoveryWidget::onSensorAddressChanged(QString aAddress, int aPort, QString aNewAddress,
                                             int aNewPort) {
  (void)mModel->moveAddress(aAddress, QString::number(aPort), aNewAddress,
                            QString::number(aNewPort));
}

void DiscoveryWidget::onSensorVersionKnown(const QString& aAddress, const QString& aPort,
                                           const QString& aVersion) {
  // The columns are refitted only when the model reports a result above zero.
  if (mModel->setVersion(aAddress, aPort, aVersion) > 0) {
    adjustTreeView();
  }
}

// Cancelling and confirming an empty field both give an empty string, so callers treat empty as
// "change nothing".
QString DiscoveryWidget::askText(const QString& aTitle, const QString& aLabel,
                                 const QString& aText) {
  bool accepted = false;
  const QString text =
      QInputDialog::getText(this, aTitle, aLabel, QLineEdit::Normal, aText, &accepted,
                            Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  return accepted ? text : QString();
}

QString DiscoveryWidget::askAddress(const QString& aTitle) {
  if (mModel->getSelectedItemAddress().isEmpty()) {
    return QString();
  }
  return askText(
      aTitle, tr("Address and port:"),
      mModel->getSelectedItemAddress() + QStringLiteral(":") + mModel->getSelectedItemPort());
}

void DiscoveryWidget::onEditAddress() {
  const QString text = askAddress(tr("Edit connect address"));
  if (!text.isEmpty()) {
    (void)setAddress(text, false);
  }
}

void DiscoveryWidget::onSetAddress() {
  const QString text = askAddress(tr("Modify hardware address"));
  if (text.isEmpty()) {
    return;
  }
  // setAddress makes the same test; doing it here logs a rejected text under this handler's name.
  if (!addressWithPort().match(text).hasMatch()) {
    qDebug() << "onSetAddress"
             << "IP incorrect:" << text;
    return;
  }
  (void)setAddress(text, true);
}

// An entry without a label cannot be given one here, and an existing label cannot be emptied,
// because an empty answer counts as cancelled.
void DiscoveryWidget::onEditLabel() {
  if (mModel->getSelectedItemLabel().isEmpty()) {
    return;
  }
  const QString text = askText(tr("Edit device label"), QString(), mModel->getSelectedItemLabel());
  if (!text.isEmpty()) {
    DiscoveryModel::SItemInfo edited = mModel->getSelectedItem();
    edited.label = text;
    mModel->editSelectedItem(edited);
  }
}

void DiscoveryWidget::onUpdate() {
  const DiscoveryModel::SItemInfo& selected = mModel->getSelectedItem();
  if (!selected.address.isEmpty()) {
    emit updateFirmwareSignal(selected.address, selected.port, selected.label);
  }
}

// Removal goes by the view's current index, unlike the other edit handlers, which use the model's
// selected item.
void DiscoveryWidget::onRemoveSensor() { mModel->removeItem(mTreeView->currentIndex()); }

void DiscoveryWidget::clearDeviceList() { mModel->removeItems(); }

void DiscoveryWidget::addDevice(DiscoveryModel::SItemInfo aEntry) {
  mModel->addItem(aEntry);
  adjustTreeView();
}

// Rows are expanded first because collapsed children are not measured. Each column gets 40 pixels
// beyond its contents and the device column 60 more: contents of 120 end at 220. Resizing to
// contents first keeps the padding from growing with repeated calls.
void DiscoveryWidget::adjustTreeView() {
  mTreeView->expandAll();
  for (int column = DiscoveryModel::ColumnDevice; column <= DiscoveryModel::ColumnVersion;
       ++column) {
    mTreeView->resizeColumnToContents(column);
    mTreeView->setColumnWidth(column, mTreeView->columnWidth(column) + 40);
  }
  mTreeView->setColumnWidth(DiscoveryModel::ColumnDevice,
                            mTreeView->columnWidth(DiscoveryModel::ColumnDevice) + 60);
}

// The model name becomes the label. User, password and file name stay empty, as the record
// supplies none of them here.
void DiscoveryWidget::addSensor(SSensorInfo aRecord) {
  DiscoveryModel::SItemInfo entry;
  entry.group = QString::fromStdString(aRecord.mGroup);
  entry.address = QString::fromStdString(aRecord.mIpAddress);
  entry.port = QString::fromStdString(aRecord.mPort);
  entry.macAddress = QString::fromStdString(aRecord.mMacAddress);
  entry.label = QString::fromStdString(aRecord.mModelName);
  entry.version = QString::fromStdString(aRecord.mFirmwareVersion);
  entry.serial = QString::fromStdString(aRecord.mSerialNumber);
  entry.state = QString::fromStdString(aRecord.mState);
  addDevice(entry);
}

// Builds one text field per label and default value, and blocks until the dialog closes. The texts
// come back in the order of aFields; cancelling gives an empty vector.
QVector<QString> DiscoveryWidget::showDialog(const QString& aTitle,
                                             const QVector<QPair<QString, QString>>& aFields) {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("mDeviceDialog"));
  dialog.setWindowTitle(aTitle);
  auto* form = new QFormLayout(&dialog);
  QVector<QLineEdit*> edits;
  for (const auto& field : aFields) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(field.second);
    row->addWidget(edit);
    // The wording of the label decides the kind of field: "password" in it masks the input, and
    // "file" adds a browse button.
    if (field.first.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
      edit->setEchoMode(QLineEdit::Password);
    }
    if (field.first.contains(QStringLiteral("file"), Qt::CaseInsensitive)) {
      auto* browse = new QPushButton(QStringLiteral("..."));
      browse->setMaximumWidth(24);
      row->addWidget(browse);
      // The text field is the connection's context object, so the connection ends with the field
      // the lambda writes to.
      QObject::connect(browse, &QPushButton::clicked, edit, [edit] {
        // A cancelled choice empties the field.
        edit->setText(QFileDialog::getOpenFileName(
            nullptr, tr("Open File"), QString(),
            QStringLiteral("TAVO 5 Parameterization (*.tavo5);;Database Backup (*.sqlite3)"),
            nullptr, QFileDialog::DontUseNativeDialog));
      });
    }
    form->addRow(field.first, row);
    edits.append(edit);
  }
  form->addRow(QString(), new QWidget);
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QVector<QString> result;
  // The texts are copied out while the dialog still exists, because the fields are its children
  // and are destroyed with it on return.
  if (dialog.exec() == QDialog::Accepted) {
    for (const QLineEdit* edit : edits) {
      result.append(edit->text());
    }
  }
  return result;
}

// Relies on the field order name, address, port, then optionally user, password and file. A bad
// address is reported to the user and nothing is added.
void DiscoveryWidget::addFromDialog(const QString& aGroup, const QString& aTitle,
                                    const QString& aKind,
                                    const QVector<QPair<QString, QString>>& aFields) {
  const QVector<QString> texts = showDialog(aTitle, aFields);
  // Covers the cancelled dialog, which returns no texts, and guarantees that positions 0 to 2 can
  // be read below.
  if (texts.size() <= 2) {
    return;
  }
  const QString& address = texts.at(1);
  if (!addressAlone().match(address).hasMatch()) {
    qDebug() << (aGroup == QLatin1String("Database") ? "onAddDatabase" : "onAddDevice")
             << "IP incorrect:" << address;
    QMessageBox::critical(this, tr("Error has occurred"),
                          aKind + QStringLiteral(" ") + address + tr(" is incorrect!"),
                          QMessageBox::Ok);
    return;
  }
  DiscoveryModel::SItemInfo entry;
  entry.group = aGroup;
  entry.label = texts.at(0);
  entry.address = address;
  entry.port = texts.at(2);
  // value() gives an empty string past the end, so the three-field device form passes through here
  // as well as the six-field database form.
  entry.user = texts.value(3);
  entry.password = texts.value(4);
  entry.filename = texts.value(5);
  addDevice(entry);
}

void DiscoveryWidget::onAddDevice() {
  addFromDialog(QStringLiteral("Sensors"), tr("Add device"), tr("Device address"),
                {{tr("Name:"), QStringLiteral("Korvane Sensor")},
                 {tr("Address:"), QStringLiteral("192.168.178.200")},
                 {tr("Port:"), QStringLiteral("40")}});
}

void DiscoveryWidget::onAddDatabase() {
  addFromDialog(QStringLiteral("Database"), tr("Add database"), tr("Database address"),
                {{tr("Name:"), QStringLiteral("Database")},
                 {tr("Address:"), QStringLiteral("127.0.0.1")},
                 {tr("Port:"), QStringLiteral("5433")},
                 {tr("User:"), QStringLiteral("postgres")},
                 {tr("Password:"), QString()},
                 {tr("File:"), QString()}});
}

// Appends to the caller's list without touching what is already there. Two entries give
// DiscoveryWidget0, DiscoveryWidget1 and an amount of 2. The amount limits what load reads, so
// higher-numbered keys left in the settings are ignored.
void DiscoveryWidget::save(QVector<QPair<QString, QVariant>>& aSettings) {
  const QVector<DiscoveryModel::SItemInfo>& entries = mModel->getItemList();
  for (int n = 0; n < entries.size(); ++n) {
    aSettings.append({sEntryKey + QString::number(n), storedFields(entries.at(n))});
  }
  aSettings.append({sAmountKey, entries.size()});
}

void DiscoveryWidget::load(const QSettings* aSettings) {
  const int count = aSettings->value(sAmountKey, 0).toInt();
  // A missing or zero amount leaves the present list as it is; it is cleared only when there are
  // records to read.
  if (count <= 0) {
    return;
  }
  clearDeviceList();
  for (int n = 0; n < count; ++n) {
    const QStringList fields = aSettings->value(sEntryKey + QString::number(n)).toStringList();
    // A missing key yields an empty list and is skipped like a record that is too short. The loop
    // carries on, so one gap does not lose the entries after it.
    if (fields.size() < sRequiredFields) {
      continue;
    }
    DiscoveryModel::SItemInfo entry;
    entry.group = fields.at(0);
    entry.address = fields.at(1);
    entry.port = fields.at(2);
    entry.macAddress = fields.at(3);
    entry.label = fields.at(4);
    entry.version = fields.at(5);
    entry.serial = fields.at(6);
    entry.state = fields.at(7);
    // Records of 8 to 10 fields are still loaded, with user, password and file name left empty.
    if (fields.size() >= sStoredFields) {
      entry.user = fields.at(8);
      entry.password = fields.at(sPasswordField);
      entry.filename = fields.at(10);
    }
    addDevice(entry);
  }
}

// Returns the local paths ending in .cfg, in any letter case. A URL that is not a local file gives
// an empty path and drops out. The three drag and drop handlers share this test, so they agree on
// what is acceptable.
QStringList DiscoveryWidget::droppedSensorLists(const QDropEvent* aEvent) {
  QStringList files;
  if (aEvent->mimeData() == nullptr) {
    return files;
  }
  for (const QUrl& url : aEvent->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    if (path.endsWith(QStringLiteral(".cfg"), Qt::CaseInsensitive)) {
      files.append(path);
    }
  }
  return files;
}

// Qt sends the later move and drop events only if the drag is accepted on entry, so the files are
// already checked here.
void DiscoveryWidget::dragEnterEvent(QDragEnterEvent* aEvent) {
  if (!droppedSensorLists(aEvent).isEmpty()) {
    aEvent->acceptProposedAction();
  }
}

void DiscoveryWidget::dragMoveEvent(QDragMoveEvent* aEvent) {
  if (!droppedSensorLists(aEvent).isEmpty()) {
    aEvent->acceptProposedAction();
  }
}

// Emits one signal per matching file. In a mixed drop the other files are passed over, and the
// drop is accepted as soon as one file matched.
void DiscoveryWidget::dropEvent(QDropEvent* aEvent) {
  const QStringList files = droppedSensorLists(aEvent);
  for (const QString& file : files) {
    qDebug() << "dropEvent" << file;
    emit fileDropped(file);
  }
  if (!files.isEmpty()) {
    aEvent->acceptProposedAction();
  }
}
