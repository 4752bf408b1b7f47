// The program's start-up steps around the main window: application names and attributes, the
// Quick Controls style, resources, widget style, font and style sheet, and the window's place.
// GUI thread only, before and right after the application object exists.
#pragma once

#include <QApplication>
#include <QString>

class MainView;

namespace StartUp {
// Before the QApplication exists: names (the settings scope), attributes, Quick Controls style.
void prepareApplication();
// Registers the compiled-in resources, then sets the Fusion style, the enlarged font and the
// style sheet read from aStyleSheet (up to its first zero byte; none when it does not open).
void configureApplication(QApplication& aApplication, const QString& aStyleSheet);
// Centres the window at its own size on the primary screen, lets it end the application and
// delete itself when it closes, and shows it.
void showMainWindow(MainView* aWindow);
}  // namespace StartUp
