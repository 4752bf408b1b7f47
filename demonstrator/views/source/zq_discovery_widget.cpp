#include "zq/views/zq_discovery_widget.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_pixmap_tools.h"

DiscoveryWidget::DiscoveryWidget(QWidget* aParent)
    : QWidget(aParent), mTree(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mTree);
  mTree->setObjectName(QStringLiteral("mDeviceTree"));
  mTree->setHeaderLabels({tr("Name"), tr("IP address"), tr("Port"), tr("MAC address"),
                          tr("Firmware"), tr("Serial number"), tr("State")});
  mTree->setRootIsDecorated(true);
  mTree->setAlternatingRowColors(true);
  mTree->setIconSize(Styles::sIconSizeToolBar);
  mTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  connect(mTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* aItem, int) {
    if (aItem->parent() != nullptr) {
      emit deviceConnectSignal(aItem->text(1), aItem->text(2), aItem->text(0), QString(), QString(),
                               QString());
    }
  });
}

int DiscoveryWidget::sensorCount() const {
  int count = 0;
  for (int group = 0; group < mTree->topLevelItemCount(); ++group) {
    count += mTree->topLevelItem(group)->childCount();
  }
  return count;
}

void DiscoveryWidget::clearDeviceList() { mTree->clear(); }

void DiscoveryWidget::addSensor(SSensorInfo aSensor) {
  const QString groupName = QString::fromStdString(aSensor.mGroup);
  QList<QTreeWidgetItem*> groups = mTree->findItems(groupName, Qt::MatchExactly, 0);
  QTreeWidgetItem* group = groups.isEmpty() ? nullptr : groups.first();
  if (group == nullptr) {
    group = new QTreeWidgetItem(mTree, {groupName});
    group->setIcon(0, QIcon(CPixmapTools::loadPixmap(Paths::sIconStorage, Styles::sIconSizeToolBar,
                                                     Styles::sGreenColorKorvane, Qt::black)));
    group->setExpanded(true);
  }
  auto* item = new QTreeWidgetItem(
      group,
      {QString::fromStdString(aSensor.mModelName), QString::fromStdString(aSensor.mIpAddress),
       QString::fromStdString(aSensor.mPort), QString::fromStdString(aSensor.mMacAddress),
       QString::fromStdString(aSensor.mFirmwareVersion),
       QString::fromStdString(aSensor.mSerialNumber), QString::fromStdString(aSensor.mState)});
  item->setIcon(0, QIcon(CPixmapTools::loadPixmap(Paths::sIconOrvo340, Styles::sIconSizeToolBar,
                                                  Styles::sGreenColorKorvane, Qt::black)));
}
