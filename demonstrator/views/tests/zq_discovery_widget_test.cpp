/*
 * Drives a device list widget with real mouse clicks, keys, context-menu events and file drops,
 * then compares its model, tree, menus and signals with what the test expects. Menus and modal
 * dialogs run an event loop of their own inside the click that opens them, so a test has to queue
 * its answer first and click afterwards. The helpers follow that order: a timer waits for the
 * popup or dialog, acts on it, and the blocked click then returns. The tests up to the
 * whole-window ones work on a bare widget rebuilt for each run; the last two discard it and open
 * the main window instead.
 */
#include "zq/views/zq_discovery_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/models/zq_korvane_api_interface.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_start_up.h"
#include "zq_api.h"

using namespace zq::demonstrator_test;

namespace {
// Fills four fields and leaves the others at their defaults. The port falls back to "40", the
// value several tests expect to find later in signals and dialogs.
SSensorInfo record(const std::string& aGroup, const std::string& aLabel,
                   const std::string& aAddress, const std::string& aPort = "40") {
  SSensorInfo info;
  info.mGroup = aGroup;
  info.mModelName = aLabel;
  info.mIpAddress = aAddress;
  info.mPort = aPort;
  return info;
}

// Hands the next popup menu to aAnswer (from an event of its own, as answerModal does) while
// *aAlive holds; *aOpened tells whether one came.
void answerPopup(std::function<void(QMenu*)> aAnswer, std::shared_ptr<bool> aAlive,
                 std::shared_ptr<QMenu*> aOpened, int aLeftMs = 10000) {
  // The lambda captures by copy, so the callback and both shared pointers stay valid after the
  // function has returned. Each shot looks once and, if nothing is open yet, arms the next one.
  QTimer::singleShot(20, [=] {
    // The caller clears the flag when its click has been handled. Without this check a leftover
    // shot could answer a menu that a later step opens.
    if (!*aAlive) {
      return;
    }
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      *aOpened = menu;
      // Passing the menu as the timer's context drops the call if the menu is destroyed before the
      // shot fires, so the answer never gets a dangling pointer.
      QTimer::singleShot(0, menu, [aAnswer, menu] { aAnswer(menu); });
      return;
    }
    // The remaining time falls by 20 per look: 10000, 9980 and so on down to 0, which is 501 looks
    // before the polling ends by itself.
    if (aLeftMs > 0) {
      answerPopup(aAnswer, aAlive, aOpened, aLeftMs - 20);
    }
  });
}

// A click on the menu entry with that text, with the mouse.
void clickEntry(QMenu* aMenu, const QString& aText) {
  for (QAction* action : aMenu->actions()) {
    if (action->text() == aText) {
      // actionGeometry() is in the menu's own coordinates, the same ones mouseClick() takes, so no
      // mapping is needed.
      QTest::mouseClick(aMenu, Qt::LeftButton, {}, aMenu->actionGeometry(action).center());
      return;
    }
  }
  // Close the menu before failing: left open, it would keep its event loop running and the click
  // that opened it would not return. QFAIL leaves only this function, so the caller still carries
  // on.
  QTest::keyClick(aMenu, Qt::Key_Escape);
  QFAIL(qPrintable(QStringLiteral("no menu entry ") + aText));
}

// Writes a separator as "|", so one string list comparison checks the entries, their order and the
// separators between them.
QStringList entryTexts(const QMenu* aMenu) {
  QStringList texts;
  for (const QAction* action : aMenu->actions()) {
    texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
  }
  return texts;
}

}  // namespace

