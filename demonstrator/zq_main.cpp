/*
 * Brings up the demonstrator's main window and returns the event loop's exit code.
 */
#include <QApplication>

#include "zq/models/zq_constants.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_start_up.h"

int main(int argc, char* argv[]) {
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  StartUp::configureApplication(application, Constants::sMainStylesheet);
  // Qt needs the QApplication to exist before any widget is constructed.
  StartUp::showMainWindow(new MainView(nullptr));
  return application.exec();
}
