/*
 * Builds a tree of nodes from the callbacks an XML reader makes while parsing a stream. Attribute
 * values and element text share one buffer, which is emptied whenever the parse moves from one to
 * the other. deserialize clears the handler, runs the reader and hands out the root on success.
 */
#include "zq/serial/xml/zq_xml_tree_reader.h"

#include "zq/base/zq_status.h"

namespace zq {

namespace {

std::string trimmed(const std::string& text) {
  static const char sBlanks[] = " \n\t\r";
  const size_t first = text.find_first_not_of(sBlanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(sBlanks) - first + 1);
}

}  // namespace

CXmlTreeReader::CXmlEventHandler::CXmlEventHandler() { mText.reserve(256); }

void CXmlTreeReader::CXmlEventHandler::reset() {
  mRoot.reset();
  mCurrent.reset();
  mText.clear();
}

int CXmlTreeReader::CXmlEventHandler::onStartElement(const char* element) {
  if (!mRoot) {
    mRoot = std::make_shared<CNode>(element);
    mCurrent = mRoot;
    mText.clear();
    return StatusOk;
  }
  if (!mCurrent) return StatusUnknownError;
  // Text before a child belongs to the parent, not to the child.
  mCurrent->mText += mText;
  mText.clear();
  std::shared_ptr<CNode> child = mCurrent->addChild(element, mCurrent);
  if (!child) return StatusUnknownError;
  mCurrent = std::move(child);
  return StatusOk;
}

int CXmlTreeReader::CXmlEventHandler::onElementPart(const char*, const char* data) {
  mText += data;
  return StatusOk;
}

int CXmlTreeReader::CXmlEventHandler::onEndElement() {
  if (!mCurrent) return StatusUnknownError;
  // Text from before and after child elements is joined, then trimmed at the outer ends only: "a "
  // and " c" become "a  c".
  mCurrent->mText = trimmed(mCurrent->mText + mText);
  mText.clear();
  // The root has no parent to lock, so mCurrent becomes empty here and a second top-level element
  // is refused.
  mCurrent = mCurrent->mParent.lock();
  return StatusOk;
}

int CXmlTreeReader::CXmlEventHandler::onStartAttribute(const char*, const char*) {
  mText.clear();
  return StatusOk;
}

int CXmlTreeReader::CXmlEventHandler::onAttributePart(const char*, const char*, const char* data) {
  mText += data;
  return StatusOk;
}

int CXmlTreeReader::CXmlEventHandler::onEndAttribute(const char*, const char* attribute) {
  if (!mCurrent) return StatusUnknownError;
  // emplace keeps the first value when an attribute is repeated, and the duplicate is reported as
  // an error.
  const bool inserted = mCurrent->mAttributes.emplace(attribute, trimmed(mText)).second;
  mText.clear();
  return inserted ? StatusOk : StatusInvalidArgument;
}

CXmlTreeReader::CXmlTreeReader(AStream* stream) : mStream(stream) {}

CXmlTreeReader::~CXmlTreeReader() = default;

int CXmlTreeReader::deserialize(std::shared_ptr<CNode>& root) {
  // Cleared before reading, so a failed parse leaves the caller with an empty pointer.
  root.reset();
  mHandler.reset();
  const int status = CXmlReader::read(mStream, &mHandler);
  if (status < 0) {
    mHandler.reset();
    return status;
  }
  root = mHandler.getResult();
  return status;
}

}  // namespace zq
