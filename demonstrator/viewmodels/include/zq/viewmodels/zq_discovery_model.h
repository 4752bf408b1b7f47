// The device list's entries: a flat list (what is saved, searched and connected from) and the
// eight-column tree the device page shows, with the entry the user selected last.
// GUI thread only; nothing is locked.
#pragma once

#include <QHash>
#include <QModelIndex>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QVector>
#include <functional>
#include <vector>

class DiscoveryModel : public QStandardItemModel {
  Q_OBJECT

 public:
  // One device entry; the field order is the order of the stored string lists.
  struct SItemInfo {
    QString group;
    QString address;
    QString port;
    QString macAddress;
    QString label;
    QString version;
    QString serial;
    QString state;
    QString user;
    QString password;
    QString filename;
  };

  enum EColumn : int {
    ColumnDevice = 0,
    ColumnState = 1,
    ColumnAddress = 2,
    ColumnPort = 3,
    ColumnMacAddress = 4,
    ColumnSerial = 5,
    ColumnVersion = 6,
    ColumnFileLocation = 7,
    ColumnCount = 8
  };
  // The user name rides on the "Device" cell, the password on the "Address" cell.
  static constexpr int sHiddenDataRole = Qt::UserRole + 1;

  DiscoveryModel();
  ~DiscoveryModel() override;

  QStandardItemModel* getItemModel() const { return mItemModel; }
  QVector<SItemInfo>& getItemList() { return mItemList; }
  int getItemListSize() const { return mItemList.size(); }

  QString& getSelectedItemLabel() { return mSelectedItem.label; }
  QString& getSelectedItemAddress() { return mSelectedItem.address; }
  QString& getSelectedItemPort() { return mSelectedItem.port; }
  QString& getSelectedItemState() { return mSelectedItem.state; }
  QString& getSelectedItemUser() { return mSelectedItem.user; }
  QString& getSelectedItemPassword() { return mSelectedItem.password; }
  QString& getSelectedItemFilename() { return mSelectedItem.filename; }
  const SItemInfo& getSelectedItem() const { return mSelectedItem; }
  void setSelectedItem(const SItemInfo& aItem) { mSelectedItem = aItem; }

  // Ignores an entry equal to a listed one in all but MAC, version and state.
  void addItem(SItemInfo aItem);
  // Erases the list entry of the selected item and the tree row of aIndex.
  void removeItem(const QModelIndex& aIndex);
  // Back to the lone "Devices" row with an empty list; the selected item stays.
  void removeItems();
  // Label, address and port of the list entry that is the selected item; the selected item
  // takes the new address and port. The tree is the caller's.
  void editSelectedItem(const SItemInfo& aItem);
  // Every entry listed at aAddress:aPort, in the list and in the tree, moves to
  // aNewAddress:aNewPort (a sensor whose own address changed); answers how many moved.
  int moveAddress(const QString& aAddress, const QString& aPort, const QString& aNewAddress,
                  const QString& aNewPort);
  // Every entry listed at aAddress:aPort, in the list and in the tree, shows aVersion (what a
  // connected sensor reports; discovery brings none); answers how many rows show it.
  int setVersion(const QString& aAddress, const QString& aPort, const QString& aVersion);
  bool compareItemList(const std::vector<SItemInfo>& aOther) const;

 private:
  QStandardItem* groupItem(const QString& aGroup);
  // Calls aVisit with the cells of every tree row below aParent listed at aAddress:aPort (an
  // empty address matches none); answers how many.
  int visitRowsAt(QStandardItem* aParent, const QString& aAddress, const QString& aPort,
                  const std::function<void(QStandardItem* aParent, int aRow)>& aVisit);

  QStandardItemModel* mItemModel;         // owned: the tree the view shows
  QHash<QString, QStandardItem*> mItems;  // not owning: group rows, and "root"
  QVector<SItemInfo> mItemList;
  SItemInfo mSelectedItem;
};
