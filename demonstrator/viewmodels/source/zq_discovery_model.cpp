/*
 * Keeps the discovered devices twice: as entries in mItemList and as rows of the tree in
 * mItemModel. addItem drops repeats, stores the entry and hangs a row under its group's item,
 * which groupItem finds in mItems or creates below the "Devices" row. removeItems empties both
 * sides and puts the "Devices" row back, so it has to run before a named group can be added; the
 * constructor sees to that. removeItem and editSelectedItem find their entry by comparing with
 * mSelectedItem, which must describe the selected row before either is called.
 */
#include "zq/viewmodels/zq_discovery_model.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_pixmap_tools.h"
#include "zq_palette_icon_engine.h"

namespace {
const QString sRootKey = QStringLiteral("root");
const QString sDevicesGroup = QStringLiteral("Devices");
constexpr Qt::Alignment sCentred = Qt::AlignHCenter | Qt::AlignVCenter;

QFont cellFont() {
  QFont font(QStringLiteral("Segoe UI"), 12, QFont::Normal, false);
  return font;
}

QStandardItem* makeCell(const QString& aText, Qt::Alignment aAlignment, bool aAlign,
                        bool aEditable) {
  auto* cell = new QStandardItem(aText);
  cell->setFont(cellFont());
  if (aAlign) {
    cell->setTextAlignment(aAlignment);
  }
  cell->setEditable(aEditable);
  return cell;
}

// Ignores case and takes "ORVO" at the start or "Sensor" anywhere, so "Wind sensors" gets the
// first icon. QIcon owns the engine it is given, so nothing here deletes it.
QIcon groupIcon(const QString& aGroup) {
  if (aGroup.startsWith(QStringLiteral("ORVO"), Qt::CaseInsensitive) ||
      aGroup.contains(QStringLiteral("Sensor"), Qt::CaseInsensitive)) {
    // Black on transparent as drawn; in the palette's text colour, so that the dark theme
    // shows it too.
    return QIcon(new CPaletteIconEngine(Paths::sIconOrvo340));
  }
  return QIcon(CPixmapTools::loadPixmap(Paths::sIconStorage, QSize(25, 25),
                                        Styles::sGreenColorKorvane, Qt::black));
}

// The fields that tell two entries apart: state, version and MAC may change between two
// sightings of one device.
bool sameEntry(const DiscoveryModel::SItemInfo& aLeft, const DiscoveryModel::SItemInfo& aRight) {
  return aLeft.group == aRight.group && aLeft.label == aRight.label &&
         aLeft.address == aRight.address && aLeft.port == aRight.port &&
         aLeft.serial == aRight.serial && aLeft.user == aRight.user &&
         aLeft.password == aRight.password && aLeft.filename == aRight.filename;
}

// How the selected item (read back from the tree, without group or version) finds its entry.
bool sameDevice(const DiscoveryModel::SItemInfo& aLeft, const DiscoveryModel::SItemInfo& aRight) {
  return aLeft.label == aRight.label && aLeft.address == aRight.address &&
         aLeft.port == aRight.port && aLeft.macAddress == aRight.macAddress &&
         aLeft.serial == aRight.serial;
}
}  // namespace

DiscoveryModel::DiscoveryModel() : mItemModel(new QStandardItemModel(0, ColumnCount, this)) {
  const QStringList headers = {tr("Device"),      tr("State"),  tr("Address"), tr("Port"),
                               tr("MAC address"), tr("Serial"), tr("Version"), tr("File location")};
  // headers.at needs a title for each column, so ColumnCount, this list and the row built in
  // addItem have to grow together.
  for (int column = 0; column < ColumnCount; ++column) {
    mItemModel->setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
    mItemModel->setHeaderData(column, Qt::Horizontal, QVariant::fromValue(int(sCentred)),
                              Qt::TextAlignmentRole);
  }
  removeItems();
}

