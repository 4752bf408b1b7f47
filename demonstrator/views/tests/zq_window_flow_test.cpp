// The main window's own gestures as a person makes them, with keys, menus, the tool bar and
// drags: the options dialog, the administrator login, the two themes, full screen, the split
// screen over three tabs, the terminal and About; then image files opened in "Data View" tabs
// from the file dialog, by a drop and from the recent files.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <opencv2/imgcodecs.hpp>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_data_view.h"
#include "zq/views/zq_graphics_widget.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_start_up.h"
#include "zq_main_window_fixture.h"

using namespace zq::demonstrator_test;

namespace {

constexpr int sWaitMs = 20000;

// Replaces the text of a line edit as a person does: a click into it, all selected, typed.
void retype(QLineEdit* aEdit, const QString& aText) {
  QTest::mouseClick(aEdit, Qt::LeftButton);
  QTest::keyClick(aEdit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(aEdit, aText);
}

// A 16-bit plane of aWidth x aRows whose samples rise to the right and downwards, written by
// OpenCV in the format the suffix of aPath names.
bool writeRamp(const QString& aPath, int aWidth, int aRows) {
  cv::Mat plane(aRows, aWidth, CV_16UC1);
  for (int y = 0; y < aRows; ++y) {
    for (int x = 0; x < aWidth; ++x) {
      plane.at<uint16_t>(y, x) = static_cast<uint16_t>(1000 + 40 * x + 7 * y);
    }
  }
  return cv::imwrite(aPath.toStdString(), plane);
}

}  // namespace

class WindowFlowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  QPointer<MainView> mWindow;

  MainViewControls* controls() const { return mWindow->getControls(); }
  QTabWidget* tabs() const { return findWidget<QTabWidget>(QStringLiteral("mTabWidget")); }
  // The splitter that shows a page beside the tab widget (and the terminal below it).
  QSplitter* splitter() const {
    return qobject_cast<QSplitter*>(tabs()->parentWidget()->parentWidget());
  }
  QPlainTextEdit* terminal() const {
    return findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
  }
  QStringList tabTexts() const {
    QStringList texts;
    for (int n = 0; n < tabs()->count(); ++n) {
      texts << tabs()->tabText(n);
    }
    return texts;
  }
  QStringList recentFiles() const {
    QStringList files;
    for (const QAction* action : controls()->getRecentFiles()) {
      if (!action->text().isEmpty()) {
        files << action->text();
      }
    }
    return files;
  }
  static DataView* dataView(QWidget* aPage) { return qobject_cast<DataView*>(aPage); }
  static QSize shownImage(const DataView* aView) {
    return aView->getModel()->getImageScene()->getImageSize().toSize();
  }

