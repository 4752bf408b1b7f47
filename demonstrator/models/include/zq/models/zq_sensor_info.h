// One sensor's identity as the device list shows it; travels in queued signals.
// A value record: not thread-safe, each copy belongs to one thread at a time.
#pragma once

#include <QMetaType>
#include <string>

struct SSensorInfo {
  std::string mGroup;
  std::string mIpAddress;
  std::string mPort;
  std::string mMacAddress;
  std::string mSeries;
  std::string mModelName;
  std::string mFirmwareVersion;
  std::string mSerialNumber;
  std::string mPartNumber;
  std::string mState;
};

Q_DECLARE_METATYPE(SSensorInfo)