DiscoveryModel::~DiscoveryModel() {
  mItemList.clear();
  mItems.clear();
  // Deleting the model also takes it off this object's child list, so the QObject destructor does
  // not delete it again.
  delete mItemModel;
}

QStandardItem* DiscoveryModel::groupItem(const QString& aGroup) {
  if (QStandardItem* found = mItems.value(aGroup, nullptr)) {
    return found;
  }
  // The "Devices" group stands for the top level itself; its row then serves as the root of the
  // named groups.
  if (aGroup == sDevicesGroup) {
    return mItemModel->invisibleRootItem();
  }
  QStandardItem* root = mItems.value(sRootKey, nullptr);
  if (root == nullptr) {
    return nullptr;
  }
  // A hand-edited stored entry without group hangs straight under the root row.
  if (aGroup.isEmpty()) {
    return root;
  }
  auto* group = new QStandardItem(groupIcon(aGroup), aGroup);
  group->setFont(cellFont());
  group->setEditable(false);
  root->appendRow(group);
  mItems.insert(aGroup, group);
  return group;
}

void DiscoveryModel::addItem(SItemInfo aItem) {
  for (const SItemInfo& listed : mItemList) {
    // A device seen again with only a new state, version or MAC address counts as listed: neither
    // its entry nor its row is updated here.
    if (sameEntry(listed, aItem)) {
      return;
    }
  }
  // The "Devices" row only holds the groups, so it stays out of mItemList and therefore out of
  // compareItemList.
  if (aItem.group != sDevicesGroup) {
    mItemList.append(aItem);
  }
  QStandardItem* parent = groupItem(aItem.group);
  if (parent == nullptr || aItem.label.isEmpty()) {
    return;
  }
  QList<QStandardItem*> row;
  row.reserve(ColumnCount);
  // A MAC text without ":" and a version without "." show as empty cells, while the entry in
  // mItemList keeps what was received: version "7" gives a blank cell, "7.1" is shown.
  row << makeCell(aItem.label, {}, false, false) << makeCell(aItem.state, sCentred, true, false)
      << makeCell(aItem.address, Qt::AlignRight, true, true)
      << makeCell(aItem.port, Qt::AlignRight, true, true)
      << makeCell(aItem.macAddress.contains(QLatin1Char(':')) ? aItem.macAddress : QString(),
                  sCentred, true, false)
      << makeCell(aItem.serial, sCentred, true, false)
      << makeCell(aItem.version.contains(QLatin1Char('.')) ? aItem.version : QString(), sCentred,
                  true, false)
      << makeCell(aItem.filename, sCentred, true, false);
  // User and password have no column; they ride on the device and address cells under a separate
  // role.
  row.at(ColumnDevice)->setData(aItem.user, sHiddenDataRole);
  row.at(ColumnAddress)->setData(aItem.password, sHiddenDataRole);
  parent->appendRow(row);
  if (parent == mItemModel->invisibleRootItem()) {
    // The newest top-level row holds the groups made from now on.
    mItems.insert(sRootKey, row.at(ColumnDevice));
  }
}

// The entry is found through mSelectedItem and the row through aIndex, so both have to name the
// same device. aIndex may lie in any column of the row.
void DiscoveryModel::removeItem(const QModelIndex& aIndex) {
  for (auto entry = mItemList.begin(); entry != mItemList.end(); ++entry) {
    if (sameDevice(*entry, mSelectedItem)) {
      mItemList.erase(entry);
      break;
    }
  }
  const QModelIndex first = aIndex.sibling(aIndex.row(), 0);
  if (first.isValid()) {
    mItemModel->removeRow(first.row(), first.parent());
  }
}

void DiscoveryModel::removeItems() {
  while (mItemModel->rowCount() > 0) {
    mItemModel->removeRow(mItemModel->rowCount() - 1);
  }
  // The rows deleted above took their items with them, so the pointers in mItems are dead and must
  // go before addItem consults the table.
  mItems.clear();
  mItemList.clear();
  SItemInfo devices;
  devices.group = sDevicesGroup;
  devices.label = sDevicesGroup;
  addItem(devices);
}

