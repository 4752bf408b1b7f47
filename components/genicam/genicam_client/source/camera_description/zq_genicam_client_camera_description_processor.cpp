/*
 * Downloads a camera description and parses it while it is still arriving, then builds and links
 * the node map. The transport's progress callback publishes how many bytes have arrived, a parse
 * run feeds the new ones singly to the XML reader, and the reader's events fill description
 * objects by looking up properties and classes by name. The parse state has to be reset before the
 * read starts. After it, the status, position and object tree belong to the parsing side until the
 * done event fires.
 */
#include "camera_description/zq_genicam_client_camera_description_processor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera_description/zq_genicam_register_desc.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

// A Group is transparent: its tag is skipped but its children are handled as if they stood outside
// it. An Extension is dropped with everything below it.
constexpr const char* sGroupTag = "Group";
constexpr const char* sExtensionTag = "Extension";
constexpr long long sParseWaitSeconds = 30;
#if defined(_WIN32)
// The C run time's files: binary keeps the text's bytes as they are; it has no links to refuse.
constexpr int sDumpOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
#else
constexpr int sDumpOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
#endif

// The second character is read only after the first matched, so an empty string stops at its
// terminator.
bool startsWithHexPrefix(const char* text) { return text[0] == '0' && text[1] == 'x'; }

const char* skipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return text;
}

// Unsigned and 64-bit values: base 16 after "0x", else 10; no sign for unsigned.
bool parseUnsigned(const std::string& text, unsigned long long maximum, unsigned long long& value) {
  const char* start = skipBlanks(text.c_str());
  // strtoull itself accepts a minus sign and wraps the value: "-1" would pass as
  // 18446744073709551615 where the maximum is 64 bits wide.
  if (*start == '-' || *start == '+') return false;
  const int base = startsWithHexPrefix(start) ? 16 : 10;
  const char* digits = base == 16 ? start + 2 : start;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // refuse a good value.
  errno = 0;
  value = std::strtoull(digits, &end, base);
  // Text after the digits is ignored, so "12 ms" gives 12; "0x" alone fails because no digit
  // follows the prefix.
  return end != digits && errno == 0 && value <= maximum;
}

bool parseSigned(const std::string& text, bool allowHex, long long minimum, long long maximum,
                 long long& value) {
  const char* start = skipBlanks(text.c_str());
  const int base = allowHex && startsWithHexPrefix(start) ? 16 : 10;
  const char* digits = base == 16 ? start + 2 : start;
  char* end = nullptr;
  errno = 0;
  // Hex text above 0x7FFFFFFFFFFFFFFF sets ERANGE and is refused; it does not wrap to a negative
  // number.
  value = std::strtoll(digits, &end, base);
  return end != digits && errno == 0 && value >= minimum && value <= maximum;
}

std::string lowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    // Only A to Z change, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

// ---- Event handler

CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::CXmlEventHandler(
    CGenICamClientCameraDescriptionXmlParser& parser)
    : mParser(parser) {
  mText.reserve(512);
  mAttributeName.reserve(128);
  mAttributeValue.reserve(128);
  mObjectStack.reserve(16);
  mElementStack.reserve(16);
}

CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::~CXmlEventHandler() { clearStacks(); }

// Frees what an unfinished parse left behind. Several entries may point to the same object, or to
// the root, or to an object a parent's property already refers to; only the entry marked owned may
// delete.
void CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::clearStacks() {
  for (SStackItem& item : mObjectStack) {
    if (item.owned) delete item.object;
  }
  mObjectStack.clear();
  mElementStack.clear();
}

bool CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::textToBool(
    const std::string& text) {
  const std::string lower = lowerCase(text);
  // Anything but these three words is true, empty text included.
  return !(lower == "0" || lower == "no" || lower == "false");
}

