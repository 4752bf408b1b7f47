/*
 * Checks the model behind the device list, which keeps entries twice: in a flat list and in a tree
 * of root row, group rows and device rows with eight columns. Entries go in through addItem, and
 * the cases then compare the list with the tree, including the places where the two are meant to
 * differ. Removing and editing go by a selection that must be set first, while moveAddress and
 * setVersion find their entries by address and port.
 */
#include "zq/viewmodels/zq_discovery_model.h"

#include <QApplication>
#include <QFont>
#include <QTest>

namespace {
// Entries built here share address, port, MAC address, version and serial unless a case passes
// others, so a case shows only what matters to it. User, password and file name stay empty.
DiscoveryModel::SItemInfo entry(const QString& aGroup, const QString& aLabel,
                                const QString& aAddress = QStringLiteral("10.77.0.2"),
                                const QString& aPort = QStringLiteral("40")) {
  DiscoveryModel::SItemInfo item;
  item.group = aGroup;
  item.label = aLabel;
  item.address = aAddress;
  item.port = aPort;
  item.macAddress = QStringLiteral("02:00:0a:4d:00:02");
  item.version = QStringLiteral("6.0.1.2");
  item.serial = QStringLiteral("S0001");
  item.state = QStringLiteral("free");
  return item;
}

// The texts of the children of aParent in column aColumn.
QStringList childTexts(const QStandardItemModel* aModel, const QModelIndex& aParent,
                       int aColumn = 0) {
  QStringList texts;
  // An invalid aParent stands for the tree itself, so the top-level rows are listed.
  for (int row = 0; row < aModel->rowCount(aParent); ++row) {
    texts << aModel->index(row, aColumn, aParent).data().toString();
  }
  return texts;
}

}  // namespace

class DiscoveryModelTest : public QObject {
  Q_OBJECT

 private slots:
  void aNewModelHoldsOnlyTheDevicesRow() {
    DiscoveryModel model;
    const QStandardItemModel* items = model.getItemModel();
    QCOMPARE(items->rowCount(), 1);
    QCOMPARE(items->columnCount(), 8);
    QCOMPARE(items->index(0, 0).data().toString(), QStringLiteral("Devices"));
    QCOMPARE(items->rowCount(items->index(0, 0)), 0);
    QCOMPARE(model.getItemListSize(), 0);
    QVERIFY(model.getSelectedItemAddress().isEmpty());
    QStringList headers;
    for (int column = 0; column < 8; ++column) {
      headers << items->headerData(column, Qt::Horizontal).toString();
      // 0x84 is Qt::AlignCenter, the horizontal 0x04 and the vertical 0x80 together.
      QCOMPARE(items->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x84);
    }
    QCOMPARE(headers, (QStringList{"Device", "State", "Address", "Port", "MAC address", "Serial",
                                   "Version", "File location"}));
  }

  void aGroupRowIsMadeOnceUnderTheDevicesRow() {
    const QString group = QStringLiteral("Sensors");
    DiscoveryModel model;
    model.addItem(entry(group, QStringLiteral("A")));
    model.addItem(entry(group, QStringLiteral("B"), QStringLiteral("10.77.0.3")));
    const QStandardItemModel* items = model.getItemModel();
    const QModelIndex devices = items->index(0, 0);
    QCOMPARE(childTexts(items, devices), QStringList{group});  // one group row, reused
    // The tree has three levels: the Devices row, the groups below it and the devices below their
    // group.
    const QModelIndex groupRow = items->index(0, 0, devices);
    QCOMPARE(childTexts(items, groupRow), (QStringList{"A", "B"}));
    QCOMPARE(model.getItemListSize(), 2);
  }

