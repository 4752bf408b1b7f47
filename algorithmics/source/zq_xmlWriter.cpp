/*
 * Builds an XML document as text, using a stack of open element names that sets the indentation
 * and supplies the closing tags, so each push needs a later pop.
 */
#include "zq/algorithmics/zq_xmlWriter.h"

namespace zq {
namespace algorithmics {

ZQXMLWriter::ZQXMLWriter() : mText("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") {}

std::string ZQXMLWriter::escape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each character is replaced on its own, so text that is already escaped gets escaped again:
  // "&lt;" becomes "&amp;lt;".
  for (char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void ZQXMLWriter::indent(size_t depth) { mText.append(depth, '\t'); }

void ZQXMLWriter::push(const std::string& name) {
  indent(mOpen.size());
  mText += "<" + escape(name) + ">\n";
  // Stored unescaped, because pop escapes the name itself.
  mOpen.push_back(name);
}

void ZQXMLWriter::push(const std::string& name, uint32_t index) {
  indent(mOpen.size());
  mText += "<" + escape(name) + " Idx=\"" + std::to_string(index) + "\">\n";
  mOpen.push_back(name);
}

void ZQXMLWriter::pushValue(const std::string& key, const std::string& value) {
  indent(mOpen.size());
  const std::string name = escape(key);
  mText += "<" + name + ">" + escape(value) + "</" + name + ">\n";
}

void ZQXMLWriter::pop() {
  if (mOpen.empty()) return;
  const std::string name = mOpen.back();
  // Removed before indenting, so the closing tag gets the same depth as its opening tag.
  mOpen.pop_back();
  indent(mOpen.size());
  mText += "</" + escape(name) + ">\n";
}

}  // namespace algorithmics
}  // namespace zq