int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::constructObject(
    const CClassDesc* desc, CGenICamObjectDesc*& object) {
  object = nullptr;
  if (desc == nullptr) return -8192;
  // The kind is checked on the class before anything is built and again on the object, because the
  // static_cast below relies on what construct actually returned.
  if (!desc->isKindOf(CGenICamObjectDesc::classDesc())) return -4097;
  CObject* created = desc->construct();
  if (created == nullptr) return -8193;
  if (!created->getClassDesc()->isKindOf(CGenICamObjectDesc::classDesc())) {
    delete created;
    return -4097;
  }
  object = static_cast<CGenICamObjectDesc*>(created);
  return 0;
}

// Turns a tag into a description object: Integer becomes the class name CGenICamIntegerDesc. On
// success it has either pushed exactly one object entry or marked the element as skipped, which is
// what onEndElement counts on when it pops.
int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::lookUpClass(const std::string& name,
                                                                            SElementInfo& info) {
  const std::string className = "CGenICam" + name + "Desc";
  const CClassDesc* desc = CClassDB::findByName(className.c_str());
  const bool atRoot = mObjectStack.empty() || mObjectStack.back().object == &mParser.getRoot();
  if (desc == nullptr) {
    // An unknown kind of node stays fatal; an unknown child of a known
    // description is dropped with everything below it.
    if (atRoot) return -8192;
    // skip has to be set along with ignoreSubtree: no object entry was pushed for this element, so
    // its end must not pop one.
    info.skip = true;
    info.ignoreSubtree = true;
    // insert reports true only for a new name, so a tag that occurs a hundred times is logged
    // once.
    if (mWarnedElements.insert(name).second) {
      ZQ_LOG_WARNING(mLogger) << "Element " << name << " is not understood and is skipped";
    }
    return 0;
  }
  // The description's outermost class is not constructed; its tag selects the root the processor
  // already holds, which the stack must therefore not own.
  if (desc == CGenICamRegisterDescriptionDesc::classDesc()) {
    mObjectStack.push_back({CPropertyRef(), &mParser.getRoot(), false});
    mChildEnded = false;
    return 0;
  }
  CGenICamObjectDesc* object = nullptr;
  const int status = constructObject(desc, object);
  if (status < 0) return status;
  // A formula inside a register computes its address.
  if (!mObjectStack.empty() && mObjectStack.back().object != nullptr &&
      mObjectStack.back().object->getClassDesc()->isKindOf(CGenICamRegisterDesc::classDesc())) {
    static_cast<CGenICamRegisterDesc*>(mObjectStack.back().object)->markAddressComputed();
  }
  mObjectStack.push_back({CPropertyRef(), object, true});
  mChildEnded = false;
  return 0;
}

// Each element that is not skipped pushes one entry: a property waiting for text, or an object
// whose children follow. For a tag Min the open object is first asked for a property mMin; only
// when it has none is the class CGenICamMinDesc looked up.
int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::onStartElement(
    const char* element) {
  mText.clear();
  mCurrentElement = element;
  SElementInfo info;
  const bool parentIgnores = !mElementStack.empty() && mElementStack.back().ignoreSubtree;
  const std::string name(element);
  info.skip = name == sGroupTag || name == sExtensionTag || parentIgnores;
  info.ignoreSubtree = parentIgnores || name == sExtensionTag;
  mElementStack.push_back(info);
  if (info.skip) return 0;
  // The stack's own entry is passed, not the local info, whose copy is already pushed: a skip set
  // in the local would be lost to onEndElement.
  if (mObjectStack.empty()) return lookUpClass(name, mElementStack.back());
  const SStackItem& top = mObjectStack.back();
  // An entry with a property takes only text, so an element nested in it is an error.
  if (!top.property.isEmpty()) return -4096;
  if (top.object == nullptr) return -4096;
  CGenICamObjectDesc* object = top.object;
  const std::string propertyName = "m" + name;
  const CPropertyRef ref = object->getProperty(propertyName.c_str());
  if (ref.isEmpty()) return lookUpClass(name, mElementStack.back());
  const CProperty* property = ref.getProperty();
  if (property->getType() == CProperty::typeCode(CProperty::eTypeObject)) {
    if (object->getClassDesc()->isKindOf(CGenICamRegisterDesc::classDesc())) {
      static_cast<CGenICamRegisterDesc*>(object)->markAddressComputed();
    }
    // The enclosing object stays the target, so the children of this element set properties of
    // that same object.
    mObjectStack.push_back({CPropertyRef(), object, false});
  } else if (property->getValueType() == CProperty::eTypeObjectPtr) {
    CGenICamObjectDesc* created = nullptr;
    const int status = constructObject(property->getClassDesc(), created);
    if (status < 0) return status;
    // Until the store succeeds the new object belongs to this function, which deletes it on
    // failure. Afterwards the parent refers to it, so it is pushed as not owned.
    bool stored = false;
    if (property->getType() == CProperty::eTypeObjectPtr) {
      stored = property->loadValue(object, static_cast<CObject*>(created));
    } else if (property->getType() ==
               (CProperty::sArrayContainerCode | CProperty::eTypeObjectPtr)) {
      stored = property->addArrayItem<std::vector<CObject*>>(object, created);
    }
    if (!stored) {
      delete created;
      return -4096;
    }
    mObjectStack.push_back({CPropertyRef(), created, false});
  } else {
    mObjectStack.push_back({ref, object, false});
  }
  mChildEnded = false;
  return 0;
}

