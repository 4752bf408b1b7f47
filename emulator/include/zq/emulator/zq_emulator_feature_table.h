#pragma once
// The one feature table of an emulated sensor: every feature with its node
// kind, register and limits. The GenICam description and the register bank
// are both built from it, so that they never disagree. Built once per
// sensor; read-only afterwards, any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zq/emulator/zq_emulator_model.h"

namespace zq {

enum class EEmulatorFeatureKind { Integer, Float, Boolean, Enumeration, Command, String, Register };
enum class EEmulatorAccess { RO, WO, RW };

struct SEmulatorFeature {
  std::string mName;
  EEmulatorFeatureKind mKind = EEmulatorFeatureKind::Integer;
  EEmulatorAccess mAccess = EEmulatorAccess::RW;
  uint32_t mAddress = 0;
  uint32_t mLength = 4;
  int64_t mMin = 0;
  int64_t mMax = 0x7FFFFFFF;
  int64_t mInc = 1;
  double mFloatMin = 0;
  double mFloatMax = 1e9;
  int64_t mDefault = 0;
  double mFloatDefault = 0;
  std::string mText;  // default of a string feature
  std::vector<std::pair<std::string, int64_t>> mEntries;
  // Per entry (when not empty): display name, description, visibility.
  std::vector<SEmulatorTemperatureSensor> mEntryTexts;
  std::string mSelector;     // the selector whose value chooses this feature's bank
  bool mVolatile = false;    // NoCache in the description
  bool mComputed = false;    // the value comes from the model, never stored
  bool mConstant = false;    // fixed while the sensor runs: hosts may cache it
  std::string mMinRegister;  // name of a computed register giving the minimum
  std::string mUnit;
  std::string mCategory;
};

class CEmulatorFeatureTable {
 public:
  static constexpr uint32_t sFeatureBase = 0x00100000;
  static constexpr uint32_t sDescriptionAddress = 0x00010000;
  static constexpr uint32_t sFileAccessBufferAddress = 0x00200000;
  static constexpr uint32_t sFileAccessBufferSize = 512;

  explicit CEmulatorFeatureTable(const SEmulatorModel& model);

  const std::vector<SEmulatorFeature>& getFeatures() const { return mFeatures; }
  // Helper registers (pMin targets) that are no features of their own.
  const std::vector<SEmulatorFeature>& getHelpers() const { return mHelpers; }
  const SEmulatorFeature* find(const std::string& name) const;
  // The feature or helper whose register covers the address, or null.
  const SEmulatorFeature* findByAddress(uint32_t address) const;
  // The GenICam description (plain XML).
  std::string buildDescription(const SEmulatorModel& model) const;

 private:
  SEmulatorFeature& add(SEmulatorFeature feature);
  std::vector<SEmulatorFeature> mFeatures;
  std::vector<SEmulatorFeature> mHelpers;
  uint32_t mNextAddress = sFeatureBase;
};

}  // namespace zq
