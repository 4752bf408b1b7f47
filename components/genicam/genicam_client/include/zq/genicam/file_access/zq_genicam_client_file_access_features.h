#pragma once
// The ten standard file-access features as the file-access control uses
// them: enumeration entries by name, integers, the execute command with its
// done flag and the access buffer register. The node-map binding implements
// it; tests put a device of their own behind it. Not thread-safe: one user
// at a time (the file-access control's caller serialises).

#include <string>

#include "zq/genicam/zq_genicam_status.h"

namespace zq {

enum class EGenICamClientFileAccessFeature : int {
  FileSelector = 0,
  FileOperationSelector,
  FileOperationExecute,
  FileOpenMode,
  FileAccessBuffer,
  FileAccessOffset,
  FileAccessLength,
  FileOperationStatus,
  FileOperationResult,
  FileSize,
};
constexpr int sGenICamClientFileAccessFeatureCount = 10;

// The feature names of the description, by EGenICamClientFileAccessFeature.
const char* getFileAccessFeatureName(EGenICamClientFileAccessFeature feature);

class CGenICamClientNode;

class IGenICamClientFileAccessFeatures {
 public:
  virtual ~IGenICamClientFileAccessFeatures() = default;

  virtual bool isBound(EGenICamClientFileAccessFeature feature) const = 0;
  virtual bool isImplemented(EGenICamClientFileAccessFeature feature) const = 0;
  // Enumerations, by entry name.
  virtual EGenICamStatus setEntry(EGenICamClientFileAccessFeature feature,
                                  const std::string& entry) = 0;
  virtual EGenICamStatus getEntry(EGenICamClientFileAccessFeature feature,
                                  std::string& entry) const = 0;
  // Integers (offset, length, result, size).
  virtual EGenICamStatus setInteger(EGenICamClientFileAccessFeature feature, long long value) = 0;
  virtual EGenICamStatus getInteger(EGenICamClientFileAccessFeature feature,
                                    long long& value) const = 0;
  // "FileOperationExecute".
  virtual EGenICamStatus execute() = 0;
  virtual EGenICamStatus isDone(bool& done) const = 0;
  // "FileAccessBuffer": its length, and its first length bytes.
  virtual EGenICamStatus getBufferLength(long long& length) const = 0;
  virtual EGenICamStatus readBuffer(unsigned char* data, long long length) const = 0;
  virtual EGenICamStatus writeBuffer(const unsigned char* data, long long length) = 0;
  // The port whose writes an operation's steps group (CGenICamClientWriteTogether), or null.
  virtual CGenICamClientNode* getWritePort() const { return nullptr; }
};

}  // namespace zq
