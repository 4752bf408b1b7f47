/*
 * Loads a device's description into the node map, then connects the map's port to the transport
 * and work queue. Parsing has to come first, because the port is looked up in the map it fills. If
 * either step fails, file access is searched in an empty map.
 */
#include "zq/genicam/zq_genicam_client_camera_description.h"

#include "camera_description/zq_genicam_client_camera_description_processor.h"
#include "nodes/zq_genicam_client_register.h"

namespace zq {

CGenICamClientCameraDescription::CGenICamClientCameraDescription(IGenICamTransportLayer* layer,
                                                                 CWorkQueue* queue)
    : mpTransportLayer(layer), mQueue(queue) {}

CGenICamClientCameraDescription::~CGenICamClientCameraDescription() { clear(); }

int CGenICamClientCameraDescription::readAndParseCameraDescriptionXml(long long address,
                                                                      long long length) {
  // Returns with the node map and file access untouched; a negative length goes on to
  // readFromSensor, which clears the map.
  if (length == 0) return -4097;
  auto processor = std::make_unique<CGenICamClientCameraDescriptionProcessor>(mQueue);
  int status = processor->readFromSensor(mpTransportLayer, address, length, mNodeMap);
  if (status >= 0) status = setTransportLayer();
  // File access only over a description that was read whole.
  if (status >= 0) {
    mFileAccessControl.findRequiredNodes(mNodeMap);
  } else {
    const CGenICamClientNodeMap none;
    mFileAccessControl.findRequiredNodes(none);
  }
  return status;
}

int CGenICamClientCameraDescription::setTransportLayer() {
  CGenICamClientNode* node = mNodeMap["Device"];
  // The asPort check justifies the cast below.
  if (node == nullptr || node->asPort() == nullptr) return -4096;
  auto* port = static_cast<CGenICamClientPort*>(node);
  port->setTransportLayer(mpTransportLayer);
  port->setWorkQueue(mQueue);
  return 0;
}

}  // namespace zq
