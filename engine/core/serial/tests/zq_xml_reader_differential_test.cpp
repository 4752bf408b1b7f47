// Compares the XML reader with expat (through Python's standard library) on a corpus of valid
// and invalid documents: same elements, attributes, text and verdict, apart from the documented
// differences that the reference script lists.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zq/serial/xml/zq_xml_reader.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace {

// Runs a Python reference script that fills a temporary directory with documents and the dump
// expected for each, then parses the same documents with CXmlReader and compares the dumps.
// CDumpHandler turns the reader's callbacks into lines that start with S, T, A or E. The escape
// step keeps an event on one line by writing bytes below 0x20 and backslashes as hex, so a line
// feed in a text becomes \x0A. The script must succeed before cases.txt is read, because the lines
// there name the file pairs and the verdict to expect.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the events in the reference script's dump format.
class CDumpHandler : public CXmlReader::IEventHandler {
 public:
  int onStartElement(const char* element) override {
    flushText();
    mDump += "S " + escape(element) + "\n";
    return 0;
  }
  // The reader may hand over one text in several pieces, so they are joined here and written at
  // the next start or end tag. Where the text was cut does not show in the dump.
  int onElementPart(const char*, const char* data) override {
    mText += data;
    return 0;
  }
  int onEndElement() override {
    flushText();
    mDump += "E\n";
    return 0;
  }
  int onStartAttribute(const char*, const char*) override {
    mValue.clear();
    return 0;
  }
  int onAttributePart(const char*, const char*, const char* data) override {
    mValue += data;
    return 0;
  }
  int onEndAttribute(const char*, const char* attribute) override {
    mDump += "A " + escape(attribute) + "=" + escape(mValue) + "\n";
    return 0;
  }
  void onErrorOccurred() override { mFailed = true; }

  // A failure discards the events collected so far, so two parsers that give up at different
  // points of a bad document still compare equal.
  std::string result(int status) const {
    return mFailed || status < 0 ? "ERROR\n" : mDump + "OK\n";
  }

 private:
  void flushText() {
    if (mText.empty()) return;
    mDump += "T " + escape(mText) + "\n";
    mText.clear();
  }

  std::string mDump;
  std::string mText;
  std::string mValue;
  bool mFailed = false;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string parseWithOurReader(const std::string& document) {
  CDumpHandler handler;
  CXmlReader reader(&handler);
  reader.beginParse();
  int status = 0;
  for (char c : document) {
    status = reader.parse(static_cast<unsigned char>(c));
    if (status < 0) break;
  }
  // An incomplete document such as "<a>" has no byte that fails, so endParse has to give the
  // verdict. After a failed byte it is skipped and the failing status is kept.
  if (status >= 0) status = reader.endParse();
  return handler.result(status);
}

TEST(XmlReaderDifferentialTest, AgreesWithExpatApartFromDocumentedDifferences) {
#if !defined(ZQ_TEST_PYTHON3)
  ZQ_REQUIRE_PEER(false, "python3 (when configuring)");
#else
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/zq_xml_differential_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path directory(pattern);
  const std::string command = std::string("\"") + ZQ_TEST_PYTHON3 + "\" \"" +
                              ZQ_TEST_XML_EXPAT_SCRIPT + "\" \"" + directory.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream manifest(directory / "cases.txt");
  std::string line;
  int same = 0;
  int documented = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string number;
    std::string kind;
    fields >> number >> kind;
    const std::string document = readFile(directory / (number + ".xml"));
    const std::string expected = readFile(directory / (number + ".expected"));
    const std::string ours = parseWithOurReader(document);
    if (kind == "same") {
      EXPECT_EQ(ours, expected) << line;
      ++same;
    } else if (kind == "ours-accepts") {
      EXPECT_EQ(expected, "ERROR\n") << line;
      EXPECT_NE(ours, "ERROR\n") << line;
      ++documented;
    } else {
      // An unknown kind ends the test here instead of being counted as a documented difference.
      ASSERT_EQ(kind, "ours-rejects") << line;
      EXPECT_NE(expected, "ERROR\n") << line;
      EXPECT_EQ(ours, "ERROR\n") << line;
      ++documented;
    }
  }
  // A missing or empty cases.txt would skip the loop and compare nothing; these minimums turn that
  // into a failure.
  EXPECT_GE(same, 50);
  EXPECT_GT(documented, 0);
  std::filesystem::remove_all(directory);
#endif
}

}  // namespace
}  // namespace zq
