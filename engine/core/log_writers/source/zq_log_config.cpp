/*
 * Turns a JSON document into configuration objects, and those objects into initialised log
 * writers. load() parses the stream into a JSON value and deserialises that into the object tree;
 * save() serialises the tree to a stream. Each createWriter() goes through one shared template
 * that differs only in the writer type. The property tables at the end name the members of each
 * class that take part in serialisation. Objects in the arrays are held by raw pointer and deleted
 * by the object that holds the array.
 */
#include "zq/log_writers/zq_log_config.h"

#include "zq/log_writers/zq_log_console_writer.h"
#include "zq/log_writers/zq_log_file_writer.h"
#include "zq/log_writers/zq_log_telnet_writer.h"
#include "zq/object/zq_property_mapper.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value.h"
#include "zq/serial/json/zq_json_value_object_deserializer.h"
#include "zq/serial/json/zq_json_value_reader.h"

namespace zq {

namespace {

// Emptying the vector after the deletes makes a second call harmless, as when clear() is followed
// by the destructor. Null entries do no harm either.
void deleteObjects(std::vector<CObject*>& objects) {
  for (CObject* object : objects) delete object;
  objects.clear();
}

// Creates the writer, initialises it with the configuration and hands it over.
template <class TWriter, class TConfig>
TStatus createInitialised(const TConfig& config, std::unique_ptr<ALogWriter>& writer) {
  // Dropping the old writer first means that the caller holds null after a failure, never a writer
  // from an earlier call.
  writer.reset();
  auto created = std::make_unique<TWriter>();
  // The configuration's static type selects the init() overload. If it fails, the half-built
  // writer is destroyed on return and only the status gets out.
  const TStatus status = created->init(config);
  if (ZQ_SUCCEEDED(status)) writer = std::move(created);
  return status;
}

}  // namespace

SLogManagerConfig::~SLogManagerConfig() { clear(); }

void SLogManagerConfig::clear() { deleteObjects(mLoggers); }

TStatus SLogManagerConfig::load(AStream& stream) {
  // Runs before parsing, so a document that cannot be parsed leaves no loggers behind, while
  // mLogBufferSize keeps its earlier value.
  clear();
  CJsonValue value;
  const TStatus status = CJsonValueReader::parse(&stream, value);
  if (ZQ_FAILED(status)) return status;
  // Passed by pointer, so it has to outlive the deserialize() call.
  const CDefaultPropertyMapper mapper;
  return CJsonValueObjectDeserializer().deserialize(value, this, &mapper);
}

TStatus SLogManagerConfig::save(AStream& stream) const {
  return CJsonObjectWriter(&stream).serialize(this);
}

// Deletes the writer configurations only. Writers made from them belong to whoever received the
// unique_ptr and can outlive this object.
SLoggerConfig::~SLoggerConfig() { deleteObjects(mWriters); }

CConsoleWriterConfig::~CConsoleWriterConfig() { deleteObjects(mOutput); }

CTelnetWriterConfig::~CTelnetWriterConfig() { deleteObjects(mOutput); }

// Overwrites both fields, so nothing of the style passed in survives. Options are combined bit by
// bit: values 1 and 4 would give 5, and their order or repetition makes no difference.
void STerminalLogLevelConfig::getAsFontStyle(AConsole::SFontStyle& style) const {
  style.mColor = mColor;
  style.mOptions = 0;
  for (const CEnumBase& option : mOptions) {
    // An option without a value is skipped and adds no bits.
    if (option.isSet()) style.mOptions |= static_cast<unsigned>(option.getValue());
  }
}

TStatus CConsoleWriterConfig::createWriter(std::unique_ptr<ALogWriter>& writer) const {
  return createInitialised<CLogConsoleWriter>(*this, writer);
}

TStatus CFileWriterConfig::createWriter(std::unique_ptr<ALogWriter>& writer) const {
  return createInitialised<CLogFileWriter>(*this, writer);
}

// Needed although the base class has a createWriter(): the inherited one would build a plain file
// writer that never rotates.
TStatus CRotatingFileWriterConfig::createWriter(std::unique_ptr<ALogWriter>& writer) const {
  return createInitialised<CRotatingLogFileWriter>(*this, writer);
}

TStatus CTelnetWriterConfig::createWriter(std::unique_ptr<ALogWriter>& writer) const {
  return createInitialised<CLogTelnetWriter>(*this, writer);
}

// Each table lists only the class's own members; the rotating configuration names its size and
// count, while path and append stand in its base's table. The flag is false for ALogWriterConfig
// alone, which is abstract and cannot be instantiated. Array entries name their element type:
// mWriters uses that abstract base, so one list can mix console, file and telnet configurations.
ZQ_DEFINE_CLASS(SLogManagerConfig, true)
ZQ_PROPERTIES_BEGIN(SLogManagerConfig)
ZQ_PROPERTY(mLogBufferSize), ZQ_OBJECT_ARRAY_PROPERTY(mLoggers, SLoggerConfig),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SLoggerConfig, true) ZQ_PROPERTIES_BEGIN(SLoggerConfig) ZQ_PROPERTY(mName),
    ZQ_PROPERTY(mLevel), ZQ_OBJECT_ARRAY_PROPERTY(mWriters, ALogWriterConfig),
    ZQ_PROPERTY(mCallParentLogger),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(ALogWriterConfig, false) ZQ_PROPERTIES_BEGIN(ALogWriterConfig)
            ZQ_PROPERTY(mLevel),
    ZQ_PROPERTY(mFormatString), ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(STerminalLogLevelConfig, true) ZQ_PROPERTIES_BEGIN(STerminalLogLevelConfig)
            ZQ_PROPERTY(mLevel),
    ZQ_PROPERTY(mColor), ZQ_ENUM_ARRAY_PROPERTY(mOptions, AConsole::EOption),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CConsoleWriterConfig, true) ZQ_PROPERTIES_BEGIN(CConsoleWriterConfig)
            ZQ_OBJECT_ARRAY_PROPERTY(mOutput, STerminalLogLevelConfig),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CFileWriterConfig, true) ZQ_PROPERTIES_BEGIN(CFileWriterConfig)
            ZQ_PROPERTY(mPath),
    ZQ_PROPERTY(mAppend),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CRotatingFileWriterConfig, true)
            ZQ_PROPERTIES_BEGIN(CRotatingFileWriterConfig) ZQ_PROPERTY(mMaxFileSize),
    ZQ_PROPERTY(mMaxNumberOfFiles),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CTelnetWriterConfig, true) ZQ_PROPERTIES_BEGIN(CTelnetWriterConfig)
            ZQ_PROPERTY(mPort),
    ZQ_PROPERTY(mWaitForFirstConnection),
    ZQ_OBJECT_ARRAY_PROPERTY(mOutput, STerminalLogLevelConfig), ZQ_PROPERTY(mBindAddress),
    ZQ_PROPERTY(mMaxClients), ZQ_PROPERTIES_END()

}  // namespace zq