void DiscoveryModel::editSelectedItem(const SItemInfo& aItem) {
  for (SItemInfo& entry : mItemList) {
    if (sameDevice(entry, mSelectedItem)) {
      entry.label = aItem.label;
      entry.address = aItem.address;
      entry.port = aItem.port;
      mSelectedItem.address = aItem.address;
      mSelectedItem.port = aItem.port;
      return;
    }
  }
}

// Moves the entries and rows at the old address and port and returns the number of rows: a device
// listed under two groups gives 2. mSelectedItem moves along, so that sameDevice still finds its
// entry.
int DiscoveryModel::moveAddress(const QString& aAddress, const QString& aPort,
                                const QString& aNewAddress, const QString& aNewPort) {
  for (SItemInfo& entry : mItemList) {
    if (entry.address == aAddress && entry.port == aPort) {
      entry.address = aNewAddress;
      entry.port = aNewPort;
    }
  }
  if (mSelectedItem.address == aAddress && mSelectedItem.port == aPort) {
    mSelectedItem.address = aNewAddress;
    mSelectedItem.port = aNewPort;
  }
  return visitRowsAt(mItemModel->invisibleRootItem(), aAddress, aPort,
                     [&](QStandardItem* aParent, int aRow) {
                       aParent->child(aRow, ColumnAddress)->setText(aNewAddress);
                       aParent->child(aRow, ColumnPort)->setText(aNewPort);
                     });
}

int DiscoveryModel::setVersion(const QString& aAddress, const QString& aPort,
                               const QString& aVersion) {
  // The same rule as a new row's cell: a text without "." is no version.
  if (!aVersion.contains(QLatin1Char('.'))) {
    return 0;
  }
  for (SItemInfo& entry : mItemList) {
    if (entry.address == aAddress && entry.port == aPort) {
      entry.version = aVersion;
    }
  }
  return visitRowsAt(mItemModel->invisibleRootItem(), aAddress, aPort,
                     [&](QStandardItem* aParent, int aRow) {
                       if (QStandardItem* cell = aParent->child(aRow, ColumnVersion)) {
                         cell->setText(aVersion);
                       }
                     });
}

// Walks the tree depth first. Children hang on the first cell of a row, so the search goes down
// through ColumnDevice; a group row has no address cell and is not visited, but its children are
// searched. An empty aAddress matches nothing, which keeps out the "Devices" row with its empty
// address and port.
int DiscoveryModel::visitRowsAt(QStandardItem* aParent, const QString& aAddress,
                                const QString& aPort,
                                const std::function<void(QStandardItem*, int)>& aVisit) {
  int visited = 0;
  for (int row = 0; row < aParent->rowCount(); ++row) {
    const QStandardItem* address = aParent->child(row, ColumnAddress);
    const QStandardItem* port = aParent->child(row, ColumnPort);
    // Read before the visit, which may change these cells.
    QStandardItem* first = aParent->child(row, ColumnDevice);
    if (address != nullptr && port != nullptr && address->text() == aAddress &&
        port->text() == aPort && !aAddress.isEmpty()) {
      aVisit(aParent, row);
      ++visited;
    }
    if (first != nullptr) {
      visited += visitRowsAt(first, aAddress, aPort, aVisit);
    }
  }
  return visited;
}

// Order matters, and only the fields of sameDevice count: a different group, state or version
// still compares as equal. The size check keeps at(n) within range.
bool DiscoveryModel::compareItemList(const std::vector<SItemInfo>& aOther) const {
  if (static_cast<size_t>(mItemList.size()) != aOther.size()) {
    return false;
  }
  for (size_t n = 0; n < aOther.size(); ++n) {
    if (!sameDevice(mItemList.at(static_cast<int>(n)), aOther.at(n))) {
      return false;
    }
  }
  return true;
}