  void aDeviceRowShowsItsFieldsInEightCells() {
    DiscoveryModel model;
    DiscoveryModel::SItemInfo database = entry(QStringLiteral("Database"), QStringLiteral("Db"));
    database.user = QStringLiteral("postgres");
    database.password = QStringLiteral("secret");
    database.filename = QStringLiteral("/data/backup.sqlite3");
    model.addItem(database);
    const QStandardItemModel* items = model.getItemModel();
    const QModelIndex group = items->index(0, 0, items->index(0, 0));
    QStringList cells;
    for (int column = 0; column < 8; ++column) {
      cells << items->index(0, column, group).data().toString();
    }
    QCOMPARE(cells, (QStringList{"Db", "free", "10.77.0.2", "40", "02:00:0a:4d:00:02", "S0001",
                                 "6.0.1.2", "/data/backup.sqlite3"}));
    // User and password travel with the row without being cell text: under sHiddenDataRole the
    // label cell holds the user and the address cell the password.
    QCOMPARE(items->index(0, 0, group).data(DiscoveryModel::sHiddenDataRole).toString(),
             QStringLiteral("postgres"));
    QCOMPARE(items->index(0, 2, group).data(DiscoveryModel::sHiddenDataRole).toString(),
             QStringLiteral("secret"));
    QCOMPARE(items->index(0, 2, group).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    QCOMPARE(items->index(0, 1, group).data(Qt::TextAlignmentRole).toInt(), 0x84);
    const QFont font = items->index(0, 5, group).data(Qt::FontRole).value<QFont>();
    QCOMPARE(font.family(), QStringLiteral("Segoe UI"));
    QCOMPARE(font.pointSize(), 12);
    // The address can be edited in place, while the label is fixed.
    QVERIFY(items->itemFromIndex(items->index(0, 2, group))->isEditable());
    QVERIFY(!items->itemFromIndex(items->index(0, 0, group))->isEditable());
  }

  // The tree leaves a cell blank when its text does not have the form of a MAC address or a dotted
  // version. The list keeps the raw text, so nothing is lost by the blank cell.
  void macAndVersionShowOnlyWhenTheyLookLikeOne() {
    DiscoveryModel model;
    DiscoveryModel::SItemInfo odd = entry(QStringLiteral("Sensors"), QStringLiteral("A"));
    odd.macAddress = QStringLiteral("020000");
    odd.version = QStringLiteral("6");
    model.addItem(odd);
    const QStandardItemModel* items = model.getItemModel();
    const QModelIndex group = items->index(0, 0, items->index(0, 0));
    QCOMPARE(items->index(0, 4, group).data().toString(), QString());
    QCOMPARE(items->index(0, 6, group).data().toString(), QString());
    QCOMPARE(model.getItemList().at(0).macAddress, QStringLiteral("020000"));
    QCOMPARE(model.getItemList().at(0).version, QStringLiteral("6"));
  }

  // An entry counts as known when group, label, address, port, serial, user and file name agree.
  // State, version and MAC address are left out, so the same device reported again in another
  // state does not get a second row.
  void duplicatesAreIgnored_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("added");
    // An empty field name matches none of the names below, so the second entry stays an exact
    // copy.
    QTest::newRow("exact") << "" << false;
    QTest::newRow("state") << "state" << false;
    QTest::newRow("version") << "version" << false;
    QTest::newRow("mac") << "macAddress" << false;
    QTest::newRow("label") << "label" << true;
    QTest::newRow("address") << "address" << true;
    QTest::newRow("port") << "port" << true;
    QTest::newRow("serial") << "serial" << true;
    QTest::newRow("group") << "group" << true;
    QTest::newRow("user") << "user" << true;
    QTest::newRow("file") << "filename" << true;
  }
  void duplicatesAreIgnored() {
    QFETCH(QString, field);
    QFETCH(bool, added);
    DiscoveryModel model;
    const DiscoveryModel::SItemInfo first = entry(QStringLiteral("Sensors"), QStringLiteral("A"));
    model.addItem(first);
    DiscoveryModel::SItemInfo second = first;
    // This array and the names below run in parallel: position n must mean the same member in
    // both, and the loop's 10 must match their length.
    QString* fields[] = {&second.group, &second.address, &second.port,   &second.macAddress,
                         &second.label, &second.version, &second.serial, &second.state,
                         &second.user,  &second.filename};
    const char* names[] = {"group",   "address", "port",  "macAddress", "label",
                           "version", "serial",  "state", "user",       "filename"};
    for (int n = 0; n < 10; ++n) {
      if (field == QLatin1String(names[n])) {
        *fields[n] += QStringLiteral("x");
      }
    }
    model.addItem(second);
    QCOMPARE(model.getItemListSize(), added ? 2 : 1);
    const QStandardItemModel* items = model.getItemModel();
    // Rows are summed over all groups because the changed group puts the second entry under a
    // group row of its own.
    int deviceRows = 0;
    const QModelIndex devices = items->index(0, 0);
    for (int group = 0; group < items->rowCount(devices); ++group) {
      deviceRows += items->rowCount(items->index(group, 0, devices));
    }
    QCOMPARE(deviceRows, added ? 2 : 1);
  }

