#include "zq/views/zq_data_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/views/zq_main_view_controls.h"

DataView::DataView(DataViewModel* aModel, MainViewControls* aControls, QWidget* aParent)
    : QWidget(aParent), mModel(aModel), mControls(aControls) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("No data yet"), this);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  connect(mControls, SIGNAL(disconnectDevice()), this, SLOT(onDisconnect()));
}

DataView::~DataView() { delete mModel; }

bool DataView::openFile(const QString& aFilename, bool aAddRecent) {
  if (aAddRecent) {
    mControls->addRecentFile(aFilename);
  }
  return false;
}

void DataView::onSensorConnected(QString, int) { mControls->disableSensorDisconnect(false); }

void DataView::onDisconnect() {
  // Every data view hears the one tool bar; only the tab in front is meant.
  if (isVisible()) {
    emit disconnected();
  }
}
