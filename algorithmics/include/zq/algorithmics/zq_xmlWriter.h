#pragma once
// A small indenting XML writer: one element per line, a tab per open element. Markup characters
// in names and values are written as entities (&lt; &gt; &amp;), so that no value can open or
// close an element. Not thread-safe (one owner).

#include <cstdint>
#include <string>
#include <vector>

namespace zq {
namespace algorithmics {

class ZQXMLWriter {
 public:
  ZQXMLWriter();

  void push(const std::string& name);
  void push(const std::string& name, uint32_t index);
  void pushValue(const std::string& key, const std::string& value);
  // Closes the innermost element; nothing without one.
  void pop();

  const std::string& text() const { return mText; }
  size_t depth() const { return mOpen.size(); }

  static std::string escape(const std::string& text);

 private:
  void indent(size_t depth);

  std::string mText;
  std::vector<std::string> mOpen;
};

}  // namespace algorithmics
}  // namespace zq
