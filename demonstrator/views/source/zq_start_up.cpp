/*
 * Brings up a Qt application around its QApplication object: prepareApplication has to run before
 * that object is constructed, as Qt reads the high-DPI scaling attribute then, while
 * configureApplication and showMainWindow need it to exist.
 */
#include "zq/views/zq_start_up.h"

#include <QFile>
#include <QFont>
#include <QQuickStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include "zq/models/zq_constants.h"
#include "zq/views/zq_main_view.h"

// Q_INIT_RESOURCE declares its function where it stands: it must run from the global namespace.
// The QML panels first, then the icons, images and style sheet.
static void initResources() {
  Q_INIT_RESOURCE(zq_qml);
  Q_INIT_RESOURCE(zq_images);
}

namespace StartUp {
void prepareApplication() {
  QCoreApplication::setOrganizationName(Constants::sCompanyName);
  QCoreApplication::setApplicationName(Constants::sAppName);
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
  QQuickStyle::setStyle(QStringLiteral("Material"));
}

void configureApplication(QApplication& aApplication, const QString& aStyleSheet) {
  // Registered before the style sheet is opened, so aStyleSheet can be a path inside the
  // resources.
  initResources();
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QFont font = QApplication::font();
  font.setPointSize(font.pointSize() + 2);
  font.setFamily(QStringLiteral("Segoe UI"));
  QApplication::setFont(font);
  QFile styleSheet(aStyleSheet);
  if (styleSheet.open(QIODevice::ReadOnly)) {
    const QByteArray content = styleSheet.readAll();
    // The text ends at the first NUL byte: for the bytes a, b, NUL, c, end is 2 and "ab" is
    // applied; without a NUL, end is -1 and the whole content is.
    const int end = content.indexOf('\0');
    styleSheet.close();
    aApplication.setStyleSheet(QString::fromLatin1(end < 0 ? content : content.left(end)));
  }
}

void showMainWindow(MainView* aWindow) {
  aWindow->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, aWindow->size(),
                                           QGuiApplication::primaryScreen()->geometry()));
  aWindow->setAttribute(Qt::WA_QuitOnClose);
  // Closing deletes the window, so aWindow must come from new and dangles afterwards.
  aWindow->setAttribute(Qt::WA_DeleteOnClose);
  aWindow->show();
}
}  // namespace StartUp