int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::onElementPart(
    const char* /*element*/, const char* data) {
  // Text may come in several pieces; they are joined here and converted only at the end tag.
  mText += data;
  return 0;
}

// Undoes one onStartElement: it stores the collected text, pops the entry, and then hands an owned
// object to the root or deletes it. Skipped elements pushed no object entry and pop none.
int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::onEndElement() {
  int result = 0;
  if (mElementStack.empty()) {
    result = -4096;
  } else {
    const SElementInfo info = mElementStack.back();
    mElementStack.pop_back();
    if (!info.skip) {
      if (mObjectStack.empty()) {
        result = -4096;
      } else {
        bool pop = true;
        // When a child has just ended, what follows it is only the layout before this end tag, not
        // a value.
        if (!mChildEnded) {
          SStackItem& top = mObjectStack.back();
          CPropertyRef ref = top.property;
          // An empty object element (<Integer Name="X"/>) carries no value text.
          if (ref.isEmpty() && top.object != nullptr &&
              mText.find_first_not_of(" \t\r\n") != std::string::npos) {
            // Text directly inside an object element goes to that object's mValue; if it has no
            // such property the text is dropped without an error.
            ref = top.object->getProperty("mValue");
          }
          if (!ref.isEmpty()) {
            const int status = setPropertyValue(ref, mText);
            if (status < 0) {
              result = status;
              // The entry stays on the stack after a failed conversion, so clearStacks still finds
              // an owned object and frees it.
              pop = false;
            }
          }
        }
        if (pop) {
          // Copied, because pop_back would leave a reference dangling, and the parent has to be on
          // top for the root test below.
          SStackItem item = mObjectStack.back();
          mObjectStack.pop_back();
          if (item.owned) {
            const bool toRoot =
                !mObjectStack.empty() && mObjectStack.back().object == &mParser.getRoot() &&
                item.object->getClassDesc()->isKindOf(CGenICamNodeDesc::classDesc());
            if (toRoot) {
              const auto* node = static_cast<const CGenICamNodeDesc*>(item.object);
              // The node is handed over only at its end tag, when its attributes and children are
              // filled in. On success the root keeps it; on failure it is deleted here, after the
              // log line has read its name.
              result = mParser.getRoot().addGenICamObjectDesc(node);
              if (result < 0) {
                ZQ_LOG_ERROR(mLogger) << "A second node is named " << node->mName;
                delete item.object;
              }
            } else {
              delete item.object;
            }
          }
        }
      }
    }
  }
  mText.clear();
  // Set for skipped elements as well, so that blanks after one are not stored as the parent's
  // value.
  mChildEnded = true;
  return result;
}

