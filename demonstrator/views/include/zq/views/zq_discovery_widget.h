// The device list page: a tree over the discovery model with an add menu and an edit menu;
// turns the user's choices into connect, address-change and firmware signals, takes sensor
// records from the main view model and keeps the list in the settings.
// GUI thread only: discovered sensors reach addSensor queued from the library's threads.
#pragma once

#include <QAction>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QMenu>
#include <QModelIndex>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QSettings>
#include <QString>
#include <QTreeView>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "zq/models/zq_sensor_info.h"
#include "zq/viewmodels/zq_discovery_model.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

class DiscoveryWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DiscoveryWidget(QWidget* aParent = nullptr);
  ~DiscoveryWidget() override;

  // Double-click and the context menus work only in admin mode.
  void onAdminMode(bool aOn);
  // On: sensors (MAC, serial and version shown); off: databases (file location shown).
  void setSensorMode(bool aOn);
  // Replaces the list by the stored one when "DiscoveryWidgetAmount" is above 0.
  void load(const QSettings* aSettings);
  // Appends the list's entries (passwords empty) and their number.
  void save(QVector<QPair<QString, QVariant>>& aSettings);

  DiscoveryModel* getModel() const { return mModel; }
  QTreeView* getTreeView() const { return mTreeView; }
  QMenu* getAddMenu() const { return mAddMenu; }
  QMenu* getEditMenu() const { return mEditMenu; }

 signals:
  void deviceConnectSignal(const QString& aAddress, const QString& aPort, const QString& aName,
                           const QString& aUser, const QString& aPassword,
                           const QString& aFilename);
  // Asks for the sensor's own address to change; the entry follows only on success
  // (onSensorAddressChanged).
  void deviceSetAddressSignal(QString aAddress, int aPort, QString aNewAddress, int aNewPort);
  void updateFirmwareSignal(QString aDeviceAddress, QString aDevicePort,
                            QString aDeviceName = QString());
  void selectionChangedSignal();
  // A sensor-list file (".cfg") dropped on the list; the main window reads it.
  void fileDropped(QString aFilename);

 public slots:
  void clearDeviceList();
  void addSensor(SSensorInfo aRecord);
  void addDevice(DiscoveryModel::SItemInfo aEntry);
  void onAddDevice();
  void onAddDatabase();
  // Connects the first entry labelled aDeviceName.
  void connectDevice(QString aDeviceName);
  // The sensor at aAddress:aPort answers at aNewAddress:aNewPort now: its entries follow.
  void onSensorAddressChanged(QString aAddress, int aPort, QString aNewAddress, int aNewPort);
  // The entries of the sensor at aAddress:aPort show the firmware version it reported.
  void onSensorVersionKnown(const QString& aAddress, const QString& aPort, const QString& aVersion);

 protected:
  void dragEnterEvent(QDragEnterEvent* aEvent) override;
  void dragMoveEvent(QDragMoveEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;

 private slots:
  void initAddContextMenu(QMenu* aMenu);
  void initEditContextMenu(QMenu* aMenu);
  void onCustomContextMenu(const QPoint& aPos);
  void onItemDoubleClicked(const QModelIndex& aIndex = QModelIndex());
  void onRemoveSensor();
  void onEditLabel();
  void onEditAddress();
  void onSetAddress();
  void onUpdate();
  void onSelectionChanged(const QItemSelection& aSelected, const QItemSelection& aDeselected);

 private:
  // Applies "address:port" found in aText to the selected entry and its cells; with aAnnounce
  // it only asks for the sensor's change (the entry follows on success). False without match.
  bool setAddress(const QString& aText, bool aAnnounce);
  void adjustTreeView();
  // A modal form of (label, default text) rows; the texts when accepted, else empty.
  QVector<QString> showDialog(const QString& aTitle,
                              const QVector<QPair<QString, QString>>& aFields);
  QString askText(const QString& aTitle, const QString& aLabel, const QString& aText);
  // "address:port" asked for the selected entry; empty without a selected address.
  QString askAddress(const QString& aTitle);
  void addFromDialog(const QString& aGroup, const QString& aTitle, const QString& aKind,
                     const QVector<QPair<QString, QString>>& aFields);
  void rebuildMenus();
  QAction* makeAction(const QString& aName, const QString& aText, const QString& aIcon,
                      const QString& aToolTip);
  static QStringList droppedSensorLists(const QDropEvent* aEvent);

  DiscoveryModel* mModel;
  QTreeView* mTreeView;
  QHBoxLayout* mLayout;
  QMenu* mAddMenu;
  QMenu* mEditMenu;
  QAction* mActionAddDevice;
  QAction* mActionAddDatabase;
  QAction* mActionRemove;
  QAction* mActionConnect;
  QAction* mActionEditAddress;
  QAction* mActionSetAddress;
  QAction* mActionUpdate;
  bool mAdminMode = false;
  bool mSensorMode = true;
  // The "Address" and "Port" cells of the row selected last; persistent indexes, so that a
  // removed row leaves them invalid instead of dangling.
  QPersistentModelIndex mAddressCell;
  QPersistentModelIndex mPortCell;
};
