// The demonstrator's shared constants: its identity, resource paths and accent colours.
// Thread-safe: built before main runs and never changed, so any thread reads them unlocked.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <string>

namespace Constants {
// Const at namespace scope is private to each source file by default, so extern is what makes
// these one shared object. The single definition must see this declaration, or it stays local and
// the link fails.
extern const QString sCompanyName;
extern const QString sAppName;
extern const QString sAppDir;
// A std::string, unlike its neighbours: convert with QString::fromStdString before passing it to
// Qt calls that take a QString.
extern const std::string sVersionApp;
extern const QString sMainStylesheet;
}  // namespace Constants

namespace Paths {
// Don't read these from another source file's static initialiser: the order across files is
// unspecified, so the string may not be constructed yet.
extern const QString qmlChartWidget;
extern const QString qmlParametersWidget;
extern const QString sIconKorvane;
extern const QString sIconOrvo340;
extern const QString sIconStorage;
extern const QString sIconMenu;
extern const QString sIconFolder;
extern const QString sIconSaveFile;
extern const QString sIconFullscreen;
extern const QString sIconExpand;
extern const QString sIconTerminal;
extern const QString sIconStart;
extern const QString sIconStop;
extern const QString sIconPlay;
extern const QString sIconPlayStep;
extern const QString sIconPower;
extern const QString sIconFilter;
extern const QString sIconSettings;
extern const QString sIconExecute;
extern const QString sIconParameters;
extern const QString sIconPainterPalette;
extern const QString sIconFindRefresh;
extern const QString sIconInfo;
extern const QString sIconLayout;
extern const QString sIconLiveImage;
extern const QString sIconProfile;
extern const QString sIconPointCloud;
extern const QString sIconMenuSquares;
extern const QString sIconLaser;
extern const QString sIconMirrorVertical;
extern const QString sIconMirrorHorizontal;
extern const QString sIconRectangle;
extern const QString sIconEdit;
extern const QString sIconLink;
extern const QString sIconUpload;
extern const QString sIconMinus;
extern const QString sIconPlus;
extern const QString sIconMenuDots;
extern const QString sLogoKorvane;
extern const std::string sSensorParameterSets;
}  // namespace Paths

namespace Styles {
// Without extern, every including source file gets its own copy, so compare by value, not address.
// Arguments are red, green, blue from 0 to 255; alpha defaults to 255, opaque.
const QColor sGreenColorKorvane(200, 210, 37);
const QColor sBlackColorKorvane(19, 16, 13);
const QSize sIconSizeToolBar(19, 19);
}  // namespace Styles
