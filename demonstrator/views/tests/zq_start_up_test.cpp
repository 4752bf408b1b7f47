/*
 * Checks how the program starts and ends: the style sheet, style and font that StartUp applies,
 * the pictures in the resources, and the main window from showing to closing. The tests share one
 * QApplication, so the style sheet and font set by one slot are still there in the next. The last
 * test runs the real event loop, closes the window from inside it and then checks that the library
 * can be initialised again.
 */
#include "zq/views/zq_start_up.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/views/zq_main_view.h"
#include "zq_api.h"

using zq::demonstrator_test::waitForTerminalText;

class StartUpTest : public QObject {
  Q_OBJECT

 private:
  // Null unless a QApplication already exists when the test object is constructed, so main creates
  // the application first.
  QApplication* mApplication = qobject_cast<QApplication*>(QCoreApplication::instance());

 private slots:
  void aStyleSheetIsReadUpToItsFirstZeroByte() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.qss"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The length is given because the text has a zero byte inside, where a QByteArray built from
    // the pointer alone would stop. It is 26 characters, the zero, 23 characters and the literal's
    // closing zero: 51.
    file.write(QByteArray("QToolBar { spacing: 3px; }\0QWidget { color: red; }", 51));
    // Closing flushes the bytes to disk before configureApplication reads the file by its path.
    file.close();
    StartUp::configureApplication(*mApplication, path);
    QCOMPARE(mApplication->styleSheet(), QStringLiteral("QToolBar { spacing: 3px; }"));
  }

  void withoutTheStyleSheetTheFusionStyleAndTheEnlargedFontRemain() {
    // Clears a sheet left by an earlier slot; otherwise the isEmpty check below could fail on old
    // text.
    mApplication->setStyleSheet(QString());
    // The size is taken now and compared relatively, since an earlier slot may already have
    // enlarged the font of the shared application.
    const int points = QApplication::font().pointSize();
    StartUp::configureApplication(*mApplication, QStringLiteral(":/no-such-sheet.qss"));
    QVERIFY(mApplication->styleSheet().isEmpty());
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QApplication::font().pointSize(), points + 2);
    QCOMPARE(QApplication::font().family(), QStringLiteral("Segoe UI"));
  }

  void theCompiledInStyleSheetIsTheOneApplied() {
    StartUp::configureApplication(*mApplication, Constants::sMainStylesheet);
    // One rule is enough to show that the resource was found and applied; the search is literal,
    // so the spaces count.
    QVERIFY(mApplication->styleSheet().contains(QStringLiteral("background: rgb(79, 82, 80)")));
  }

  void everyIconIsBlackOnTransparentWithOpaquePixels_data() {
    QTest::addColumn<QString>("path");
    for (const QString* path : {&Paths::sIconKorvane,
                                &Paths::sIconOrvo340,
                                &Paths::sIconStorage,
                                &Paths::sIconMenu,
                                &Paths::sIconFolder,
                                &Paths::sIconSaveFile,
                                &Paths::sIconFullscreen,
                                &Paths::sIconExpand,
                                &Paths::sIconTerminal,
                                &Paths::sIconStart,
                                &Paths::sIconStop,
                                &Paths::sIconPlay,
                                &Paths::sIconPlayStep,
                                &Paths::sIconPower,
                                &Paths::sIconFilter,
                                &Paths::sIconSettings,
                                &Paths::sIconExecute,
                                &Paths::sIconParameters,
                                &Paths::sIconPainterPalette,
                                &Paths::sIconFindRefresh,
                                &Paths::sIconInfo,
                                &Paths::sIconLayout,
                                &Paths::sIconLiveImage,
                                &Paths::sIconProfile,
                                &Paths::sIconPointCloud,
                                &Paths::sIconMenuSquares,
                                &Paths::sIconLaser,
                                &Paths::sIconMirrorVertical,
                                &Paths::sIconMirrorHorizontal,
                                &Paths::sIconRectangle,
                                &Paths::sIconEdit,
                                &Paths::sIconLink,
                                &Paths::sIconUpload,
                                &Paths::sIconMinus,
                                &Paths::sIconPlus,
                                &Paths::sIconMenuDots,
                                &Paths::sLogoKorvane}) {
      // The path doubles as the row name, so a failure says which picture it was.
      QTest::newRow(qPrintable(*path)) << *path;
    }
  }
  void everyIconIsBlackOnTransparentWithOpaquePixels() {
    QFETCH(QString, path);
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // A picture that cannot be loaded is a null image and stays null through the conversion, so it
    // is caught here before the pixel loops, which would run zero times.
    QVERIFY2(!image.isNull(), qPrintable(path));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        // A fully transparent pixel may carry any colour; a partly transparent one must be black,
        // which permits smooth edges.
        QVERIFY(qAlpha(pixel) == 0 ||
                (qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0));
        // Only alpha 255 counts, so smooth edges do not add to the body. A 32 x 32 picture needs
        // more than 1024 / 20 = 51 such pixels, so at least 52.
        opaque += qAlpha(pixel) == 255 ? 1 : 0;
      }
    }
    // The recolouring keeps only opaque black: an icon needs a body of it to be seen.
    QVERIFY2(opaque > image.width() * image.height() / 20, qPrintable(path));
  }

  void theWindowOpensCentredAndClosingEndsTheLoopAndTheLibrary() {
    // QPointer turns null when the window is destroyed, which is how the end of the test sees that
    // closing also deleted it.
    QPointer<MainView> window = new MainView(nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvane ORVO-Demonstrator 6.0.13.15"));
    const QSize size = window->size();
    StartUp::showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), size);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // One pixel of slack allows for integer rounding when the centres are computed.
    QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
    QVERIFY(waitForTerminalText(QStringLiteral("ZQ_API: Initialized version 6.0.13.15")));
    // Queued before exec, which blocks until the loop ends; the close therefore happens inside the
    // running loop and has to end it with code 0.
    QTimer::singleShot(0, window, [window] { window->close(); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(window.isNull());
    // The window's end exited the library: it initialises afresh.
    QCOMPARE(ZQ_API_Initalize(nullptr), 0);
    // Pairs with the initialisation just above, so the test does not leave the library
    // initialised.
    QCOMPARE(ZQ_API_Exit(), 0);
  }
};

int main(int argc, char** argv) {
  // Runs before the QApplication is constructed, which QTEST_MAIN would leave no room for; hence a
  // main written by hand.
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  StartUpTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_start_up_test.moc"
