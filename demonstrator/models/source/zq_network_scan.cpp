#include "zq/models/zq_network_scan.h"

void NetworkScan::pingNetworkID(const QString& aIdAddress) { Q_UNUSED(aIdAddress); }
