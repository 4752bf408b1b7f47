/*
 * Defines the application's fixed texts: names, version and stylesheet in one namespace, and the
 * locations of QML pages, images and parameter sets in the other.
 */
#include "zq/models/zq_constants.h"

namespace Constants {
// A namespace-scope const is private to its source file unless an extern declaration comes first,
// so the include above has to stay. Static objects in other source files should not read these
// texts in their constructors, because the language does not fix the order in which source files
// are initialised.
const QString sCompanyName = QStringLiteral("Korvane GmbH");
const QString sAppName = QStringLiteral("Korvane ORVO-Demonstrator");
const QString sAppDir = QStringLiteral("Korvane");
// A std::string, unlike the texts around it, so Qt calls need QString::fromStdString.
const std::string sVersionApp = "6.0.13.15";
const QString sMainStylesheet = QStringLiteral(":/zq_stylesheet.qss");
}  // namespace Constants

namespace Paths {
// The "qrc:/" form is a URL, as QML loaders expect through QUrl; the ":/" form below is the path
// that QFile, QIcon and QPixmap take. The two are not interchangeable.
const QString qmlChartWidget = QStringLiteral("qrc:/zq_chart_widget.qml");
const QString qmlParametersWidget = QStringLiteral("qrc:/zq_parameter_widget.qml");
// A resource path is resolved only at run time. QIcon reports no error for a name that is not in
// the resources, so a typing mistake shows up merely as a blank icon.
const QString sIconKorvane = QStringLiteral(":/icons/korvane_icon.png");
const QString sIconOrvo340 = QStringLiteral(":/icons/orvo340.png");
const QString sIconStorage = QStringLiteral(":/icons/storage.png");
const QString sIconMenu = QStringLiteral(":/icons/menu-list.png");
const QString sIconFolder = QStringLiteral(":/icons/folder.png");
const QString sIconSaveFile = QStringLiteral(":/icons/save-file-option.png");
const QString sIconFullscreen = QStringLiteral(":/icons/fullscreen.png");
const QString sIconExpand = QStringLiteral(":/icons/expand.png");
const QString sIconTerminal = QStringLiteral(":/icons/terminal.png");
const QString sIconStart = QStringLiteral(":/icons/play.png");
const QString sIconStop = QStringLiteral(":/icons/stop.png");
const QString sIconPlay = QStringLiteral(":/icons/play-button.png");
const QString sIconPlayStep = QStringLiteral(":/icons/play-step-button.png");
const QString sIconPower = QStringLiteral(":/icons/power.png");
const QString sIconFilter = QStringLiteral(":/icons/filter.png");
const QString sIconSettings = QStringLiteral(":/icons/settings1.png");
const QString sIconExecute = QStringLiteral(":/icons/start-up.png");
const QString sIconParameters = QStringLiteral(":/icons/parameters.png");
const QString sIconPainterPalette = QStringLiteral(":/icons/painter-palette.png");
// Resource names are matched letter for letter, including case, so a path and its resource entry
// must be changed together.
const QString sIconFindRefresh = QStringLiteral(":/icons/findRrefresh.png");
const QString sIconInfo = QStringLiteral(":/icons/information.png");
const QString sIconLayout = QStringLiteral(":/icons/layout.png");
const QString sIconLiveImage = QStringLiteral(":/icons/picture.png");
const QString sIconProfile = QStringLiteral(":/icons/line-chart.png");
const QString sIconPointCloud = QStringLiteral(":/icons/3d.png");
const QString sIconMenuSquares = QStringLiteral(":/icons/menu-squares.png");
const QString sIconLaser = QStringLiteral(":/icons/laser-level.png");
const QString sIconMirrorVertical = QStringLiteral(":/icons/mirrored-triangles-ver.png");
const QString sIconMirrorHorizontal = QStringLiteral(":/icons/mirrored-triangles-hor.png");
const QString sIconRectangle = QStringLiteral(":/icons/rectangle.png");
const QString sIconEdit = QStringLiteral(":/icons/edit-pencil.png");
const QString sIconLink = QStringLiteral(":/icons/link.png");
const QString sIconUpload = QStringLiteral(":/icons/upload.png");
const QString sIconMinus = QStringLiteral(":/icons/minus.png");
const QString sIconPlus = QStringLiteral(":/icons/plus.png");
const QString sIconMenuDots = QStringLiteral(":/icons/menu-dots.png");
const QString sLogoKorvane = QStringLiteral(":/images/korvane-logo.png");
// Relative to the process's working directory, not to the program's own folder. The closing slash
// lets a file name be appended directly.
const std::string sSensorParameterSets = "./zq_parameter_sets/";
}  // namespace Paths
