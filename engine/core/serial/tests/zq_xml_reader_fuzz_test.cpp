// Seeded mutation run over the tokenizer, the XML reader and the tree reader: no crash, no
// access outside the name buffer (the sanitizer builds watch that), codes in range, sticky errors.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/xml/zq_xml_reader.h"
#include "zq/serial/xml/zq_xml_tokenizer.h"
#include "zq/serial/xml/zq_xml_tree_reader.h"

namespace zq {
namespace {

// Mutates a pool of small XML documents and feeds each result to the tokenizer, the event reader
// and the tree reader, checking rules that hold for whatever input arrives. The expected output of
// a mutant is unknown, so the checks compare the parsers with themselves and with each other:
// depth against start and end events, error counts against the final status, the tree's verdict
// against the reader's. Mutants flow back into the pool, so later inputs drift further from these
// seeds. The check functions use fatal assertions, which leave just the function they stand in, so
// the test loop asks for failures after them.
const char* const sSeeds[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\" y='&lt;&#65;'>t<b/>u</a>",
    "\xEF\xBB\xBF<!DOCTYPE r SYSTEM \"r.dtd\" [<!ELEMENT r ANY>]><r><![CDATA[x]]]>y]]></r>",
    "<r><!-- c --><?pi data?>&amp;&#x20AC;<e k=\"v\r\n\t\"/></r>\n\n",
    "<RegisterDescription ModelName=\"m\"><Integer Name=\"W\"><Value>0x10</Value></Integer>"
    "<SwissKnife Name=\"S\"><Formula>(A &gt; 0) &amp;&amp; B</Formula></SwissKnife>"
    "</RegisterDescription>",
    "<a><b><c><d><e><f><g><h>deep</h></g></f></e></d></c></b></a>",
};

const char* const sFragments[] = {"<",   ">",    "/>",        "</",   "&",    ";",  "&#x",
                                  "&#",  "]]>",  "<![CDATA[", "<!--", "-->",  "<?", "?>",
                                  "\"",  "'",    "=",         " ",    "\r\n", "\r", "\xEF\xBB\xBF",
                                  "<a>", "</a>", "&amp;",     "\0",   "\xFF"};

std::string mutate(std::mt19937& random, std::string input) {
  const int steps = 1 + static_cast<int>(random() % 6);
  for (int step = 0; step < steps; ++step) {
    // The position may equal the size, which is valid for inserting and truncating. The cases that
    // need an existing byte reduce it again: with five bytes, position 5 becomes 0.
    const size_t position = input.empty() ? 0 : random() % (input.size() + 1);
    switch (random() % 6) {
      case 0:  // flip a bit
        if (!input.empty())
          input[position % input.size()] ^= static_cast<char>(1u << (random() % 8));
        break;
      case 1:  // drop a run
        if (!input.empty()) input.erase(position % input.size(), 1 + random() % 8);
        break;
      case 2: {  // insert a piece of markup
        const char* fragment = sFragments[random() % (sizeof(sFragments) / sizeof(sFragments[0]))];
        // strlen gives 0 for the "\0" fragment, and the minimum of one makes the NUL byte itself
        // go in.
        input.insert(position, fragment, std::max<size_t>(1, std::strlen(fragment)));
        break;
      }
      case 3:  // repeat a run, which also nests elements deeply
        if (!input.empty()) {
          const size_t start = position % input.size();
          const std::string run = input.substr(start, 1 + random() % 16);
          // Up to 63 copies of a run of at most 16 bytes go in, so one step adds at most 1008
          // bytes.
          for (unsigned i = random() % 64; i > 0; --i) input.insert(start, run);
        }
        break;
      case 4:  // random byte
        input.insert(position, 1, static_cast<char>(random() & 0xFF));
        break;
      default:  // truncate
        // The position is at most the size, so this shortens the input or leaves it as it is, and
        // never pads it.
        input.resize(position);
        break;
    }
  }
  return input;
}

// The tokenizer alone, with a name buffer of exactly the given size.
void checkTokenizer(const std::string& input, size_t bufferSize) {
  // The heap block has exactly the size told to the tokenizer, so a write one byte past it is
  // visible to an address sanitizer.
  std::vector<char> buffer(bufferSize);
  CXmlTokenizer tokenizer;
  tokenizer.init(buffer.data(), buffer.size());
  int error = 0;
  int depth = 0;
  for (char c : input) {
    const int token = tokenizer.parse(static_cast<unsigned char>(c));
    ASSERT_GE(token, CXmlTokenizer::TokenErrorEof);
    ASSERT_LE(token, CXmlTokenizer::TokenPiEnd);
    // After the first error each further byte must return that same code. The depth is no longer
    // followed from there on.
    if (error != 0) {
      ASSERT_EQ(token, error);
      continue;
    }
    if (token < 0) {
      error = token;
      continue;
    }
    if (token == CXmlTokenizer::TokenElementStart) ++depth;
    if (token == CXmlTokenizer::TokenElementEnd) --depth;
    ASSERT_GE(depth, 0);
    // The end event arrives with the element already taken off, so both counts agree right after
    // either event.
    ASSERT_EQ(static_cast<unsigned>(depth), tokenizer.getDepth());
    // Names stand inside the buffer; pieces inside the tokenizer.
    ASSERT_LT(std::strlen(tokenizer.getElement()), bufferSize);
    if (token >= CXmlTokenizer::TokenAttributeStart && token <= CXmlTokenizer::TokenAttributeEnd) {
      ASSERT_LT(std::strlen(tokenizer.getAttribute()), bufferSize);
    }
    if (token == CXmlTokenizer::TokenContent || token == CXmlTokenizer::TokenAttributeValue) {
      ASSERT_LE(std::strlen(tokenizer.getData()), CXmlTokenizer::sDataPieceCapacity + 4);
    }
  }
  // This also holds after an error: junk behind a closed root gives an error, yet the document
  // counts as complete and the depth is 0.
  if (tokenizer.eof() == 0) {
    ASSERT_EQ(depth, 0);
  }
}

class CCountingHandler : public CXmlReader::IEventHandler {
 public:
  // The callbacks check the nesting themselves: an end without a start would bring the depth to -1
  // and return a failure to the reader.
  int onStartElement(const char*) override { return ++mDepth > 0 ? 0 : -1; }
  int onElementPart(const char*, const char* data) override { return data != nullptr ? 0 : -1; }
  int onEndElement() override { return --mDepth >= 0 ? 0 : -1; }
  int onStartAttribute(const char*, const char*) override { return 0; }
  int onAttributePart(const char*, const char*, const char*) override { return 0; }
  int onEndAttribute(const char*, const char*) override { return 0; }
  void onErrorOccurred() override { ++mErrors; }
  int mDepth = 0;
  int mErrors = 0;
};

void checkReaders(const std::string& input) {
  CCountingHandler handler;
  CXmlReader reader(&handler);
  reader.beginParse();
  int status = 0;
  for (char c : input) {
    const int next = reader.parse(static_cast<unsigned char>(c));
    if (status < 0) {
      ASSERT_EQ(next, status);
    }
    status = next;
  }
  const int end = reader.endParse();
  ASSERT_TRUE(end == 0 || end == StatusUnknownError);
  // An error must have been reported exactly when the final status is a failure, so neither a
  // silent failure nor a report on a good document passes.
  ASSERT_EQ(end == 0, handler.mErrors == 0);
  if (end == 0) {
    ASSERT_EQ(handler.mDepth, 0);
  }

  CMemoryStream stream(reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<unsigned int>(input.size()));
  CXmlTreeReader treeReader(&stream);
  std::shared_ptr<CXmlTreeReader::CNode> root;
  const int treeStatus = treeReader.deserialize(root);
  // A root is handed out on success and the pointer stays empty on failure.
  ASSERT_EQ(treeStatus >= 0, static_cast<bool>(root));
  // A tree needs a complete document; the tree reader may refuse more (repeated attributes).
  if (treeStatus >= 0) {
    ASSERT_EQ(end, 0);
  }
}

TEST(XmlReaderFuzzTest, SurvivesMutatedDocuments) {
  // The fixed seed makes the sequence of inputs the same on each run; the time limit merely
  // decides how far it gets.
  std::mt19937 random(20240611u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> pool(std::begin(sSeeds), std::end(sSeeds));
  int runs = 0;
  for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::string input = mutate(random, pool[random() % pool.size()]);
    // Six repeat steps can add about 6000 bytes to one input, and mutants are mutated again, so
    // without this cap the pool would keep growing in size.
    if (input.size() > 20000) input.resize(20000);
    checkTokenizer(input, 1 + random() % 48);
    checkTokenizer(input, CXmlReader::sBufferSize);
    checkReaders(input);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "input of run " << runs << ": " << testing::PrintToString(input);
      return;
    }
    // Keep some mutants as seeds, so that mutations pile up.
    if (random() % 8 == 0) pool[random() % pool.size()] = input;
    // The pool starts with five seeds and takes in each mutant until it holds 64, which is after
    // 59 runs. From then on mutants get in by replacing an entry, at odds of one in eight.
    if (pool.size() < 64) pool.push_back(input);
  }
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace zq