  void aDevicesEntryBecomesTheNewRootAndStaysOffTheList() {
    DiscoveryModel model;
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("A")));
    // An entry whose group is "Devices" is a root and not a device: its label becomes a new
    // top-level row, and groups made from then on hang below that row. It is not added to the
    // list, so three calls leave two entries.
    model.addItem(entry(QStringLiteral("Devices"), QStringLiteral("Lab bench")));
    model.addItem(entry(QStringLiteral("Database"), QStringLiteral("Db")));
    const QStandardItemModel* items = model.getItemModel();
    QCOMPARE(childTexts(items, QModelIndex()), (QStringList{"Devices", "Lab bench"}));
    QCOMPARE(childTexts(items, items->index(1, 0)), QStringList{"Database"});
    QCOMPARE(model.getItemListSize(), 2);
  }

  void anEntryWithoutLabelIsListedWithoutARow() {
    DiscoveryModel model;
    model.addItem(entry(QStringLiteral("Database"), QString()));
    const QStandardItemModel* items = model.getItemModel();
    const QModelIndex devices = items->index(0, 0);
    // The group row is made before the label matters, so the group appears with no device under
    // it.
    QCOMPARE(childTexts(items, devices), QStringList{"Database"});
    QCOMPARE(items->rowCount(items->index(0, 0, devices)), 0);
    QCOMPARE(model.getItemListSize(), 1);
  }

  // With no group to look up, the device row hangs directly below the root row, one level higher
  // than usual.
  void anEntryWithoutGroupIsListedUnderTheRootRow() {
    DiscoveryModel model;
    model.addItem(entry(QString(), QStringLiteral("Loose")));
    const QStandardItemModel* items = model.getItemModel();
    QCOMPARE(childTexts(items, items->index(0, 0)), QStringList{"Loose"});
    QCOMPARE(model.getItemListSize(), 1);
  }

  void removeItemsLeavesTheDevicesRowAndKeepsTheSelection() {
    DiscoveryModel model;
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("A")));
    model.addItem(entry(QStringLiteral("Database"), QStringLiteral("Db")));
    model.setSelectedItem(entry(QStringLiteral("Sensors"), QStringLiteral("A")));
    model.removeItems();
    const QStandardItemModel* items = model.getItemModel();
    QCOMPARE(childTexts(items, QModelIndex()), QStringList{"Devices"});
    QCOMPARE(items->rowCount(items->index(0, 0)), 0);
    QCOMPARE(model.getItemListSize(), 0);
    // The selection is a copy of its own and outlives the entry it was taken from.
    QCOMPARE(model.getSelectedItemLabel(), QStringLiteral("A"));
    // A group used again after the reset gets a fresh row.
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("A")));
    QCOMPARE(childTexts(items, items->index(0, 0)), QStringList{"Sensors"});
  }

  void removeAndEditFindTheSelectedEntry() {
    DiscoveryModel model;
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("A")));
    model.addItem(
        entry(QStringLiteral("Sensors"), QStringLiteral("B"), QStringLiteral("10.77.0.3")));
    QStandardItemModel* items = model.getItemModel();
    const QModelIndex group = items->index(0, 0, items->index(0, 0));
    DiscoveryModel::SItemInfo selected =
        entry(QString(), QStringLiteral("B"), QStringLiteral("10.77.0.3"));
    // Group, state and version are empty in the selection, and it must still find its entry by the
    // remaining fields.
    selected.state.clear();
    selected.version.clear();
    model.setSelectedItem(selected);
    DiscoveryModel::SItemInfo edited = selected;
    edited.address = QStringLiteral("10.0.0.7");
    edited.port = QStringLiteral("41");
    // The edit writes to the list entry and to the selection as well. If the selection kept the
    // old address, the removal below would no longer find the entry.
    model.editSelectedItem(edited);
    QCOMPARE(model.getItemList().at(1).address, QStringLiteral("10.0.0.7"));
    QCOMPARE(model.getItemList().at(1).port, QStringLiteral("41"));
    QCOMPARE(model.getSelectedItemAddress(), QStringLiteral("10.0.0.7"));
    // The other entry in the same group must stay untouched.
    QCOMPARE(model.getItemList().at(0).address, QStringLiteral("10.77.0.2"));
    // The tree is the widget's to change.
    QCOMPARE(items->index(1, 2, group).data().toString(), QStringLiteral("10.77.0.3"));

    // Any column of the row will do; here it is the port cell. The list entry is found through the
    // selection, the tree row through the index.
    model.removeItem(items->index(1, 3, group));
    QCOMPARE(model.getItemListSize(), 1);
    QCOMPARE(model.getItemList().at(0).label, QStringLiteral("A"));
    QCOMPARE(childTexts(items, group), QStringList{"A"});
    // No entry matches any more: only the row of the index goes.
    model.removeItem(items->index(0, 0, group));
    // A has lost its row but stays listed, because the list side goes by the selection and not by
    // the row that was given.
    QCOMPARE(model.getItemListSize(), 1);
    QCOMPARE(items->rowCount(group), 0);
  }

  // Address and port must both match. The first two entries are the same sensor in two groups and
  // both move; the third has the same address on port 41 and stays, although the moved ones now
  // use port 41 too.
  void moveAddressMovesEveryEntryOfThatSensor() {
    DiscoveryModel model;
    model.addItem(entry(QStringLiteral("Discovered Sensors"), QStringLiteral("A")));
    model.addItem(entry(QStringLiteral("Configured Sensors"), QStringLiteral("[Index 1] - A")));
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("Other"),
                        QStringLiteral("10.77.0.2"), QStringLiteral("41")));
    // The result is the number of entries moved.
    QCOMPARE(model.moveAddress(QStringLiteral("10.77.0.2"), QStringLiteral("40"),
                               QStringLiteral("10.0.0.7"), QStringLiteral("41")),
             2);
    QStringList addresses;
    for (const DiscoveryModel::SItemInfo& item : model.getItemList()) {
      addresses << item.address + QStringLiteral(":") + item.port;
    }
    QCOMPARE(addresses, (QStringList{"10.0.0.7:41", "10.0.0.7:41", "10.77.0.2:41"}));
    const QStandardItemModel* items = model.getItemModel();
    const QModelIndex devices = items->index(0, 0);
    // Unlike editSelectedItem, this changes the tree cells too: column 2 holds the address and
    // column 3 the port.
    QCOMPARE(items->index(0, 2, items->index(0, 0, devices)).data().toString(),
             QStringLiteral("10.0.0.7"));
    QCOMPARE(items->index(0, 3, items->index(1, 0, devices)).data().toString(),
             QStringLiteral("41"));
    QCOMPARE(items->index(0, 2, items->index(2, 0, devices)).data().toString(),
             QStringLiteral("10.77.0.2"));
  }

  void setVersionFillsEveryEntryOfThatSensor_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("version");
    // How many of the three entries take the version. Two sit on port 40 and one on port 41; a
    // text without a dot or an empty address changes none.
    QTest::addColumn<int>("shown");
    QTest::newRow("the sensor's two entries") << "10.77.0.2"
                                              << "40"
                                              << "6.0.13.15" << 2;
    QTest::newRow("another port") << "10.77.0.2"
                                  << "41"
                                  << "6.0.13.15" << 1;
    QTest::newRow("a text without a dot") << "10.77.0.2"
                                          << "40"
                                          << "unknown" << 0;
    QTest::newRow("no address") << ""
                                << "40"
                                << "6.0.13.15" << 0;
  }
  void setVersionFillsEveryEntryOfThatSensor() {
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, version);
    QFETCH(int, shown);
    DiscoveryModel model;
    model.addItem(entry(QStringLiteral("Discovered Sensors"), QStringLiteral("A")));
    model.addItem(entry(QStringLiteral("Configured Sensors"), QStringLiteral("[Index 1] - A")));
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("Other"),
                        QStringLiteral("10.77.0.2"), QStringLiteral("41")));
    // The returned count must agree with the number of cells that show the new version, which is
    // counted below.
    QCOMPARE(model.setVersion(address, port, version), shown);
    // Whatever shows it in the tree is what the list keeps for the next start.
    const QStandardItemModel* items = model.getItemModel();
    const QModelIndex devices = items->index(0, 0);
    QStringList cells;
    QStringList listed;
    // Each entry has a group of its own, added in list order, so the group's row number is also
    // the entry's position in the list.
    for (int group = 0; group < 3; ++group) {
      cells << items->index(0, 6, items->index(group, 0, devices)).data().toString();
      listed << model.getItemList().at(group).version;
    }
    QCOMPARE(cells.count(version), shown);
    // Entries that were not matched keep their old version on both sides.
    QCOMPARE(listed, cells);
  }

  // Two empty lists are equal, and lists of different length are not. The group is left out of the
  // comparison, while a different serial is enough to make an entry unequal.
  void compareItemListComparesPositionByPosition() {
    DiscoveryModel model;
    QVERIFY(model.compareItemList({}));
    model.addItem(entry(QStringLiteral("Sensors"), QStringLiteral("A")));
    QVERIFY(!model.compareItemList({}));
    DiscoveryModel::SItemInfo same = entry(QStringLiteral("Other group"), QStringLiteral("A"));
    QVERIFY(model.compareItemList({same}));
    same.serial = QStringLiteral("S0002");
    QVERIFY(!model.compareItemList({same}));
  }
};

// The application object must exist before the model and the cases use fonts, and it outlives the
// test object. qExec returns 0 only when no test failed, which becomes the exit code.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  DiscoveryModelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_discovery_model_test.moc"
