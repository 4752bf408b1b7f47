#pragma once
// Reads the XML form of a described object (as CXmlObjectWriter writes it) and builds the object:
// the root from the class the root element names, then its properties, nested objects and array
// items, checking the optional type attributes. Numbers are read in the "C" notation whatever
// the process locale. Not thread-safe (one thread per reader).

#include <string>
#include <vector>

#include "zq/object/zq_property_ref.h"
#include "zq/serial/xml/zq_xml_reader.h"
#include "zq/serial/zq_object_reader.h"

namespace zq {

class AStream;
class CLogger;

class CXmlObjectReader : public IObjectReader {
 public:
  class CXmlEventHandler : public CXmlReader::IEventHandler {
   public:
    explicit CXmlEventHandler(CXmlObjectReader* reader);
    ~CXmlEventHandler() override;
    CXmlEventHandler(const CXmlEventHandler&) = delete;
    CXmlEventHandler& operator=(const CXmlEventHandler&) = delete;

    CXmlObjectReader* getReader() const { return mReader; }
    int onStartElement(const char* name) override;
    int onElementPart(const char* element, const char* text) override;
    int onEndElement() override;
    int onStartAttribute(const char* element, const char* attribute) override;
    int onAttributePart(const char* element, const char* attribute, const char* text) override;
    int onEndAttribute(const char* element, const char* attribute) override;
    // Deletes the object built so far; safe to call more than once.
    void onErrorOccurred() override;

    CObject* getResult() const { return mResult; }
    // Forgets the previous document without deleting its result (the caller owns that).
    void reset();

    // Text to value; value is written only by a successful conversion. Unsigned types fail with
    // StatusSyntaxError, signed and floating-point ones with StatusUnknownError; bool and string
    // never fail.
    static int parse(const std::string& text, bool& value);
    static int parse(const std::string& text, unsigned char& value);
    static int parse(const std::string& text, unsigned short& value);
    static int parse(const std::string& text, unsigned int& value);
    static int parse(const std::string& text, unsigned long long& value);
    static int parse(const std::string& text, signed char& value);
    static int parse(const std::string& text, short& value);
    static int parse(const std::string& text, int& value);
    static int parse(const std::string& text, long long& value);
    static int parse(const std::string& text, float& value);
    static int parse(const std::string& text, double& value);
    static int parse(const std::string& text, std::string& value);

    int setNonCompoundPropertyValue(CPropertyRef& reference, const std::string& text);
    int addArrayPropertyValue(CPropertyRef& reference, const std::string& text);

   private:
    enum EState : int {
      StateNone = 0,
      StateObject = 1,
      StateProperties = 2,
      StateProperty = 3,
      StateArrayItem = 4,
    };
    struct SStackItem {
      int mState;
      CObject* mObject;
      CPropertyRef mReference;
      // A single object-pointer property holds one object element.
      bool mHoldsObject;
    };
    using TStartElementProcessor = int (CXmlEventHandler::*)(const char*);
    using TAttachFunction = int (*)(CPropertyRef&, CObject*);

    static const TStartElementProcessor sOnStartElementProcessors[5];

    int onStartElementInInvalidState(const char* name);
    int onStartElementInObjectState(const char* name);
    int onStartElementInPropertiesState(const char* name);
    int onStartElementInPropertyState(const char* name);
    int onStartElementInArrayItemState(const char* name);
    int startObjectPropertyElement(CPropertyRef& reference, const char* className);
    int startObjectPtrPropertyElement(CPropertyRef& reference, const char* className,
                                      TAttachFunction attach);
    static int setNonCompoundObjectPtrProperty(CPropertyRef& reference, CObject* object);
    static int setArrayObjectPtrProperty(CPropertyRef& reference, CObject* object);
    int checkAttribute(const char* element, const char* attribute, const char* value) const;
    int checkPropertyAttribute(const char* element, const char* attribute, const char* value) const;
    template <class T>
    int setScalarPropertyValue(CPropertyRef& reference, const std::string& text);
    template <class T>
    int addScalarArrayItem(CPropertyRef& reference, const std::string& text);
    void push(int state, CObject* object, const CPropertyRef& reference);

    CXmlObjectReader* mReader;
    CObject* mResult = nullptr;
    std::vector<SStackItem> mStack;
    std::string mText;
    CLogger* mLogger;
  };

  // The stream is not owned.
  explicit CXmlObjectReader(AStream* stream);
  ~CXmlObjectReader() override;

  // object receives the root object (the caller owns it), or null with a negative status.
  ZQ_NODISCARD TStatus deserialize(CObject*& object) override;

 private:
  AStream* mStream;
  CXmlEventHandler mHandler;
};

}  // namespace zq