// Holds one widget per test run and the helpers that look up rows, click and answer dialogs on it.
// Qt Test calls init() and cleanup() around each test function and each of its data rows, so no
// list entries carry over from one run to the next.
class DiscoveryWidgetTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<DiscoveryWidget> mWidget;
  // Belongs to the latest rightClick() only. Each call makes a new flag, so an older poll keeps
  // its own, already cleared one. It is null until the first right-click, hence the check in
  // cleanup().
  std::shared_ptr<bool> mPopupAlive;

  // Dereferences mWidget, as do model() and items(). None of them, nor the helpers built on them,
  // may be used once a whole-window test has reset the widget.
  QTreeView* tree() const { return mWidget->getTreeView(); }
  DiscoveryModel* model() const { return mWidget->getModel(); }
  QStandardItemModel* items() const { return model()->getItemModel(); }

  // Index of the device row labelled aLabel (any depth), column aColumn.
  QModelIndex rowOf(const QString& aLabel, int aColumn = 0,
                    const QModelIndex& aParent = QModelIndex()) const {
    for (int row = 0; row < items()->rowCount(aParent); ++row) {
      // Child rows hang below column 0, so the search always descends through that column. A row
      // is compared before its children: when a group and its entry share a label, the group is
      // found.
      const QModelIndex first = items()->index(row, 0, aParent);
      if (first.data().toString() == aLabel) {
        // The label is matched in column 0 and the result moved sideways, so asking for column 3
        // yields the port cell of the same device.
        return first.siblingAtColumn(aColumn);
      }
      const QModelIndex below = rowOf(aLabel, aColumn, first);
      if (below.isValid()) {
        return below;
      }
    }
    return QModelIndex();
  }

  // The first row labelled aLabel (any depth) of a tree model other than the widget's own.
  static QModelIndex rowOf(const QStandardItemModel* aTree, const QString& aLabel) {
    // The search starts at the first top-level row and descends recursively, which covers the
    // whole tree; the limit of 1 ends it at the first hit.
    const QModelIndexList found = aTree->match(aTree->index(0, 0), Qt::DisplayRole, aLabel, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
  }

  // How many pixels of the row's icon, as the tree draws it, stand apart from the list's
  // background (a lightness difference above 100 of 255).
  static int iconPixelsApart(QTreeView* aView, const QModelIndex& aIndex) {
    // Scroll before measuring: the grab holds only what the viewport shows, and a row outside it
    // would count no pixels at all.
    aView->scrollTo(aIndex);
    const QRect row = aView->visualRect(aIndex);
    const QImage shown = aView->viewport()->grab().toImage();
    const int background = aView->palette().color(QPalette::Base).lightness();
    int apart = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
      // Only the strip at the row's left edge is scanned, the icon width plus 4 pixels, so that
      // the label's text adds little. An icon width of 25 gives 29 columns.
      for (int x = row.left(); x < row.left() + aView->iconSize().width() + 4; ++x) {
        // The absolute difference serves dark icons on light lists and the reverse: background 255
        // and pixel 40 differ by 215 and count, background 30 and pixel 40 differ by 10 and do
        // not. valid() skips points outside the grabbed image, and each true adds 1.
        apart +=
            shown.valid(x, y) && std::abs(shown.pixelColor(x, y).lightness() - background) > 100;
      }
    }
    return apart;
  }

  // Gives the row's centre in viewport coordinates, as the click helpers expect. The point holds
  // only until the tree scrolls or its rows change, so take it right before the click.
  QPoint pointOf(const QModelIndex& aIndex) const {
    tree()->scrollTo(aIndex);
    return tree()->visualRect(aIndex).center();
  }

  // A right-click at aPoint of the tree: the press selects, the context-menu event follows as
  // the window system sends it. Answers the menu that opens with aAnswer; returns it (null:
  // none opened).
  QMenu* rightClick(const QPoint& aPoint, std::function<void(QMenu*)> aAnswer) {
    // An item view receives its mouse and context-menu events through the viewport, so they are
    // sent there and not to the tree itself.
    QWidget* viewport = tree()->viewport();
    auto opened = std::make_shared<QMenu*>(nullptr);
    mPopupAlive = std::make_shared<bool>(true);
    // Has to be queued before the events go out, because an opening menu holds up sendEvent()
    // until something closes it.
    answerPopup(aAnswer, mPopupAlive, opened);
    QTest::mouseClick(viewport, Qt::RightButton, {}, aPoint);
    QContextMenuEvent event(QContextMenuEvent::Mouse, aPoint, viewport->mapToGlobal(aPoint));
    // Returns after the menu has closed, or at once if none opened. In the second case the flag is
    // cleared before the first 20 ms shot can run, so expecting no menu costs no waiting time.
    QApplication::sendEvent(viewport, &event);
    *mPopupAlive = false;
    return *opened;
  }

  // Returns the menu that opened even if aEntry was not in it; in that case clickEntry() has
  // already marked the test as failed. A null result means that no menu came up.
  QMenu* chooseFromMenu(const QString& aLabel, const QString& aEntry) {
    return rightClick(pointOf(rowOf(aLabel)),
                      [aEntry](QMenu* aMenu) { clickEntry(aMenu, aEntry); });
  }

  void addDefaultEntry() {
    mWidget->addSensor(record("Sensors", "Korvane Sensor", "192.168.178.200"));
  }

  // Answers the next address dialog by typing aText and pressing Enter.
  static void answerAddress(const QString& aText, QString* aTitle = nullptr) {
    answerModal<QInputDialog>([aText, aTitle](QInputDialog* aDialog) {
      // Runs while the dialog is open, after this function has returned, so aTitle must point to
      // something that outlives the dialog.
      if (aTitle != nullptr) {
        *aTitle = aDialog->windowTitle();
      }
      auto* edit = aDialog->findChild<QLineEdit*>();
      typeInto(edit, aText);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  }

  // Answers the next add dialog: types aTexts into its edits (null: keep) and clicks OK.
  static void answerAddDialog(const QStringList& aTexts, QStringList* aSeen = nullptr) {
    answerModal<QDialog>([aTexts, aSeen](QDialog* aDialog) {
      const QList<QLineEdit*> edits = aDialog->findChildren<QLineEdit*>();
      // Stops at the shorter of the two lists, so fewer texts than edits leave the remaining edits
      // as they are. The texts are matched to the edits in the order findChildren() yields them.
      for (int n = 0; n < edits.size() && n < aTexts.size(); ++n) {
        // Null and empty differ here: QString() leaves the default in place, while a non-null
        // empty text is typed like any other.
        if (!aTexts.at(n).isNull()) {
          typeInto(edits.at(n), aTexts.at(n));
        }
        // Recorded after typing, so aSeen holds the typed texts and, for skipped edits, the
        // dialog's own defaults.
        if (aSeen != nullptr) {
          *aSeen << edits.at(n)->text();
        }
      }
      QPushButton* ok = aDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      QTest::mouseClick(ok, Qt::LeftButton);
    });
  }

 private slots:
  // Qt Test runs this once before the first test, so the widgets are all created under the
  // application's configuration and stylesheet.
  void initTestCase() { StartUp::configureApplication(*qApp, Constants::sMainStylesheet); }

  void init() {
    mWidget = std::make_unique<DiscoveryWidget>();
    mWidget->resize(1000, 500);
    // Right-clicks and double-clicks act only in admin mode, so nearly all the tests depend on
    // this being on.
    mWidget->onAdminMode(true);
    mWidget->setSensorMode(true);
    mWidget->show();
    // Clicks are aimed at positions on screen, which are meaningful only after the window has been
    // laid out and exposed. A failure here makes Qt Test skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(mWidget.get()));
  }
  // Runs after failed tests as well. Resetting an already empty pointer does nothing, so the
  // whole-window tests may drop the widget themselves.
  void cleanup() {
    if (mPopupAlive) {
      *mPopupAlive = false;
    }
    mWidget.reset();
  }

  void groupRowsShowTheSensorOrTheGreenStorageIcon_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("green");
    QTest::newRow("Sensors") << "Sensors" << false;
    QTest::newRow("Configured Sensors") << "Configured Sensors" << false;
    // A group with neither of the two names above is still expected to show the sensor icon.
    QTest::newRow("orvo, any case") << "orvo bench" << false;
    QTest::newRow("Database") << "Database" << true;
  }
  void groupRowsShowTheSensorOrTheGreenStorageIcon() {
    QFETCH(QString, group);
    QFETCH(bool, green);
    mWidget->addSensor(record(group.toStdString(), "A", "10.77.0.2"));
    // Adding a device creates its group row as well, so the group is reached as the parent of the
    // new device row.
    const QModelIndex groupRow = rowOf(QStringLiteral("A")).parent();
    QCOMPARE(groupRow.data().toString(), group);
    const QImage image =
        items()->itemFromIndex(groupRow)->icon().pixmap(25, 25).toImage().convertToFormat(
            QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    int greenPixels = 0;
    int blackPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        // Near-opaque pixels only, so soft edges do not count. A pixel of (60, 180, 75) passes,
        // while white fails because its blue is 255.
        greenPixels += colour.alpha() > 200 && colour.green() > 150 && colour.blue() < 100;
        blackPixels += colour.alpha() > 200 && colour.lightness() < 40;
      }
    }
    // Both colours are checked against the same flag, so an icon that mixes green and black pixels
    // fails whichever way the row is set.
    QCOMPARE(greenPixels > 0, green);
    QCOMPARE(blackPixels > 0, !green);
  }

  void theContextMenuDependsOnTheRowUnderTheMouse_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Devices row") << "Devices"
                                 << "mAddMenu";
    QTest::newRow("group row") << "Sensors"
                               << "mAddMenu";
    QTest::newRow("device row") << "Korvane Sensor"
                                << "mEditMenu";
    // An empty row name stands for a click below the last row, and an empty menu name for no menu
    // at all.
    QTest::newRow("empty space") << ""
                                 << "";
  }
  void theContextMenuDependsOnTheRowUnderTheMouse() {
    QFETCH(QString, row);
    QFETCH(QString, menu);
    addDefaultEntry();
    // With one device the tree has just three rows at the top, so a point 10 pixels above the
    // lower edge hits none of them.
    const QPoint point =
        row.isEmpty() ? QPoint(20, tree()->viewport()->height() - 10) : pointOf(rowOf(row));
    QPoint shownAt;
    QMenu* opened = rightClick(point, [&shownAt](QMenu* aMenu) {
      // The position is read while the menu is open, then Escape closes it so that rightClick()
      // can return.
      shownAt = aMenu->pos();
      QTest::keyClick(aMenu, Qt::Key_Escape);
    });
    // A missing menu is turned into an empty name, which equals the empty text of the "empty
    // space" row.
    QCOMPARE(opened != nullptr ? opened->objectName() : QString(), menu);
    if (opened != nullptr) {
      // The add menu opens 15 pixels lower than the edit menu would.
      const QPoint global = tree()->viewport()->mapToGlobal(point);
      QCOMPARE(shownAt, global + QPoint(0, menu == QLatin1String("mAddMenu") ? 15 : 0));
    }
  }

  void withoutAdminModeNeitherClickActs() {
    addDefaultEntry();
    // The spy stays in place for the whole test, so the final count of 1 also covers the clicks
    // made while admin mode was off.
    QSignalSpy connects(mWidget.get(), &DiscoveryWidget::deviceConnectSignal);
    mWidget->onAdminMode(false);
    const QPoint point = pointOf(rowOf(QStringLiteral("Korvane Sensor")));
    doubleClick(tree()->viewport(), point);
    QVERIFY(rightClick(point, [](QMenu* aMenu) { QTest::keyClick(aMenu, Qt::Key_Escape); }) ==
            nullptr);
    QCOMPARE(connects.count(), 0);
    // Switched on twice, a double-click still connects once.
    mWidget->onAdminMode(true);
    mWidget->onAdminMode(true);
    doubleClick(tree()->viewport(), point);
    QCOMPARE(connects.count(), 1);
  }

  void connectSendsTheEntrysFieldsAndNeedsASelection() {
    DiscoveryModel::SItemInfo database;
    database.group = QStringLiteral("Database");
    database.label = QStringLiteral("Db");
    database.address = QStringLiteral("127.0.0.1");
    database.port = QStringLiteral("5433");
    database.user = QStringLiteral("postgres");
    database.password = QStringLiteral("secret");
    database.filename = QStringLiteral("/data/db.sqlite3");
    mWidget->setSensorMode(false);
    // addDevice() takes the model's own entry type, which has the user, password and file name
    // that a database connection needs.
    mWidget->addDevice(database);
    QSignalSpy connects(mWidget.get(), &DiscoveryWidget::deviceConnectSignal);
    QVERIFY(chooseFromMenu(QStringLiteral("Db"), QStringLiteral("Connect")) != nullptr);
    QCOMPARE(connects.count(), 1);
    // The signal carries address, port, label, user, password and file name in that order. The
    // port is text, and the group is not passed.
    QCOMPARE(connects.at(0),
             (QVariantList{"127.0.0.1", "5433", "Db", "postgres", "secret", "/data/db.sqlite3"}));
    // A click on the "Devices" row selects no address: a double-click connects nothing.
    doubleClick(tree()->viewport(), pointOf(rowOf("Devices")));
    QCOMPARE(connects.count(), 1);
  }

  void editConnectionAddressChangesTheEntryAndEmitsNothing() {
    addDefaultEntry();
    QSignalSpy moves(mWidget.get(), &DiscoveryWidget::deviceSetAddressSignal);
    QSignalSpy connects(mWidget.get(), &DiscoveryWidget::deviceConnectSignal);
    QString title;
    // Queued before the menu is opened, since the input dialog comes up from inside the click on
    // the menu entry.
    answerAddress(QStringLiteral("10.0.0.7:41"), &title);
    QVERIFY(chooseFromMenu(QStringLiteral("Korvane Sensor"),
                           QStringLiteral("Edit connection address")) != nullptr);
    QCOMPARE(title, QStringLiteral("Edit connect address"));
    const DiscoveryModel::SItemInfo& listed = model()->getItemList().at(0);
    QCOMPARE(listed.address + ":" + listed.port, QStringLiteral("10.0.0.7:41"));
    // The new address has to arrive in three places: the list entry, the model's selected item,
    // and columns 2 and 3 of the tree row.
    QCOMPARE(model()->getSelectedItemAddress(), QStringLiteral("10.0.0.7"));
    QCOMPARE(model()->getSelectedItemPort(), QStringLiteral("41"));
    QCOMPARE(rowOf(QStringLiteral("Korvane Sensor"), 2).data().toString(),
             QStringLiteral("10.0.0.7"));
    QCOMPARE(rowOf(QStringLiteral("Korvane Sensor"), 3).data().toString(), QStringLiteral("41"));
    QCOMPARE(moves.count(), 0);
    QCOMPARE(connects.count(), 0);
  }

  void modifyHardwareAddressAsksAndTheEntryFollowsOnlyASuccess_data() {
    QTest::addColumn<QString>("text");
    // Old address, old port, new address, new port, with the ports as integers. An empty list
    // means that no signal is expected.
    QTest::addColumn<QVariantList>("signal");
    QTest::newRow("address and port")
        << "10.0.0.7:41" << QVariantList{"192.168.178.200", 40, "10.0.0.7", 41};
    // "41x" does not convert to a number, so the signal is still sent but with port 0.
    QTest::newRow("port not a number")
        << "10.0.0.7:41x" << QVariantList{"192.168.178.200", 40, "10.0.0.7", 0};
    // Whatever stands before the colon is passed on unchanged, including the leading "ip ".
    QTest::newRow("text around it")
        << "ip 10.0.0.7:41" << QVariantList{"192.168.178.200", 40, "ip 10.0.0.7", 41};
    QTest::newRow("no port") << "10.0.0.7" << QVariantList{};
    QTest::newRow("not an address") << "abc" << QVariantList{};
  }
  void modifyHardwareAddressAsksAndTheEntryFollowsOnlyASuccess() {
    QFETCH(QString, text);
    QFETCH(QVariantList, signal);
    addDefaultEntry();
    QSignalSpy moves(mWidget.get(), &DiscoveryWidget::deviceSetAddressSignal);
    QString title;
    answerAddress(text, &title);
    QVERIFY(chooseFromMenu(QStringLiteral("Korvane Sensor"),
                           QStringLiteral("Modify hardware address")) != nullptr);
    QCOMPARE(title, QStringLiteral("Modify hardware address"));
    QCOMPARE(moves.count(), signal.isEmpty() ? 0 : 1);
    if (!signal.isEmpty()) {
      QCOMPARE(moves.at(0), signal);
    }
    // Asked, not done: the entry keeps the address the sensor has until the change succeeds.
    QCOMPARE(model()->getItemList().at(0).address, QStringLiteral("192.168.178.200"));
    QCOMPARE(rowOf(QStringLiteral("Korvane Sensor"), 2).data().toString(),
             QStringLiteral("192.168.178.200"));
    if (signal.isEmpty()) {
      return;
    }
    // Plays the part of the sensor reporting success by handing the signal's four values back to
    // the widget. Only now do list and tree change: for the "41x" row the port column then shows
    // 0.
    mWidget->onSensorAddressChanged(signal.at(0).toString(), signal.at(1).toInt(),
                                    signal.at(2).toString(), signal.at(3).toInt());
    QCOMPARE(model()->getItemList().at(0).address, signal.at(2).toString());
    QCOMPARE(rowOf(QStringLiteral("Korvane Sensor"), 3).data().toString(), signal.at(3).toString());
  }

  void removeFromListTakesTheRowAndTheEntry() {
    addDefaultEntry();
    // A second entry shows that the removal takes the clicked row and not simply the whole list.
    mWidget->addSensor(record("Sensors", "Second", "10.77.0.3"));
    QVERIFY(chooseFromMenu(QStringLiteral("Korvane Sensor"), QStringLiteral("Remove from list")) !=
            nullptr);
    QCOMPARE(model()->getItemListSize(), 1);
    QCOMPARE(model()->getItemList().at(0).label, QStringLiteral("Second"));
    QVERIFY(!rowOf(QStringLiteral("Korvane Sensor")).isValid());
    QVERIFY(rowOf(QStringLiteral("Second")).isValid());
  }

  void addDeviceChecksTheAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");
    QTest::newRow("abc") << "abc"
                         << "Device address abc is incorrect!";
    // The number of digits per part is checked but not its value, so 300 is accepted although it
    // exceeds 255.
    QTest::newRow("digit counts only") << "300.1.1.1"
                                       << "";
  }
  void addDeviceChecksTheAddress() {
    QFETCH(QString, address);
    QFETCH(QString, error);
    QStringList defaults;
    // The third text is null, so the port edit keeps its default, and defaults then shows "40" for
    // it.
    answerAddDialog({QStringLiteral("Bench"), address, QString()}, &defaults);
    QString shown;
    QString boxTitle;
    // Queued after the add dialog's answer and before the right-click, because the message box
    // follows directly from pressing OK. For an accepted address no box is expected and shown
    // stays empty, which matches the empty error text.
    answerModal<QMessageBox>(
        [&](QMessageBox* aBox) {
          shown = aBox->text();
          boxTitle = aBox->windowTitle();
          QTest::mouseClick(aBox->button(QMessageBox::Ok), Qt::LeftButton);
        },
        error.isEmpty() ? 0 : 10000);
    QVERIFY(rightClick(pointOf(rowOf(QStringLiteral("Devices"))), [](QMenu* aMenu) {
              clickEntry(aMenu, QStringLiteral("Add device"));
            }) != nullptr);
    QCOMPARE(defaults, (QStringList{"Bench", address, "40"}));
    QCOMPARE(shown, error);
    if (!error.isEmpty()) {
      QCOMPARE(boxTitle, QStringLiteral("Error has occurred"));
      QCOMPARE(model()->getItemListSize(), 0);
      return;
    }
    QCOMPARE(model()->getItemListSize(), 1);
    QCOMPARE(rowOf(QStringLiteral("Bench")).parent().data().toString(), QStringLiteral("Sensors"));
    QCOMPARE(rowOf(QStringLiteral("Bench"), 2).data().toString(), address);
  }

  void sensorModeOffListsDatabases() {
    // Added before the mode is switched: the entry has to survive both switches, as it is chosen
    // from the menu at the end.
    addDefaultEntry();
    mWidget->setSensorMode(false);
    for (int column : {4, 5, 6}) {
      QVERIFY(tree()->isColumnHidden(column));
    }
    // Column 7 holds a database's file name, so it is visible exactly when columns 4 to 6 are
    // hidden.
    QVERIFY(!tree()->isColumnHidden(7));
    QCOMPARE(entryTexts(mWidget->getAddMenu()), QStringList{"Add database"});
    QCOMPARE(entryTexts(mWidget->getEditMenu()),
             (QStringList{"Connect", "|", "Edit connection address", "|", "Remove from list"}));
    mWidget->setSensorMode(true);
    for (int column : {4, 5, 6}) {
      QVERIFY(!tree()->isColumnHidden(column));
    }
    QVERIFY(tree()->isColumnHidden(7));
    QCOMPARE(entryTexts(mWidget->getEditMenu()),
             (QStringList{"Connect", "|", "Edit connection address", "|", "Modify hardware address",
                          "|", "Update firmware", "|", "Remove from list"}));
    // Rebuilt menus keep each action connected once.
    QSignalSpy connects(mWidget.get(), &DiscoveryWidget::deviceConnectSignal);
    QVERIFY(chooseFromMenu(QStringLiteral("Korvane Sensor"), QStringLiteral("Connect")) != nullptr);
    // The mode has been set three times by now, once in init() and twice here. An action connected
    // again at each rebuild would raise the count above 1.
    QCOMPARE(connects.count(), 1);
  }

  void addDatabaseHidesThePasswordAndACancelledFileChoiceEmptiesTheField() {
    mWidget->setSensorMode(false);
    bool fileAnswered = false;
    QStringList seen;
    answerModal<QDialog>([&](QDialog* aDialog) {
      const QList<QLineEdit*> edits = aDialog->findChildren<QLineEdit*>();
      // The checks below go by position: label, address, port, user, password, file.
      QCOMPARE(edits.size(), 6);
      QCOMPARE(edits.at(4)->echoMode(), QLineEdit::Password);
      QCOMPARE(edits.at(0)->echoMode(), QLineEdit::Normal);
      typeInto(edits.at(4), QStringLiteral("secret"));
      typeInto(edits.at(5), QStringLiteral("/tmp/typed.sqlite3"));
      // Nested answer: the file dialog opens from the browse click further down, while this dialog
      // is still open, so it must be queued here. fileAnswered later proves that the file dialog
      // really appeared.
      answerModal<QFileDialog>([](QFileDialog* aFiles) { aFiles->reject(); }, 10000, &fileAnswered);
      QPushButton* browse = nullptr;
      for (QPushButton* button : aDialog->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("...")) {
          browse = button;
        }
      }
      QVERIFY(browse != nullptr);
      QCOMPARE(browse->maximumWidth(), 24);
      // Returns only after the file dialog has been rejected, so the texts read next show the
      // effect of the cancelled choice: the typed path is gone.
      QTest::mouseClick(browse, Qt::LeftButton);
      for (const QLineEdit* edit : edits) {
        seen << edit->text();
      }
      QTest::mouseClick(aDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                        Qt::LeftButton);
    });
    QVERIFY(rightClick(pointOf(rowOf(QStringLiteral("Devices"))), [](QMenu* aMenu) {
              clickEntry(aMenu, QStringLiteral("Add database"));
            }) != nullptr);
    QVERIFY(fileAnswered);
    QCOMPARE(seen, (QStringList{"Database", "127.0.0.1", "5433", "postgres", "secret", ""}));
    QCOMPARE(model()->getItemListSize(), 1);
    QCOMPARE(model()->getItemList().at(0).password, QStringLiteral("secret"));
    // The group row "Database" holds the entry of that name.
    const QModelIndex group = rowOf(QStringLiteral("Database"));
    // Two rows are named "Database". rowOf() compares a parent before its children, so this is the
    // group, and its first child is the entry.
    QCOMPARE(group.parent().data().toString(), QStringLiteral("Devices"));
    QCOMPARE(items()->index(0, 0, group).data().toString(), QStringLiteral("Database"));
    QCOMPARE(items()->index(0, 2, group).data().toString(), QStringLiteral("127.0.0.1"));
  }

  void saveAndLoadKeepElevenFieldsWithoutThePassword() {
    DiscoveryModel::SItemInfo database;
    database.group = QStringLiteral("Database");
    database.label = QStringLiteral("Db");
    database.address = QStringLiteral("127.0.0.1");
    database.port = QStringLiteral("5433");
    database.macAddress = QStringLiteral("02:00:00:00:00:01");
    database.version = QStringLiteral("1.2");
    database.serial = QStringLiteral("S9");
    database.state = QStringLiteral("idle");
    database.user = QStringLiteral("postgres");
    database.password = QStringLiteral("secret");
    database.filename = QStringLiteral("/data/db.sqlite3");
    addDefaultEntry();
    mWidget->addDevice(database);
    QVector<QPair<QString, QVariant>> pairs;
    mWidget->save(pairs);
    // One pair per entry plus the amount at the end: 2 + 1 = 3. The entries are numbered from 0,
    // so the database added second is "DiscoveryWidget1".
    QCOMPARE(pairs.size(), 3);
    QCOMPARE(pairs.at(2).first, QStringLiteral("DiscoveryWidgetAmount"));
    QCOMPARE(pairs.at(2).second.toInt(), 2);
    QCOMPARE(pairs.at(1).first, QStringLiteral("DiscoveryWidget1"));
    // The password is saved as an empty text and not left out. That keeps the list at eleven
    // fields with the file name at index 10, where loading expects it.
    QCOMPARE(pairs.at(1).second.toStringList(),
             (QStringList{"Database", "127.0.0.1", "5433", "02:00:00:00:00:01", "Db", "1.2", "S9",
                          "idle", "postgres", "", "/data/db.sqlite3"}));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("settings.conf"));
    {
      // The inner scope matters: destroying the QSettings object writes the file, which the next
      // block then reads as raw bytes.
      QSettings settings(file, QSettings::IniFormat);
      for (const auto& pair : pairs) {
        settings.setValue(pair.first, pair.second);
      }
    }
    {
      QFile stored(file);
      QVERIFY(stored.open(QIODevice::ReadOnly));
      QVERIFY(!stored.readAll().contains("secret"));
    }
    // Emptying the list first ensures that the entries checked below come from the file.
    mWidget->clearDeviceList();
    QSettings settings(file, QSettings::IniFormat);
    mWidget->load(&settings);
    QCOMPARE(model()->getItemListSize(), 2);
    const DiscoveryModel::SItemInfo& loaded = model()->getItemList().at(1);
    QCOMPARE((QStringList{loaded.group, loaded.address, loaded.port, loaded.macAddress,
                          loaded.label, loaded.version, loaded.serial, loaded.state, loaded.user,
                          loaded.password, loaded.filename}),
             (QStringList{"Database", "127.0.0.1", "5433", "02:00:00:00:00:01", "Db", "1.2", "S9",
                          "idle", "postgres", "", "/data/db.sqlite3"}));
    QCOMPARE(model()->getItemList().at(0).label, QStringLiteral("Korvane Sensor"));
    QCOMPARE(rowOf(QStringLiteral("Db"), 7).data().toString(), QStringLiteral("/data/db.sqlite3"));
  }

  void loadTakesEightFieldsSkipsFewerAndNeedsTheAmount() {
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
    addDefaultEntry();
    // Without the amount nothing changes.
    settings.setValue(QStringLiteral("DiscoveryWidget0"),
                      QStringList{"Sensors", "10.77.0.9", "40", "", "Eight", "", "", ""});
    mWidget->load(&settings);
    QCOMPARE(model()->getItemListSize(), 1);
    QCOMPARE(model()->getItemList().at(0).label, QStringLiteral("Korvane Sensor"));

    // Seven fields, one fewer than the minimum, so this entry is to be skipped while the
    // eight-field one before it is kept.
    settings.setValue(QStringLiteral("DiscoveryWidget1"),
                      QStringList{"Sensors", "10.77.0.8", "40", "", "Seven", "", ""});
    settings.setValue(QStringLiteral("DiscoveryWidgetAmount"), 2);
    mWidget->load(&settings);
    // With the amount present the old list is replaced: the default entry is gone, and of the two
    // stored entries only "Eight" remains.
    QCOMPARE(model()->getItemListSize(), 1);
    const DiscoveryModel::SItemInfo& loaded = model()->getItemList().at(0);
    QCOMPARE(loaded.label, QStringLiteral("Eight"));
    QCOMPARE(loaded.address, QStringLiteral("10.77.0.9"));
    QVERIFY(loaded.user.isEmpty() && loaded.password.isEmpty() && loaded.filename.isEmpty());
  }

  // The whole window under the harness: the two emulated sensors come in through the library's
  // discovery (the API wrapper's callback), a dropped sensor-list file adds its entries, a refused
  // address change leaves the entry alone.
  void theWindowListsDiscoveredAndDroppedSensors() {
    // Drops the bare widget made by init(), so that the list inside the main window is the only
    // one on screen.
    mWidget.reset();
    // The QPointer turns null when the window is deleted, which the wait at the end of the test
    // uses to see that closing has finished.
    QPointer<MainView> window = new MainView(nullptr);
    StartUp::showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* page = findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"));
    QVERIFY(page != nullptr);
    QVERIFY(waitForTerminalText(QStringLiteral("ZQ_API: Initialized")));
    const QStandardItemModel* tree = page->getModel()->getItemModel();
    // Reads the model afresh on each call so that it can be polled. An entry counts only once its
    // label, serial number and MAC address are filled in, and sorting removes the dependence on
    // arrival order.
    const auto discovered = [&] {
      QStringList listed;
      for (const DiscoveryModel::SItemInfo& entry : page->getModel()->getItemList()) {
        if (entry.group == QLatin1String("Discovered Sensors") && !entry.label.isEmpty() &&
            !entry.serial.isEmpty() && entry.macAddress.contains(QLatin1Char(':'))) {
          listed << entry.address;
        }
      }
      listed.sort();
      return listed;
    };
    QVERIFY2(waitFor([&] { return discovered().size() == 2; }, 3000),
             qPrintable(discovered().join(QStringLiteral(", "))));
    QCOMPARE(discovered(), (QStringList{"10.77.0.2", "10.77.0.3"}));
    QVERIFY(tree->rowCount() == 1);
    grabScreen(QStringLiteral("discovery_list_two_sensors"));
    // The group icons stand out from the list's background on either theme.
    const QModelIndex discoveredGroup = rowOf(tree, QStringLiteral("Discovered Sensors"));
    QVERIFY(discoveredGroup.isValid());
    QAction* darkTheme = findAction(QStringLiteral("mActionDarkTheme"));
    QVERIFY(darkTheme != nullptr);
    // The first turn checks the current theme and switches, the second checks the other one. The
    // click after the loop switches back to the theme the window started with.
    for (int turn = 0; turn < 2; ++turn) {
      const QString theme =
          darkTheme->isChecked() ? QStringLiteral("dark") : QStringLiteral("light");
      // Polled, because the repaint after a theme change may come later than the click.
      QVERIFY2(waitFor([&] { return iconPixelsApart(page->getTreeView(), discoveredGroup) > 40; }),
               qPrintable(theme + QStringLiteral(": ") +
                          QString::number(iconPixelsApart(page->getTreeView(), discoveredGroup))));
      if (turn == 0) {
        QVERIFY(clickAction(darkTheme));
        grabScreen(QStringLiteral("discovery_list_other_theme"));
      }
    }
    QVERIFY(clickAction(darkTheme));

    // A double-click on a discovered sensor asks the view model for its connection.
    QSignalSpy connects(page, &DiscoveryWidget::deviceConnectSignal);
    QTreeView* view = page->getTreeView();
    for (const DiscoveryModel::SItemInfo& entry : page->getModel()->getItemList()) {
      if (entry.group != QLatin1String("Discovered Sensors")) {
        continue;
      }
      QModelIndex row;
      const QModelIndex devices = tree->index(0, 0);
      // Finds the row through the address in column 2 of the group's children; the outer loop ends
      // at the first group that contains it.
      for (int group = 0; group < tree->rowCount(devices) && !row.isValid(); ++group) {
        const QModelIndex groupRow = tree->index(group, 0, devices);
        for (int n = 0; n < tree->rowCount(groupRow); ++n) {
          if (tree->index(n, 2, groupRow).data().toString() == entry.address) {
            row = tree->index(n, 0, groupRow);
          }
        }
      }
      QVERIFY(row.isValid());
      view->scrollTo(row);
      doubleClick(view->viewport(), view->visualRect(row).center());
      QVERIFY(!connects.isEmpty());
      QCOMPARE(connects.last().at(0).toString(), entry.address);
      QCOMPARE(connects.last().at(1).toString(), QStringLiteral("40"));
    }
    QCOMPARE(connects.count(), 2);
    // Each connection opens a data tab of its own, the device list staying first.
    auto* tabs = findWidget<QTabWidget>(QStringLiteral("mTabWidget"));
    QVERIFY(tabs != nullptr);
    const auto tabTexts = [tabs] {
      QStringList texts;
      // Starts at 1 to leave out the device list, which occupies tab 0.
      for (int n = 1; n < tabs->count(); ++n) {
        texts << tabs->tabText(n);
      }
      texts.sort();
      return texts;
    };
    // Three tabs are the device list plus one for each of the two sensors. Connecting takes time,
    // hence the long limit of 30 seconds.
    QVERIFY2(waitFor([&] { return tabs->count() == 3; }, 30000),
             qPrintable(tabTexts().join(QStringLiteral(", "))));
    QCOMPARE(tabTexts(), (QStringList{"10.77.0.2::40", "10.77.0.3::40"}));
    // Discovery brings no version; each connected sensor's firmware version fills its rows.
    const auto versions = [&] {
      QStringList shown;
      const QModelIndex group = rowOf(tree, QStringLiteral("Discovered Sensors"));
      for (int n = 0; n < tree->rowCount(group); ++n) {
        shown << tree->index(n, DiscoveryModel::ColumnVersion, group).data().toString();
      }
      return shown;
    };
    QVERIFY2(waitFor([&] {
               return versions() == QStringList{"6.0.13.15", "6.0.13.15"};
             }),
             qPrintable(versions().join(QStringLiteral(", "))));
    // The page may be the tab's widget itself or sit inside a container, so both are accepted.
    QVERIFY(tabs->widget(0) == page || tabs->widget(0)->isAncestorOf(page));
    QTabBar* bar = tabs->tabBar();
    // Bring the device list back to the front, because the drop below is aimed at its visible
    // viewport.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QVERIFY(waitFor([&] { return tabs->currentIndex() == 0; }));

    // A sensor-list file dropped on the list: the drag events go where the window system sends
    // them, the widget under the mouse or the first parent that takes drops.
    QTemporaryDir folder;
    // The upper-case suffix checks that the file type is recognised regardless of case.
    const QString list = folder.filePath(QStringLiteral("bench.CFG"));
    {
      // The file is closed at the end of this scope, so both lines are on disk before the drop
      // makes the window read them.
      QFile file(list);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
      file.write(
          "Name: Bench A; IP-Adresse: 10.77.0.21; Port: 40\n"
          "Name: Bench B; IP-Adresse: 10.77.0.22; Port: 40\n");
    }
    QVERIFY(dropFiles(view->viewport(), view->viewport()->rect().center(), {list}));
    QStringList configured;
    for (const DiscoveryModel::SItemInfo& entry : page->getModel()->getItemList()) {
      if (entry.group == QLatin1String("Configured Sensors")) {
        configured << entry.label + QStringLiteral("@") + entry.address;
      }
    }
    // Entries keep the order of the file's lines, and their labels gain an index counted from 1.
    QCOMPARE(configured,
             (QStringList{"[Index 1] - Bench A@10.77.0.21", "[Index 2] - Bench B@10.77.0.22"}));
    // Anything else dropped is refused.
    QVERIFY(!dropFiles(view->viewport(), view->viewport()->rect().center(),
                       {folder.filePath(QStringLiteral("scan.png"))}));
    grabScreen(QStringLiteral("discovery_list_dropped_file"));

    window->close();
    // Wait for the deletion as well as the close, so that the next test does not find this
    // window's widgets by name.
    QVERIFY(waitFor([&] { return window.isNull(); }));
  }

  void aRefusedAddressChangeLeavesTheEntry() {
    mWidget.reset();
    QPointer<MainView> window = new MainView(nullptr);
    StartUp::showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* page = findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"));
    // The wrapper's default entry: no sensor answers at 192.168.178.200 in here.
    QVERIFY(waitFor([&] { return page->getModel()->getItemListSize() >= 1; }));
    // The window's notice while it works is not answered; the result that follows is.
    QStringList texts;
    QTimer poll;
    poll.setInterval(20);
    // Watches for modal message boxes beside the queued menu and address answers. The input dialog
    // is no QMessageBox, so the cast gives null and this poll leaves it alone.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->text().startsWith(QStringLiteral("Please wait"))) {
        return;
      }
      // Stop before answering, otherwise a further tick could record and answer the same box
      // again.
      poll.stop();
      texts << box->text();
      QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
    });
    poll.start();
    answerAddress(QStringLiteral("10.0.0.7:41"));
    QTreeView* view = page->getTreeView();
    const QStandardItemModel* tree = page->getModel()->getItemModel();
    // Walks from the top-level row to its first group and that group's first device; the label
    // check that follows confirms it is the default entry.
    const QModelIndex row = tree->index(0, 0, tree->index(0, 0, tree->index(0, 0)));
    QCOMPARE(row.data().toString(), QStringLiteral("Korvane Sensor"));
    const QPoint point = view->visualRect(row).center();
    auto alive = std::make_shared<bool>(true);
    auto opened = std::make_shared<QMenu*>(nullptr);
    // Repeats the steps of rightClick() by hand, since that helper works on mWidget's tree and
    // mWidget has been reset here.
    answerPopup([](QMenu* aMenu) { clickEntry(aMenu, QStringLiteral("Modify hardware address")); },
                alive, opened);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, point);
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &event);
    *alive = false;
    QVERIFY(*opened != nullptr);
    // The result arrives only after the attempt to reach the sensor has failed, so the limit is 30
    // seconds.
    QVERIFY(waitFor([&] { return !texts.isEmpty(); }, 30000));
    QVERIFY2(texts.last().contains(QStringLiteral("has not been modified")),
             qPrintable(texts.last()));
    QCOMPARE(row.siblingAtColumn(2).data().toString(), QStringLiteral("192.168.178.200"));
    QCOMPARE(page->getModel()->getItemList().at(0).address, QStringLiteral("192.168.178.200"));
    window->close();
    QVERIFY(waitFor([&] { return window.isNull(); }));
  }
};

int main(int argc, char** argv) {
  // Keep this ahead of the QApplication: some Qt application attributes take effect only if they
  // are set before it is constructed.
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  DiscoveryWidgetTest test;
  // qExec() returns 0 when all tests pass and a nonzero value otherwise, so the exit code tells
  // the test runner the outcome.
  return QTest::qExec(&test, argc, argv);
}

#include "zq_discovery_widget_test.moc"
