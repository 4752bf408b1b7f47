/*
 * Turns an enciphered XML file into a list of sensor regions and works out whether that list is in
 * force. setFluxinoConfiguration reads the file, skips the rest if name and checksum match the
 * last load, then deciphers and parses into a local list. The members and the stored file name are
 * replaced only when all of that succeeded, so a bad file leaves the previous configuration in
 * place. The active flag is derived from the stored switch, the loaded name and the regions, and
 * has to be recomputed by onSettingsChanged after a change to one of them.
 */
#include "api_manager/sensor/components/zq_api_sensor_fluxino_component.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_decryptionManager.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_math_i.h"
#include "zq/platform/zq_platform.h"
#include "zq/serial/xml/zq_xml_tree_reader.h"

namespace zq {

namespace {

using CFluxinoNode = CXmlTreeReader::CNode;

// Base 10 as strtol reads it (in 64 bits on every machine): white space and a sign first,
// trailing text ignored; no digits or a value outside 32 bits is no number.
bool readFluxinoNumber(const std::shared_ptr<CFluxinoNode>& parent, const char* name,
                       long long& value) {
  // A missing element leaves -1 and still counts as read; parseConfiguration's lower limits of 0
  // or 1 then reject it.
  value = -1;
  const std::shared_ptr<CFluxinoNode> child = parent->getChild(name, false);
  if (!child) return true;  // missing counts as -1
  const char* text = child->mText.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an older ERANGE would otherwise
  // reject a good number.
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  // "12px" gives 12, while "px" leaves end at the start and fails. "3000000000" fits 64 bits but
  // exceeds INT_MAX, so it fails too.
  if (end == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = parsed;
  return true;
}

}  // namespace

CApiSensorFluxinoComponent::CApiSensorFluxinoComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(sensor, {}) {}

EApiErrorCode CApiSensorFluxinoComponent::checkFluxino() const {
  unsigned int supported = 0;
  const EApiErrorCode result = mSensor.getRoiComponent().getNumberOfSupportedRois(supported);
  if (result < 0) return result;
  return supported < 2 ? ApiErrorCode_NotAvailable : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorFluxinoComponent::setFluxino(bool enable) {
  const EApiErrorCode check = checkFluxino();
  // Switching off succeeds even where regions are not supported, without touching the stored flag;
  // switching on passes the check's code to the caller.
  if (check < 0) return enable ? check : ApiErrorCode_Success;
  bool& stored = mSensor.getParameterSet().mFluxino.mEnabled;
  const bool changed = stored != enable;
  stored = enable;
  if (changed) onSettingsChanged();
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorFluxinoComponent::getFluxino(bool& enabled) const {
  enabled = mSensor.getParameterSet().mFluxino.mEnabled;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorFluxinoComponent::getFluxinoConfiguration(char* buffer,
                                                                  unsigned int size) const {
  if (buffer == nullptr) return ApiErrorCode_NullPointer;
  const std::string& name = mSensor.getParameterSet().mFluxino.mConfigurationFilename;
  // The terminator needs a place as well: a name of 10 characters takes a size of at least 11, and
  // a size of 0 is refused even for an empty name.
  if (name.size() >= size) return ApiErrorCode_InvalidParameter;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return ApiErrorCode_Success;
}

// Counts the loaded regions whether or not Fluxino is switched on.
EApiErrorCode CApiSensorFluxinoComponent::getFluxinoNumberOfRegions(unsigned int& count) const {
  count = static_cast<unsigned int>(mRegions.size());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorFluxinoComponent::getFluxinoRegion(unsigned int index, int& x, int& width,
                                                           int& y, int& height) const {
  x = width = y = height = 0;
  if (index >= mRegions.size()) return ApiErrorCode_ValueOutOfRange;
  const SRectI& region = mRegions[index];
  x = region.mX;
  width = region.mWidth;
  y = region.mY;
  height = region.mHeight;
  return ApiErrorCode_Success;
}

// Looks at the name loaded here, not the file name in the parameter set, so a stored name alone
// does not activate anything.
void CApiSensorFluxinoComponent::onSettingsChanged() {
  const SApiSensorFluxinoParameters& stored = mSensor.getParameterSet().mFluxino;
  mActive = stored.mEnabled && !mConfigurationName.empty() && !mRegions.empty();
}

EApiErrorCode CApiSensorFluxinoComponent::setFluxinoConfiguration(const char* path) {
  if (path == nullptr) return ApiErrorCode_NullPointer;
  std::string content;
  const EApiErrorCode loaded = loadFileIntoMemory(path, content);
  if (loaded < 0) return loaded;
  // An empty file is no container.
  if (content.empty()) return ApiErrorCode_InvalidFileType;
  // An unchanged file under the same name was deciphered and parsed already.
  const uint32_t checksum = CMathI::calculateCrc32(content.data(), content.size());
  // Both must match: the same content under another name is loaded again, which also updates the
  // stored name.
  if (mConfigurationName == path && mConfigurationChecksum == checksum) {
    return ApiErrorCode_Success;
  }
  std::vector<SRectI> regions;
  const EApiErrorCode result = loadConfiguration(content, regions);
  if (result < 0) return result;
  // Parsing accepts a document without regions, but here it is refused so that it cannot replace a
  // usable set.
  if (regions.empty()) return ApiErrorCode_NotSuccessful;
  mRegions = std::move(regions);
  mConfigurationName = path;
  mSensor.getParameterSet().mFluxino.mConfigurationFilename = path;
  mConfigurationChecksum = checksum;
  // Has to come after the assignments above, since it reads the new name and regions.
  onSettingsChanged();
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorFluxinoComponent::loadFileIntoMemory(const char* path,
                                                             std::string& content) {
  content.clear();
  std::string name(path);
  std::replace(name.begin(), name.end(), '\\', '/');
  AFileManager* files =
      CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
  if (files == nullptr) return ApiErrorCode_InvalidPath;
  AFileStream* opened = nullptr;
  // The host or a parameter set names the file: a FIFO or device must neither block nor feed
  // the decipherer, and its size is bounded before anything is read.
  const TStatus status = files->openRegularFile(name, CApiSensor::sMaxNamedFileSize, opened);
  // Takes ownership before the status is looked at, so the stream is released on every return
  // below.
  const std::unique_ptr<AFileStream> stream(opened);
  if (status == StatusTooLong) return ApiErrorCode_InvalidFileType;
  if (ZQ_FAILED(status) || stream == nullptr) return ApiErrorCode_InvalidPath;
  unsigned long long length = 0;
  if (ZQ_FAILED(stream->getLength(length))) return ApiErrorCode_NotSuccessful;
  content.resize(static_cast<size_t>(length));
  size_t done = 0;
  // A read may deliver less than asked for, so the loop goes on from what has arrived, asking for
  // at most 1 MiB at a time: a file of 2.5 MiB takes at least three reads. A read of 0 bytes
  // before the end counts as failure, which also keeps the loop from running forever.
  while (done < content.size()) {
    unsigned read = 0;
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(content.size() - done, 1u << 20));
    if (ZQ_FAILED(stream->readData(&content[done], chunk, read)) || read == 0) {
      content.clear();
      return ApiErrorCode_NotSuccessful;
    }
    done += read;
  }
  // A failed close discards the content too, so text is handed out only together with success.
  if (ZQ_FAILED(stream->close())) {
    content.clear();
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorFluxinoComponent::loadConfiguration(const std::string& container,
                                                            std::vector<SRectI>& regions) {
  regions.clear();
  algorithmics::ZQDecryptionManager decipherer(algorithmics::ZQAppKeyTypes::eFluxinoConfiguration);
  std::string plain;
  const int code = decipherer.decryptString(container, plain);
  // Without the installation's key no container opens, whatever the file holds.
  if (code == algorithmics::eAlgNotSupported) return ApiErrorCode_AlgTypeNotSupported;
  // Any other decipher failure is put down to the file, and no regions are returned.
  if (code != 0) return ApiErrorCode_InvalidFileType;
  if (plain.empty()) return ApiErrorCode_NotSuccessful;
  return parseConfiguration(plain, regions);
}

EApiErrorCode CApiSensorFluxinoComponent::parseConfiguration(const std::string& xml,
                                                             std::vector<SRectI>& regions) {
  regions.clear();
  // The stream takes its length as an unsigned int; a longer text would be cut by the cast below.
  if (xml.size() > UINT_MAX) return ApiErrorCode_InvalidFileType;
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(xml.data()),
                       static_cast<unsigned int>(xml.size()));
  CXmlTreeReader reader(&stream);
  std::shared_ptr<CFluxinoNode> root;
  if (reader.deserialize(root) < 0 || !root) return ApiErrorCode_InvalidFileType;
  const std::shared_ptr<CFluxinoNode> fluxino = root->getChild("Fluxino", true);
  if (!fluxino) return ApiErrorCode_InvalidFileType;
  long long version = 0;
  if (!readFluxinoNumber(fluxino, "Version", version) || version < 1) {
    return ApiErrorCode_InvalidFileType;
  }
  // Only direct children named ROI count; others, such as Version, are skipped. The regions keep
  // the order of the document, which is the index getFluxinoRegion uses.
  for (const std::shared_ptr<CFluxinoNode>& child : fluxino->mChildren) {
    if (child->mData != "ROI") continue;
    long long x = 0, y = 0, width = 0, height = 0;
    // One invalid region rejects the whole document: if the second ROI has Width 0 or no Width at
    // all, the first is dropped as well. Positions may be 0, sizes start at 1.
    if (!readFluxinoNumber(child, "PosX", x) || !readFluxinoNumber(child, "PosY", y) ||
        !readFluxinoNumber(child, "Width", width) || !readFluxinoNumber(child, "Height", height) ||
        x < 0 || y < 0 || width < 1 || height < 1) {
      regions.clear();
      return ApiErrorCode_InvalidFileType;
    }
    // The casts lose nothing, because readFluxinoNumber lets through only values that fit an int.
    regions.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                       static_cast<int>(height)});
  }
  return ApiErrorCode_Success;
}

}  // namespace zq