int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::onStartAttribute(
    const char* /*element*/, const char* attribute) {
  int result = 0;
  if (mElementStack.empty()) {
    result = -4096;
  } else if (!mElementStack.back().skip) {
    if (mObjectStack.empty()) {
      result = -4096;
    } else {
      CGenICamObjectDesc* object = mObjectStack.back().object;
      const std::string propertyName = std::string("m") + attribute;
      CPropertyRef ref =
          object != nullptr ? object->getProperty(propertyName.c_str()) : CPropertyRef();
      // An attribute without a matching property still gets an entry, with an empty property, so
      // that onEndAttribute has one to pop and passes over it without an error.
      mObjectStack.push_back({ref, object, false});
    }
  }
  mAttributeName = attribute;
  mAttributeValue.clear();
  return result;
}

int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::onAttributePart(
    const char* /*element*/, const char* /*attribute*/, const char* data) {
  mAttributeValue += data;
  return 0;
}

int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::onEndAttribute(
    const char* /*element*/, const char* /*attribute*/) {
  if (mElementStack.empty()) return -4096;
  if (mElementStack.back().skip) return 0;
  if (mObjectStack.empty()) return -4096;
  if (mObjectStack.back().property.isEmpty()) {
    mObjectStack.pop_back();
    return 0;
  }
  const int status = setPropertyValue(mObjectStack.back().property, mAttributeValue);
  if (status < 0) return status;
  mObjectStack.pop_back();
  return status;
}

int CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler::setPropertyValue(
    const CPropertyRef& ref, const std::string& text) {
  if (ref.isEmpty()) return -4096;
  const CProperty* property = ref.getProperty();
  CObject* object = ref.getObject();
  const unsigned short type = property->getType();
  // Codes above 0xFFF carry a container in their upper bits. Only arrays of bool and of string
  // take text, one item for each call, so a repeated element adds items and does not overwrite the
  // first.
  if (type > 0xFFF) {
    if (property->getContainerType() != CProperty::eContainerArray) return -4096;
    if (type == (CProperty::sArrayContainerCode | CProperty::eTypeBool)) {
      return property->addArrayItem<std::vector<bool>>(object, textToBool(text)) ? 0 : -4096;
    }
    if (type == (CProperty::sArrayContainerCode | CProperty::eTypeString)) {
      return property->addArrayItem<std::vector<std::string>>(object, text) ? 0 : -4096;
    }
    return -4096;
  }
  bool stored = false;
  switch (type) {
    case CProperty::eTypeBool:
      stored = property->loadValue(object, textToBool(text));
      break;
    case CProperty::eTypeUInt32: {
      unsigned long long value = 0;
      // The range is checked before the cast: 4294967296 is refused, not cut to 0.
      stored = parseUnsigned(text, UINT32_MAX, value) &&
               property->loadValue(object, static_cast<unsigned int>(value));
      break;
    }
    case CProperty::eTypeInt32: {
      // Base 10 only: "0x1F" reads as 0, the digits before the x.
      long long value = 0;
      stored = parseSigned(text, false, INT32_MIN, INT32_MAX, value) &&
               property->loadValue(object, static_cast<int>(value));
      break;
    }
    case CProperty::eTypeUInt64: {
      unsigned long long value = 0;
      stored = parseUnsigned(text, UINT64_MAX, value) && property->loadValue(object, value);
      break;
    }
    case CProperty::eTypeInt64: {
      long long value = 0;
      stored = parseSigned(text, true, INT64_MIN, INT64_MAX, value) &&
               property->loadValue(object, value);
      break;
    }
    case CProperty::eTypeFloat:
    case CProperty::eTypeDouble: {
      const char* start = text.c_str();
      char* end = nullptr;
      const double value = std::strtod(start, &end);
      // Without any number stored stays false and the result is -4096.
      if (end == start) break;
      stored = type == CProperty::eTypeFloat
                   ? property->loadValue(object, static_cast<float>(value))
                   : property->loadValue(object, value);
      break;
    }
    case CProperty::eTypeString:
      stored = property->loadValue(object, text);
      break;
    case CProperty::eTypeEnum: {
      CEnumBase* value = property->getEnumValue(object);
      stored = value != nullptr && value->assign(text);
      break;
    }
    default:
      break;
  }
  return stored ? 0 : -4096;
}

