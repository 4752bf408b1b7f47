/*
 * Collects configuration objects in one process-wide list, fills them from the command line and
 * prints their properties as a help table. Registration has to come first, since both
 * parseCommandLine() and getUsage() walk the list as it stands. The help switch is itself a
 * property of a configuration registered here, so it is parsed and listed like the others.
 */
#include "zq/platform/config/zq_cli_configurator.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "zq/object/zq_property_mapper.h"
#include "zq/serial/zq_command_line_reader.h"
// The platform's settings come before the help switch in every listing: this
// source registers them first.
#include "zq/platform/zq_platform_config.h"

namespace zq {

ZQ_DEFINE_CLASS(CCliConfigurator::CConfig, true)
ZQ_PROPERTIES_BEGIN(CCliConfigurator::CConfig)
ZQ_PROPERTY(mHelp).setShortcut('h').setTooltip("Print this help message"), ZQ_PROPERTIES_END()

}  // namespace zq

ZQ_REGISTER_CLI_CONFIGURATION(::zq::CCliConfigurator::CConfig)

namespace zq {

CCliConfigurator& CCliConfigurator::getInstance() {
  // Built on the first call, so a registration that runs during static initialisation finds a
  // ready list whichever source file comes first.
  static CCliConfigurator sInstance;
  return sInstance;
}

bool CCliConfigurator::registerConfiguration(CObject& configuration) {
  // Keeps the address, not a copy: the configuration must outlive every later parse or usage call.
  // No lock is taken and duplicates are not filtered.
  getInstance().mConfigurations.push_back(&configuration);
  return true;
}

TStatus CCliConfigurator::parseCommandLine(int argc, char const* const* argv, bool& help) {
  // Declared before the reader that is built on it, so it is also destroyed after it.
  const CDefaultPropertyMapper mapper;
  CCommandLineReader reader(mapper);
  const TStatus initStatus = reader.init(argc, argv);
  if (ZQ_FAILED(initStatus)) return initStatus;
  const TStatus status = reader.deserialize(getInstance().mConfigurations, true);
  // The caller's flag is written only after a successful parse; on failure it keeps its old value.
  if (ZQ_SUCCEEDED(status)) help = CCliConfigBase<CConfig>::getOrCreateInstance().mHelp;
  return status;
}

std::string CCliConfigurator::getUsage(std::string_view programPath) {
  std::vector<const CProperty*> properties;
  // The starting widths are the lengths of the headings OPTION, VALUE and TYPE, so a column is not
  // narrower than its title.
  size_t optionWidth = 6;
  size_t valueWidth = 5;
  size_t typeWidth = 4;
  for (const CObject* configuration : getInstance().mConfigurations) {
    for (CObject::CPropertyPosition it = configuration->begin(); it != configuration->end(); ++it) {
      const CProperty* property = (*it).getProperty();
      if (property == nullptr) continue;
      properties.push_back(property);
      optionWidth = std::max(optionWidth, std::string_view(property->getName()).size());
      valueWidth = std::max(valueWidth, property->getPlaceholder().size());
      typeWidth = std::max(typeWidth, getReadableTypeName(*property).size());
    }
  }
  // Cuts after the last slash of either kind: /usr/bin/tool has it at index 8 and gives tool.
  // Without a slash the whole path is shown.
  const size_t separator = programPath.find_last_of("/\\");
  const std::string_view program =
      separator == std::string_view::npos ? programPath : programPath.substr(separator + 1);

  std::ostringstream usage;
  usage << std::left << "Usage: " << program << " --option [value]\n";
  // The extra 8 covers what each row prints before the name: 2 spaces of indent, 4 characters for
  // the shortcut or its blanks, and 2 dashes. The width applies to the next field only, so it is
  // set again for each column, while left alignment stays on.
  usage << std::setw(static_cast<int>(optionWidth + 8)) << "OPTION"
        << "  " << std::setw(static_cast<int>(valueWidth)) << "VALUE"
        << "  " << std::setw(static_cast<int>(typeWidth)) << "TYPE"
        << "  "
        << "DESCRIPTION\n";
  std::string longName;
  for (const CProperty* property : properties) {
    usage << "  ";
    if (property->getShortcut() != 0) {
      usage << '-' << property->getShortcut() << "  ";
    } else {
      usage << "    ";
    }
    CDefaultPropertyMapper::getSerializedName(property->getName(), longName);
    usage << "--" << std::setw(static_cast<int>(optionWidth)) << longName << "  "
          << std::setw(static_cast<int>(valueWidth)) << property->getPlaceholder() << "  "
          << std::setw(static_cast<int>(typeWidth)) << getReadableTypeName(*property) << "  "
          << property->getTooltip() << "\n";
  }
  return usage.str();
}

std::string CCliConfigurator::getReadableTypeName(const CProperty& property) {
  // The low 6 bits hold the basic type and the bits from 12 up the container; bits 6 to 11 do not
  // affect the name. A bool in an array container reads bool-array.
  return std::string(getPropertyTypeDisplayName(
             static_cast<CProperty::EBasicType>(property.getType() & 0x3F))) +
         getPropertyTypeDisplayName(
             static_cast<CProperty::EContainerType>(property.getType() >> 12));
}

const char* CCliConfigurator::getPropertyTypeDisplayName(CProperty::EBasicType type) {
  switch (type) {
    case CProperty::eTypeBool:
      return "bool";
    case CProperty::eTypeUInt8:
    case CProperty::eTypeInt8:
    case CProperty::eTypeUInt16:
    case CProperty::eTypeInt16:
    case CProperty::eTypeUInt32:
    case CProperty::eTypeInt32:
    case CProperty::eTypeUInt64:
    case CProperty::eTypeInt64:
      return "int";
    case CProperty::eTypeFloat:
    case CProperty::eTypeDouble:
      return "float";
    case CProperty::eTypeString:
      return "string";
    case CProperty::eTypeEnum:
      return "enum";
    case CProperty::eTypeObject:
    case CProperty::eTypeObjectPtr:
      return "object";
    default:
      return "Unknown";
  }
}

const char* CCliConfigurator::getPropertyTypeDisplayName(CProperty::EContainerType type) {
  return type == CProperty::eContainerArray ? "-array" : "";
}

}  // namespace zq
