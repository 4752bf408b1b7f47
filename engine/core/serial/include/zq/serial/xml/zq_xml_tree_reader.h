#pragma once
// Reads an XML document into a tree of CTree<std::string> nodes (element name, trimmed text,
// attributes, children) without any class knowledge. Not thread-safe (one thread per reader).

#include <memory>
#include <string>

#include "zq/base/zq_tree.h"
#include "zq/serial/xml/zq_xml_reader.h"

namespace zq {

class AStream;

class CXmlTreeReader {
 public:
  using CNode = CTree<std::string>;

  class CXmlEventHandler : public CXmlReader::IEventHandler {
   public:
    CXmlEventHandler();

    int onStartElement(const char* element) override;
    int onElementPart(const char* element, const char* data) override;
    int onEndElement() override;
    int onStartAttribute(const char* element, const char* attribute) override;
    int onAttributePart(const char* element, const char* attribute, const char* data) override;
    int onEndAttribute(const char* element, const char* attribute) override;
    void onErrorOccurred() override {}

    std::shared_ptr<CNode> getResult() const { return mRoot; }
    void reset();

   private:
    std::shared_ptr<CNode> mRoot;
    std::shared_ptr<CNode> mCurrent;
    std::string mText;
  };

  // The stream is not owned.
  explicit CXmlTreeReader(AStream* stream);
  virtual ~CXmlTreeReader();

  // root receives the tree, or stays empty on failure: StatusInvalidArgument for a repeated
  // attribute, StatusUnknownError for malformed XML. Each call reads a new tree from the stream's
  // current position.
  int deserialize(std::shared_ptr<CNode>& root);

 private:
  AStream* mStream;
  CXmlEventHandler mHandler;
};

}  // namespace zq
