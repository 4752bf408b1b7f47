#pragma once
// One download of a description: the transport reads device memory while the
// "CamDescXmlParser" task parses the bytes already received onto the
// description classes; then the node map is built and linked. Lives for one
// readFromSensor call on the calling thread; the task is the only other
// thread and meets it through the triple buffer and the done event.

#include <set>
#include <string>
#include <vector>

#include "camera_description/zq_genicam_node_desc.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_triple_buffer.h"
#include "zq/genicam/zq_genicam_transport_layer.h"
#include "zq/object/zq_property_ref.h"
#include "zq/serial/xml/zq_xml_reader.h"

namespace zq {

class CLogger;
class CGenICamClientNodeMap;

class CGenICamClientCameraDescriptionXmlParser {
 public:
  class CXmlEventHandler : public CXmlReader::IEventHandler {
   public:
    explicit CXmlEventHandler(CGenICamClientCameraDescriptionXmlParser& parser);
    ~CXmlEventHandler() override;
    CXmlEventHandler(const CXmlEventHandler&) = delete;
    CXmlEventHandler& operator=(const CXmlEventHandler&) = delete;

    int onStartElement(const char* element) override;
    int onElementPart(const char* element, const char* data) override;
    int onEndElement() override;
    int onStartAttribute(const char* element, const char* attribute) override;
    int onAttributePart(const char* element, const char* attribute, const char* data) override;
    int onEndAttribute(const char* element, const char* attribute) override;
    void onErrorOccurred() override {}

    // Converts the text by the property's type and stores it: 0, or -4096.
    static int setPropertyValue(const CPropertyRef& ref, const std::string& text);
    // "No", "false" and "0" in any case are false.
    static bool textToBool(const std::string& text);
    // The innermost element open when the parse stopped, for the report.
    const std::string& getCurrentElement() const { return mCurrentElement; }
    void setLogger(CLogger* logger) { mLogger = logger; }

   private:
    struct SStackItem {
      CPropertyRef property;
      CGenICamObjectDesc* object = nullptr;
      // Created by the class lookup: destroyed unless the root takes it.
      bool owned = false;
    };
    struct SElementInfo {
      bool skip = false;
      bool ignoreSubtree = false;
    };

    int lookUpClass(const std::string& name, SElementInfo& info);
    static int constructObject(const CClassDesc* desc, CGenICamObjectDesc*& object);
    void clearStacks();

    CGenICamClientCameraDescriptionXmlParser& mParser;
    CLogger* mLogger = nullptr;
    std::string mText;
    std::string mAttributeName;
    std::string mAttributeValue;
    std::string mCurrentElement;
    bool mChildEnded = false;
    std::vector<SStackItem> mObjectStack;
    std::vector<SElementInfo> mElementStack;
    std::set<std::string> mWarnedElements;
  };

  explicit CGenICamClientCameraDescriptionXmlParser(CGenICamRegisterDescriptionDesc& root);

  CGenICamRegisterDescriptionDesc& getRoot() { return mRoot; }
  CXmlEventHandler& getHandler() { return mHandler; }
  CXmlReader& getReader() { return mReader; }

 private:
  CGenICamRegisterDescriptionDesc& mRoot;
  CXmlEventHandler mHandler;
  CXmlReader mReader;
};

class CGenICamClientCameraDescriptionProcessor : public AEventTask {
 public:
  static constexpr const char* sTaskName = "CamDescXmlParser";
  static constexpr const char* sLoggerName = "Gev.CameraDescription";
  // A larger description area is refused before anything is allocated.
  static constexpr long long sMaxDescriptionLength = 16ll * 1024 * 1024;
  static constexpr long long sLogPieceLength = 0x8000;

  // A null queue means the platform's; without any queue the bytes are
  // parsed on the calling thread as they arrive.
  explicit CGenICamClientCameraDescriptionProcessor(CWorkQueue* queue = nullptr);
  ~CGenICamClientCameraDescriptionProcessor() override;

  // 0, or negative: the node map then stays empty.
  int readFromSensor(IGenICamTransportLayer* layer, long long address, long long length,
                     CGenICamClientNodeMap& nodeMap);
  int parsePartially();
  void logCameraDescriptionXml() const;
  // Writes the text to directory/camdesc.xml, never over an existing file
  // and never through a symbolic link: 0 or negative.
  int dumpCameraDescriptionXml(const std::string& directory) const;
  const std::vector<unsigned char>& getText() const { return mText; }

 protected:
  void onProcess() override { parsePartially(); }

 private:
  void onProgress(long long received);
  void finishParse(int statusOnEntry, long long positionOnEntry);

  CLogger* mLogger;
  std::vector<unsigned char> mText;
  long long mTotalLength = 0;
  CTripleBuffer<long long> mReceived;
  long long mParsePosition = 0;
  CGenICamRegisterDescriptionDesc mRoot;
  CGenICamClientCameraDescriptionXmlParser mParser;
  int mParseStatus = 0;
  CEvent mDone;
};

}  // namespace zq
