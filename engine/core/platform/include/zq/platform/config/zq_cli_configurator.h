#pragma once
// Process-wide registry of the settings objects that can be filled from a
// command line, with their usage text. Registration happens during static
// initialisation; parsing and usage are meant for program start, before the
// platform creates threads (no locking).

#include <string>
#include <string_view>
#include <vector>

#include "zq/object/zq_object.h"
#include "zq/object/zq_preprocessor.h"

namespace zq {

class CCliConfigurator {
 public:
  // The registry's own settings: the help switch.
  class CConfig;

  static CCliConfigurator& getInstance();
  // Appends; no duplicate check.
  static bool registerConfiguration(CObject& configuration);
  // Fills every registered object from the arguments (unknown options are
  // skipped); help receives the help switch when that succeeded.
  ZQ_NODISCARD static TStatus parseCommandLine(int argc, char const* const* argv, bool& help);
  static std::string getUsage(std::string_view programPath);
  static std::string getReadableTypeName(const CProperty& property);
  static const char* getPropertyTypeDisplayName(CProperty::EBasicType type);
  static const char* getPropertyTypeDisplayName(CProperty::EContainerType type);

  const std::vector<CObject*>& getConfigurations() const { return mConfigurations; }

 private:
  CCliConfigurator() = default;

  std::vector<CObject*> mConfigurations;
};

// Second base of every settings class T (beside CObject): its one instance,
// registered once however many sources carry the registration.
template <class T>
class CCliConfigBase {
 public:
  static T& getOrCreateInstance() {
    static T sInstance;
    return sInstance;
  }
  static bool registerConfiguration() {
    static const bool sConfigRegistration =
        CCliConfigurator::registerConfiguration(getOrCreateInstance());
    return sConfigRegistration;
  }
};

class CCliConfigurator::CConfig : public CObject, public CCliConfigBase<CCliConfigurator::CConfig> {
  ZQ_DECLARE_CLASS(CCliConfigurator::CConfig, CObject)
  bool mHelp = false;
};

}  // namespace zq

// After a settings class, in its header: every source that includes the
// header registers it at load time, the first one to run for good.
#define ZQ_REGISTER_CLI_CONFIGURATION(T)                                    \
  namespace {                                                               \
  [[maybe_unused]] const bool ZQ_PP_CAT(sCliConfigRegistration, __LINE__) = \
      ::zq::CCliConfigBase<T>::registerConfiguration();                     \
  }