// The reader is given the handler's address and the handler a reference to this parser, so neither
// may outlive it.
CGenICamClientCameraDescriptionXmlParser::CGenICamClientCameraDescriptionXmlParser(
    CGenICamRegisterDescriptionDesc& root)
    : mRoot(root), mHandler(*this), mReader(&mHandler) {}

// ---- Processor

CGenICamClientCameraDescriptionProcessor::CGenICamClientCameraDescriptionProcessor(
    CWorkQueue* queue)
    : AEventTask(queue, sTaskName), mLogger(getLogger(sLoggerName)), mParser(mRoot) {
  mParser.getHandler().setLogger(mLogger);
}

CGenICamClientCameraDescriptionProcessor::~CGenICamClientCameraDescriptionProcessor() {
  // The task must be idle before the text, the reader and the root go.
  stop();
}

// The count is published before the task is fired, so the run that follows sees it. It is a
// running total, not an increment, so a run may miss intermediate counts and still parse every
// byte.
void CGenICamClientCameraDescriptionProcessor::onProgress(long long received) {
  mReceived.write(received);
  if (getWorkQueue() == nullptr) {
    parsePartially();
  } else {
    fire();
  }
}

int CGenICamClientCameraDescriptionProcessor::readFromSensor(IGenICamTransportLayer* layer,
                                                             long long address, long long length,
                                                             CGenICamClientNodeMap& nodeMap) {
  // Cleared ahead of every check, so that each early return leaves an empty map.
  nodeMap.clear();
  if (layer == nullptr || length <= 0) return -4097;
  if (length > sMaxDescriptionLength) {
    ZQ_LOG_ERROR(mLogger) << "Camera description of " << length << " bytes is longer than the "
                          << sMaxDescriptionLength << " bytes accepted";
    return -4097;
  }
  // Everything the parse run uses is reset before the read, since the first progress call may
  // already start the task.
  mParseStatus = mParser.getReader().beginParse();
  // Sized in full at once: the transport writes into this buffer while the task reads from it, so
  // it must not be reallocated in between.
  mText.assign(static_cast<size_t>(length), 0);
  mParsePosition = 0;
  mTotalLength = length;
  mReceived.write(0);
  mDone.reset();
  const EGenICamStatus readStatus =
      layer->read(mText.data(), address, length, [this, length](long long received) {
        // Clamped to 0 through length, because parsePartially indexes mText with every position
        // below this count.
        onProgress(received < 0 ? 0 : (received > length ? length : received));
      });
  if (isGenICamFailure(readStatus)) {
    ZQ_LOG_ERROR(mLogger) << "Camera description could not be read (status: 0x" << std::hex
                          << static_cast<unsigned>(readStatus) << std::dec << ")";
    return -4096;
  }
  // A successful read holds every byte, whatever the progress reported.
  onProgress(length);
  logCameraDescriptionXml();
  // The event fires after the last byte or at the first error. The status, position and root may
  // be read only after it, as the task changes them until then.
  if (!mDone.wait(CTimespan(sParseWaitSeconds, 0))) {
    ZQ_LOG_ERROR(mLogger) << "Camera description was not parsed in time";
    return -4103;
  }
  if (mParseStatus < 0) {
    const std::string& element = mParser.getHandler().getCurrentElement();
    // The position has already moved past the failing byte: a failure on byte 100 leaves it at
    // 101, and 100 is reported.
    ZQ_LOG_ERROR(mLogger) << "Camera description failed to parse (status: " << mParseStatus
                          << ") at element " << (element.empty() ? "(none)" : element.c_str())
                          << ", byte offset " << (mParsePosition > 0 ? mParsePosition - 1 : 0);
    return mParseStatus;
  }
  // All nodes are created before any is linked, so a node may refer to one described later.
  int status = mRoot.createGenICamNodes(nodeMap);
  if (status >= 0) status = mRoot.linkGenICamNodes(nodeMap);
  // A partial node map never connects.
  if (status < 0) nodeMap.clear();
  return status;
}

