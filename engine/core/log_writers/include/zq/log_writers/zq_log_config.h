#pragma once
// The described classes of the log configuration ("_zq_logger.cfg", JSON):
// the manager's settings, one entry per logger and the writer configurations
// that create their writers. A configuration owns the objects in its arrays.
// Not thread-safe: built, applied and deleted by the configuring thread.

#include <memory>
#include <string>
#include <vector>

#include "zq/base/io/zq_stream.h"
#include "zq/base/zq_status.h"
#include "zq/log/zq_log_level.h"
#include "zq/object/zq_enum_base.h"
#include "zq/object/zq_object.h"
#include "zq/platform/io/zq_console.h"

namespace zq {

class ALogWriter;

class SLogManagerConfig : public CObject {
  ZQ_DECLARE_CLASS(SLogManagerConfig, CObject)
  SLogManagerConfig() = default;
  ~SLogManagerConfig() override;
  SLogManagerConfig(const SLogManagerConfig&) = delete;
  SLogManagerConfig& operator=(const SLogManagerConfig&) = delete;

  // Replaces the logger entries with those of the JSON document.
  ZQ_NODISCARD TStatus load(AStream& stream);
  ZQ_NODISCARD TStatus save(AStream& stream) const;
  void clear();

  // 0 keeps the manager's ring size.
  unsigned int mLogBufferSize = 0;
  std::vector<CObject*> mLoggers;  // SLoggerConfig
};

class SLoggerConfig : public CObject {
  ZQ_DECLARE_CLASS(SLoggerConfig, CObject)
  SLoggerConfig() = default;
  ~SLoggerConfig() override;
  SLoggerConfig(const SLoggerConfig&) = delete;
  SLoggerConfig& operator=(const SLoggerConfig&) = delete;

  std::string mName;  // "" is the root logger
  ELogLevel mLevel = ELogLevel::Panic;
  std::vector<CObject*> mWriters;  // ALogWriterConfig subclasses, named by "_meta"
  bool mCallParentLogger = true;
};

class ALogWriterConfig : public CObject {
  ZQ_DECLARE_CLASS(ALogWriterConfig, CObject)
  // A new, initialised writer; null and the status when the writer cannot be
  // initialised.
  ZQ_NODISCARD virtual TStatus createWriter(std::unique_ptr<ALogWriter>& writer) const = 0;

  ELogLevel mLevel = ELogLevel::Panic;
  std::string mFormatString;
  bool mEnabled = true;
};

class STerminalLogLevelConfig : public CObject {
  ZQ_DECLARE_CLASS(STerminalLogLevelConfig, CObject)
  // The colour and the OR of the options.
  void getAsFontStyle(AConsole::SFontStyle& style) const;
  // Gives the writer the style of each entry of an output list, in order.
  template <class TWriter>
  static void applyStyles(const std::vector<CObject*>& output, TWriter& writer) {
    for (const CObject* entry : output) {
      const auto* level = dynamic_cast<const STerminalLogLevelConfig*>(entry);
      if (level == nullptr) continue;
      AConsole::SFontStyle style;
      level->getAsFontStyle(style);
      writer.setStyle(level->mLevel, style);
    }
  }

  ELogLevel mLevel;
  AConsole::EColor mColor;
  std::vector<CEnumBase> mOptions;  // AConsole::EOption
};

class CConsoleWriterConfig : public ALogWriterConfig {
  ZQ_DECLARE_CLASS(CConsoleWriterConfig, ALogWriterConfig)
  CConsoleWriterConfig() = default;
  ~CConsoleWriterConfig() override;
  CConsoleWriterConfig(const CConsoleWriterConfig&) = delete;
  CConsoleWriterConfig& operator=(const CConsoleWriterConfig&) = delete;
  ZQ_NODISCARD TStatus createWriter(std::unique_ptr<ALogWriter>& writer) const override;

  std::vector<CObject*> mOutput;  // STerminalLogLevelConfig
};

class CFileWriterConfig : public ALogWriterConfig {
  ZQ_DECLARE_CLASS(CFileWriterConfig, ALogWriterConfig)
  ZQ_NODISCARD TStatus createWriter(std::unique_ptr<ALogWriter>& writer) const override;

  std::string mPath;
  bool mAppend = true;
};

class CRotatingFileWriterConfig : public CFileWriterConfig {
  ZQ_DECLARE_CLASS(CRotatingFileWriterConfig, CFileWriterConfig)
  ZQ_NODISCARD TStatus createWriter(std::unique_ptr<ALogWriter>& writer) const override;

  unsigned long long mMaxFileSize = 0;
  unsigned long long mMaxNumberOfFiles = 0;  // 2 to 255
};

class CTelnetWriterConfig : public ALogWriterConfig {
  ZQ_DECLARE_CLASS(CTelnetWriterConfig, ALogWriterConfig)
  CTelnetWriterConfig() = default;
  ~CTelnetWriterConfig() override;
  CTelnetWriterConfig(const CTelnetWriterConfig&) = delete;
  CTelnetWriterConfig& operator=(const CTelnetWriterConfig&) = delete;
  ZQ_NODISCARD TStatus createWriter(std::unique_ptr<ALogWriter>& writer) const override;

  unsigned short mPort = 23;
  bool mWaitForFirstConnection = false;
  std::vector<CObject*> mOutput;  // STerminalLogLevelConfig
  // Dotted IPv4 address; empty listens on loopback only.
  std::string mBindAddress;
  unsigned int mMaxClients = 8;
};

}  // namespace zq
