#pragma once
// The file-access features bound by name to the nodes of one node map:
// integers through integer references, enumerations by entry name over their
// value node, the command over its value node, the buffer register through
// the map's port "Device". Never owns a node; bound again after every
// description read. Not thread-safe: the file-access control's caller
// serialises.

#include <array>

#include "zq/genicam/file_access/zq_genicam_client_file_access_features.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"

namespace zq {

class CGenICamClientNodeMap;
class CGenICamClientEnumeration;
class CGenICamClientRegisterBase;

class CGenICamClientFileAccessNodeFeatures : public IGenICamClientFileAccessFeatures {
 public:
  CGenICamClientFileAccessNodeFeatures();

  void bind(const CGenICamClientNodeMap& nodeMap);
  void reset();

  bool isBound(EGenICamClientFileAccessFeature feature) const override;
  bool isImplemented(EGenICamClientFileAccessFeature feature) const override;
  EGenICamStatus setEntry(EGenICamClientFileAccessFeature feature,
                          const std::string& entry) override;
  EGenICamStatus getEntry(EGenICamClientFileAccessFeature feature,
                          std::string& entry) const override;
  EGenICamStatus setInteger(EGenICamClientFileAccessFeature feature, long long value) override;
  EGenICamStatus getInteger(EGenICamClientFileAccessFeature feature,
                            long long& value) const override;
  EGenICamStatus execute() override;
  EGenICamStatus isDone(bool& done) const override;
  EGenICamStatus getBufferLength(long long& length) const override;
  EGenICamStatus readBuffer(unsigned char* data, long long length) const override;
  EGenICamStatus writeBuffer(const unsigned char* data, long long length) override;
  CGenICamClientNode* getWritePort() const override { return mDevice; }

 private:
  struct SEnumeration {
    CGenICamClientEnumeration* mNode = nullptr;
    IGenICamInteger* mValue = nullptr;
  };
  CGenICamClientIntegerRef* integerRef(EGenICamClientFileAccessFeature feature);
  const CGenICamClientIntegerRef* integerRef(EGenICamClientFileAccessFeature feature) const;
  const SEnumeration* enumeration(EGenICamClientFileAccessFeature feature) const;

  std::array<CGenICamClientNode*, sGenICamClientFileAccessFeatureCount> mNodes{};
  std::array<SEnumeration, sGenICamClientFileAccessFeatureCount> mEnumerations{};
  CGenICamClientIntegerRef mAccessOffset;
  CGenICamClientIntegerRef mAccessLength;
  CGenICamClientIntegerRef mOperationResult;
  CGenICamClientIntegerRef mFileSize;
  IGenICamInteger* mCommandValueNode = nullptr;
  IGenICamInteger* mCommandValueSource = nullptr;  // pCommandValue, or null for the constant 1
  const CGenICamClientRegisterBase* mBuffer = nullptr;
  IGenICamPort* mPort = nullptr;
  CGenICamClientNode* mDevice = nullptr;  // the port's node
};

}  // namespace zq