int CGenICamClientCameraDescriptionProcessor::parsePartially() {
  // The state on entry lets finishParse tell whether this run ended the parse or an earlier one
  // did.
  const int statusOnEntry = mParseStatus;
  const long long positionOnEntry = mParsePosition;
  const long long received = mReceived.lockToRead();
  CXmlReader& reader = mParser.getReader();
  // Resumes where the last run stopped: after totals of 1000 and 2500, the second run parses bytes
  // 1000 to 2499. An error ends the loop and, as the status stays negative, later runs parse
  // nothing.
  while (mParseStatus >= 0 && mParsePosition < received) {
    mParseStatus = reader.parse(mText[static_cast<size_t>(mParsePosition)]);
    ++mParsePosition;
  }
  finishParse(statusOnEntry, positionOnEntry);
  return mParseStatus;
}

void CGenICamClientCameraDescriptionProcessor::finishParse(int statusOnEntry,
                                                           long long positionOnEntry) {
  // True only for the run that reaches the last byte. readFromSensor reports the full length again
  // after the read, and that extra run enters with the position already at the end, so endParse is
  // not called twice.
  if (mParsePosition == mTotalLength && positionOnEntry != mTotalLength) {
    if (mParseStatus >= 0) mParseStatus = mParser.getReader().endParse();
    // Fired for an error on the last byte too, where endParse is left out; otherwise the waiting
    // thread would run into its time limit.
    mDone.fire();
  } else if (statusOnEntry >= 0 && mParseStatus < 0) {
    mDone.fire();
  }
}

void CGenICamClientCameraDescriptionProcessor::logCameraDescriptionXml() const {
  // Escaping a megabyte nobody reads would cost as much as parsing it.
  if (mLogger == nullptr || mLogger->getLevel() > ELogLevel::Debug) return;
  // The text ends at the first zero byte, or at the end of the buffer when there is none.
  size_t length = 0;
  while (length < mText.size() && mText[length] != 0) ++length;
  // 70000 bytes give three records: 0x0 to 0x7fff, 0x8000 to 0xffff and 0x10000 to 0x1116f.
  for (size_t first = 0; first < length; first += static_cast<size_t>(sLogPieceLength)) {
    const size_t pieceLength = std::min(length - first, static_cast<size_t>(sLogPieceLength));
    char header[64];
    std::snprintf(header, sizeof(header), "Camera Description Xml ( 0x%08zx - 0x%08zx )\n", first,
                  first + pieceLength - 1);
    std::string piece(header);
    piece.reserve(piece.size() + pieceLength);
    // The record reaches consoles and telnet clients: no raw control characters.
    for (size_t i = first; i < first + pieceLength; ++i) {
      // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative and get
      // escaped; an escape byte 0x1B becomes the four characters \x1b.
      const unsigned char c = mText[i];
      if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
        piece += escaped;
      } else {
        piece += static_cast<char>(c);
      }
    }
    ZQ_LOG_DEBUG(mLogger) << piece;
  }
}

int CGenICamClientCameraDescriptionProcessor::dumpCameraDescriptionXml(
    const std::string& directory) const {
  if (directory.empty()) return -4097;
  const std::string path = directory + "/camdesc.xml";
  // The process's umask may narrow the 0644 mode. A file left by an earlier dump makes the open
  // fail with -4353.
  const int fd = ::open(path.c_str(), sDumpOpenFlags, 0644);
  if (fd < 0) return -4353;
  size_t length = 0;
  while (length < mText.size() && mText[length] != 0) ++length;
  std::string content(reinterpret_cast<const char*>(mText.data()), length);
  content += '\n';
  size_t written = 0;
  // write may take fewer bytes than offered, so the loop goes on from what was accepted. A call
  // interrupted by a signal is repeated; any other error, or no progress, ends it.
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  // A short count returns -4356, and the partly written file stays in the directory.
  return written == content.size() ? 0 : -4356;
}

}  // namespace zq