  void clickTab(int aIndex) {
    QTabBar* bar = tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(aIndex).center());
  }

  // Answers the login dialog once with each of aTyped in turn, typed and entered.
  static void answerLogin(QStringList aTyped, int* aAsked) {
    answerModal<QInputDialog>([aTyped, aAsked](QInputDialog* aDialog) {
      ++*aAsked;
      if (aDialog->labelText() != QLatin1String("Login Password:") ||
          aDialog->textEchoMode() != QLineEdit::Password) {
        aDialog->reject();
        return;
      }
      if (aTyped.size() > 1) {
        answerLogin(aTyped.mid(1), aAsked);
      }
      auto* edit = aDialog->findChild<QLineEdit*>();
      QTest::keyClicks(edit, aTyped.first());
      QTest::keyClick(edit, Qt::Key_Return);
    });
  }

 private slots:
  void initTestCase() {
    StartUp::configureApplication(*qApp, Constants::sMainStylesheet);
    QVERIFY(mFolder.isValid());
  }

  void init() { QVERIFY(openMainWindow(mWindow)); }
  void cleanup() { QVERIFY(closeMainWindow(mWindow)); }

  void optionsLoginThemeFullScreenSplitScreenTerminalAndAbout() {
    // Options: a value typed and confirmed is kept and stored; one typed and cancelled is not.
    QVERIFY(clickAction(findAction(QStringLiteral("mActionOptions"))));
    auto* setup = findWidget<QDialog>(QStringLiteral("mSetupDialog"));
    QVERIFY(setup != nullptr && setup->isVisible());
    const auto memoryField = [setup]() -> QLineEdit* {
      const QList<QLineEdit*> edits = setup->findChildren<QLineEdit*>();
      return edits.size() == 2 ? edits.at(1) : nullptr;
    };
    QVERIFY(memoryField() != nullptr);
    QCOMPARE(memoryField()->text(), QStringLiteral("100"));
    retype(memoryField(), QStringLiteral("250"));
    QTest::mouseClick(setup->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QVERIFY(waitFor([setup] { return !setup->isVisible(); }));
    QCOMPARE(mWindow->getViewModel()->getParameter(MainViewModel::sMemorySizeKey),
             QStringLiteral("250"));
    QCOMPARE(QSettings(Constants::sCompanyName, Constants::sAppName)
                 .value(MainViewModel::sMemorySizeKey)
                 .toString(),
             QStringLiteral("250"));
    QVERIFY(clickAction(findAction(QStringLiteral("mActionOptions"))));
    QVERIFY(waitFor([setup] { return setup->isVisible(); }));
    QCOMPARE(memoryField()->text(), QStringLiteral("250"));
    retype(memoryField(), QStringLiteral("999"));
    QTest::keyClick(memoryField(), Qt::Key_Escape);
    QVERIFY(waitFor([setup] { return !setup->isVisible(); }));
    QCOMPARE(mWindow->getViewModel()->getParameter(MainViewModel::sMemorySizeKey),
             QStringLiteral("250"));

    // F5: a wrong password asks again, the right one logs in; the window is usable after.
    int asked = 0;
    answerLogin({QStringLiteral("wrong123"), QStringLiteral("b7Tn2xQe")}, &asked);
    QTest::keyClick(mWindow, Qt::Key_F5);
    QVERIFY(waitFor([&] { return mWindow->isAdminMode(); }, sWaitMs));
    QCOMPARE(asked, 2);
    QVERIFY(mWindow->isEnabled());
    // Back to the window, as a window manager hands it back when the dialog goes.
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));

    // The theme, from the menu, both ways: the palette and the window's pixels follow.
    const auto frameGray = [this] {
      const QImage shot = mWindow->grab().toImage();
      return qGray(shot.pixel(shot.width() / 2, shot.height() / 3));
    };
    QVERIFY(controls()->isDarkThemeActive());
    QVERIFY(frameGray() < 80);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionDarkTheme"))));
    QVERIFY(!controls()->isDarkThemeActive());
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 150);
    QVERIFY(frameGray() > 150);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionDarkTheme"))));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(36, 36, 36));
    QVERIFY(frameGray() < 80);

    // Full screen: Ctrl+F there, the menu's entry back.
    QAction* fullScreen = findAction(QStringLiteral("mActionFullscreen"));
    QTest::keyClick(mWindow, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return mWindow->isFullScreen(); }));
    QVERIFY(fullScreen->isChecked());
    // (Xvfb runs no window manager: the size stays, the state is the program's.)
    QVERIFY(clickAction(fullScreen));
    QVERIFY(waitFor([&] { return !mWindow->isFullScreen(); }));
    QVERIFY(!fullScreen->isChecked());

    // Split screen: with the device list and one data tab it does nothing; with three tabs the
    // current data tab goes beside the others, the halves equal; a second split brings it back
    // as the last tab under its label and shows the current one instead.
    QTest::ignoreMessage(QtWarningMsg, "DataViewModel no sensor connected!");
    QTest::keyClick(mWindow, Qt::Key_F5, Qt::ControlModifier);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionShowSplitscreen"))));
    QCOMPARE(splitter()->count(), 1);
    QTest::ignoreMessage(QtWarningMsg, "DataViewModel no sensor connected!");
    QTest::keyClick(mWindow, Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(tabTexts(), (QStringList{"Devices", "Data View", "Data View"}));
    QWidget* first = tabs()->widget(1);
    QWidget* second = tabs()->widget(2);
    QCOMPARE(tabs()->currentWidget(), second);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionShowSplitscreen"))));
    QCOMPARE(splitter()->count(), 2);
    QCOMPARE(splitter()->widget(0), second);
    QCOMPARE(tabs()->count(), 2);
    const auto halves = [this] {
      const QList<int> sizes = splitter()->sizes();
      return sizes.size() == 2 && sizes.at(0) > 200 && std::abs(sizes.at(0) - sizes.at(1)) <= 2;
    };
    QVERIFY2(waitFor(halves),
             qPrintable(QString::number(splitter()->sizes().value(0)) + QLatin1Char('/') +
                        QString::number(splitter()->sizes().value(1))));
    clickTab(tabs()->indexOf(first));
    QVERIFY(waitFor([&] { return tabs()->currentWidget() == first; }));
    QVERIFY(clickAction(findAction(QStringLiteral("mActionShowSplitscreen"))));
    QCOMPARE(splitter()->widget(0), first);
    QCOMPARE(tabTexts(), (QStringList{"Devices", "Data View"}));
    QCOMPARE(tabs()->widget(1), second);
    // The divider stays where it was.
    QVERIFY2(waitFor(halves),
             qPrintable(QString::number(splitter()->sizes().value(0)) + QLatin1Char('/') +
                        QString::number(splitter()->sizes().value(1))));

    // Ctrl+T slides the terminal open and shut; it stays open for the picture.
    QVERIFY(!terminal()->isVisible());
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(waitFor([this] { return terminal()->isVisible() && terminal()->height() >= 200; }));
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(waitFor([this] { return !terminal()->isVisible(); }));
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(waitFor([this] { return terminal()->isVisible() && terminal()->height() >= 200; }));

    // About, from the Help menu: the company and the version, closed with its OK.
    QVERIFY(clickAction(findAction(QStringLiteral("mActionAbout"))));
    QDialog* about = nullptr;
    QVERIFY(waitFor([&] {
      about = findWidget<QDialog>(QStringLiteral("mAboutDialog"));
      return about != nullptr && about->isVisible();
    }));
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>()) {
      texts << label->text();
    }
    QVERIFY2(texts.contains(QStringLiteral("Company: Korvane GmbH")) &&
                 texts.contains(QStringLiteral("Version: 6.0.13.15")),
             qPrintable(texts.join(QStringLiteral(" | "))));
    grabScreen(QStringLiteral("window_flow_split_terminal_about"));
    QPointer<QDialog> held(about);
    QTest::mouseClick(about->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QVERIFY(waitFor([&] { return held.isNull() || !held->isVisible(); }));
  }

  // Ctrl+F5 opens a "Data View" tab; an image chosen in the file dialog shows in it, another
  // dropped on it replaces it, and both come back from the open-file button's recent files, the
  // list unchanged. A recent file chosen while the device list is in front opens a tab for it.
  void imagesOpenInDataViewTabsByDialogDropAndRecentFiles() {
    const QString png = mFolder.filePath(QStringLiteral("ramp.png"));
    const QString tif = mFolder.filePath(QStringLiteral("ramp.tif"));
    QVERIFY(writeRamp(png, 320, 48));
    QVERIFY(writeRamp(tif, 200, 96));
    QTest::ignoreMessage(QtWarningMsg, "DataViewModel no sensor connected!");
    QTest::keyClick(mWindow, Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(tabTexts(), (QStringList{"Devices", "Data View"}));
    DataView* view = dataView(tabs()->currentWidget());
    QVERIFY(view != nullptr);

    answerFileDialog(png);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionOpenFile"))));
    QVERIFY(waitFor([&] { return shownImage(view) == QSize(320, 48); }, sWaitMs));
    QCOMPARE(recentFiles(), QStringList{png});
    // On screen the ramp's colours run across the picture.
    GraphicsWidget* image = view->getImageView();
    QRgb left = 0;
    QRgb right = 0;
    QVERIFY2(waitFor(
                 [&] {
                   const QImage screen = image->viewport()->grab().toImage();
                   left = screen.pixel(image->mapFromScene(QPointF(10, 24)));
                   right = screen.pixel(image->mapFromScene(QPointF(310, 24)));
                   return left != right;
                 },
                 sWaitMs),
             qPrintable(QString::number(left, 16)));

    QVERIFY(dropFiles(image->viewport(), image->viewport()->rect().center(), {tif}));
    QVERIFY(waitFor([&] { return shownImage(view) == QSize(200, 96); }, sWaitMs));
    QCOMPARE(recentFiles(), (QStringList{png, tif}));

    QToolButton* openButton = findWidget<QToolButton>(QStringLiteral("mOpenFileButton"));
    QVERIFY(chooseFromHeldButton(openButton, png));
    QVERIFY(waitFor([&] { return shownImage(view) == QSize(320, 48); }, sWaitMs));
    QCOMPARE(recentFiles(), (QStringList{png, tif}));
    // The hold opened the menu only, not the file dialog as well.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));

    clickTab(0);
    QVERIFY(waitFor([this] { return tabs()->currentIndex() == 0; }));
    QTest::ignoreMessage(QtWarningMsg, "DataViewModel no sensor connected!");
    QVERIFY(chooseFromHeldButton(openButton, tif));
    QVERIFY(waitFor([this] { return tabs()->count() == 3; }, sWaitMs));
    QCOMPARE(tabTexts(), (QStringList{"Devices", "Data View", "Data View"}));
    DataView* opened = dataView(tabs()->currentWidget());
    QVERIFY(opened != nullptr && opened != view);
    QVERIFY(waitFor([&] { return shownImage(opened) == QSize(200, 96); }, sWaitMs));
    QCOMPARE(shownImage(view), QSize(320, 48));
    QCOMPARE(recentFiles(), (QStringList{png, tif}));
    QVERIFY(!terminal()->toPlainText().contains(QStringLiteral("Can not open")));
    grabScreen(QStringLiteral("window_flow_data_view_image"));
  }
};

int main(int argc, char** argv) {
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  WindowFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_window_flow_test.moc"
