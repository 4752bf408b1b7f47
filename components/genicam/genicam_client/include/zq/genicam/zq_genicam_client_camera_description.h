#pragma once
// The description of one connected device: downloads and parses its GenICam
// XML through the transport layer, owns the node map built from it and
// connects the port "Device" to the transport layer. Used from the device
// client's connection thread; the node map is read-only while connected.

#include <memory>

#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/genicam/zq_genicam_transport_layer.h"

namespace zq {

class CWorkQueue;

class CGenICamClientCameraDescription {
 public:
  // The layer is not owned; a null queue means the platform's work queue.
  explicit CGenICamClientCameraDescription(IGenICamTransportLayer* layer,
                                           CWorkQueue* queue = nullptr);
  ~CGenICamClientCameraDescription();
  CGenICamClientCameraDescription(const CGenICamClientCameraDescription&) = delete;
  CGenICamClientCameraDescription& operator=(const CGenICamClientCameraDescription&) = delete;

  // 0, or negative: -4097 for length 0 (the node map untouched) or a
  // description over 16 MiB, -4096 for a failed read or no port "Device",
  // the parse's own code when the document is cut short or invalid.
  int readAndParseCameraDescriptionXml(long long address, long long length);
  // 0, or -4096 without a port node "Device".
  int setTransportLayer();
  // The file-access features are unbound with the nodes they point at.
  void clear() {
    mNodeMap.clear();
    mFileAccessControl.findRequiredNodes(mNodeMap);
  }

  CGenICamClientNodeMap& getNodeMap() { return mNodeMap; }
  const CGenICamClientNodeMap& getNodeMap() const { return mNodeMap; }
  // Bound to the node map after every successful description read.
  const CGenICamClientFileAccessControl& getFileAccessControl() const { return mFileAccessControl; }

 private:
  IGenICamTransportLayer* mpTransportLayer;
  CWorkQueue* mQueue;
  CGenICamClientNodeMap mNodeMap;
  CGenICamClientFileAccessControl mFileAccessControl;
};

}  // namespace zq
