#pragma once
// Reads XML of any shape into described objects through a tag mapper that names the class of
// the root, the property each child element or attribute fills, and so on down the tree.
// Not thread-safe: each parse uses a handler of its own on the calling thread.

#include <string>
#include <vector>

#include "zq/object/zq_property_ref.h"
#include "zq/serial/xml/zq_xml_reader.h"

namespace zq {

class AStream;
class CClassDesc;
class CObject;

class CGenericXmlObjectReader {
 public:
  // Implemented by the caller. A reference without object or property means "none".
  class ITagObjectMapper {
   public:
    virtual ~ITagObjectMapper() = default;
    // The class of an element that starts a new object, or null.
    virtual const CClassDesc* getClassDescByTag(const char* tag) = 0;
    // The property of object that a child element fills.
    virtual CPropertyRef getPropertyByTag(CObject* object, const char* tag) = 0;
    // The property of object that an attribute fills.
    virtual CPropertyRef getPropertyByAttribute(const CObject* object, const char* attribute) = 0;
  };

  class CXmlEventHandler : public CXmlReader::IEventHandler {
   public:
    explicit CXmlEventHandler(ITagObjectMapper* mapper);
    ~CXmlEventHandler() override;
    CXmlEventHandler(const CXmlEventHandler&) = delete;
    CXmlEventHandler& operator=(const CXmlEventHandler&) = delete;

    int onStartElement(const char* element) override;
    int onElementPart(const char* element, const char* data) override;
    int onEndElement() override;
    int onStartAttribute(const char* element, const char* attribute) override;
    int onAttributePart(const char* element, const char* attribute, const char* data) override;
    int onEndAttribute(const char* element, const char* attribute) override;
    // Destroys the objects built so far; safe to call more than once.
    void onErrorOccurred() override;

    // The root object; after a successful parse the caller takes it over.
    CObject* takeRoot();

    // StatusClassNotRegistered for a null class, StatusNoObjectConstructed when the class gives no
    // object.
    static int constructObject(const CClassDesc* classDesc, CObject*& object);

   private:
    struct SStackItem {
      CPropertyRef mReference;  // what an element's text or an attribute fills, or none
      CObject* mObject;         // the object the entry works on
      // Objects that no property holds are destroyed when their element ends.
      bool mOwnsObject;
      bool mIsAttribute;
    };

    int startObject(const char* tag, bool owned);
    int store(const CPropertyRef& reference, const std::string& text);
    void releaseOwnedObjects();

    ITagObjectMapper* mMapper;
    std::string mText;
    std::string mAttributeValue;
    bool mEndOfElement = false;
    std::vector<SStackItem> mStack;
    CObject* mRoot = nullptr;
  };

  // root receives the root object (the caller owns it), or stays null on failure.
  static int parse(AStream* stream, ITagObjectMapper* mapper, CObject*& root);
};

}  // namespace zq
