/*
 * Fills the properties of one or more objects from a program's arguments. init stores the argument
 * array and has to come before deserialize, which walks it from index 1 and offers each option to
 * every object in turn. One object accepting an option is enough, so several objects can share a
 * long option. The helpers look up the property and give it the text that follows; they report
 * through consumed that this text was used, and the loop in deserialize moves the index.
 */
#include "zq/serial/zq_command_line_reader.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace zq {

TStatus CCommandLineReader::init(int argc, char const* const* argv) {
  // Only the pointer is kept, so the array has to outlive the reader.
  mArgc = argc;
  mArgv = argv;
  return argv == nullptr || argc == 0 ? StatusInvalidArgument : StatusOk;
}

TStatus CCommandLineReader::deserialize(CObject& object, bool ignoreUnknown) const {
  return deserialize(std::vector<CObject*>{&object}, ignoreUnknown);
}

// One set spans all objects, so a shortcut used by two objects is as much a duplicate as one
// repeated inside an object. A shortcut of 0 means the property has none.
TStatus CCommandLineReader::validateShortOptions(std::vector<CObject*> const& objects) {
  std::set<char> used;
  TStatus result = StatusOk;
  for (const CObject* object : objects) {
    for (CObject::CPropertyPosition it = object->begin(); it != object->end(); ++it) {
      const CProperty* property = (*it).getProperty();
      if (property == nullptr || property->getShortcut() == 0) continue;
      if (used.insert(property->getShortcut()).second) continue;
      std::printf("Duplicate shortcut '-%c' found for property '%s' of class %s\n",
                  property->getShortcut(), property->getName(), object->getClassDesc()->getName());
      std::fflush(stdout);
      result = StatusWrongState;
      // Leaves only the inner loop: later objects are still checked, and each object reports at
      // most one duplicate.
      break;
    }
  }
  return result;
}

TStatus CCommandLineReader::deserialize(std::vector<CObject*> const& objects,
                                        bool ignoreUnknown) const {
  const TStatus valid = validateShortOptions(objects);
  if (ZQ_FAILED(valid)) return valid;
  int index = 1;
  while (index < mArgc) {
    const char* argument = mArgv[index];
    // Ends the options successfully; whatever follows is not looked at.
    if (std::strcmp(argument, "--") == 0) return StatusOk;
    if (argument[0] != '-') {
      std::printf("Expected option name, got %s\n", argument);
      std::fflush(stdout);
      return StatusSyntaxError;
    }
    const bool isLong = argument[1] == '-';
    bool consumed = false;
    bool anySucceeded = false;
    bool allUnknown = true;
    for (CObject* object : objects) {
      const TStatus status = isLong ? deserializeLongOption(*object, index, consumed)
                                    : deserializeShortOption(*object, index, consumed);
      if (ZQ_SUCCEEDED(status)) anySucceeded = true;
      // Any status but StatusNoSuchProperty, such as the syntax error for a missing value, rules
      // out skipping the option under ignoreUnknown.
      if (status != StatusNoSuchProperty) allUnknown = false;
    }
    if (anySucceeded) {
      index += consumed ? 2 : 1;
      continue;
    }
    if (allUnknown && ignoreUnknown) {
      // A following argument that looks like an option is not this one's value.
      const char* next = index + 1 < mArgc ? mArgv[index + 1] : nullptr;
      // A dash before a digit starts a negative number: "--x -5" skips two arguments, "--x -y"
      // only the first.
      const bool nextIsOption = next != nullptr && std::strlen(next) > 1 && next[0] == '-' &&
                                !(next[1] >= '0' && next[1] <= '9');
      index += next == nullptr || nextIsOption ? 1 : 2;
      if (index >= mArgc) return StatusOk;
      continue;
    }
    std::printf("Unknown option: %s\n", argument);
    std::fflush(stdout);
    return StatusInvalidArgument;
  }
  return StatusOk;
}

TStatus CCommandLineReader::deserializeShortOption(CObject& object, int index,
                                                   bool& consumed) const {
  const char* argument = mArgv[index];
  if (std::strlen(argument) != 2) return StatusSyntaxError;
  return deserializeProperty(object.getPropertyByShortcut(argument[1]), index, consumed);
}

TStatus CCommandLineReader::deserializeLongOption(CObject& object, int index,
                                                  bool& consumed) const {
  return deserializeProperty(mMapper.getPropertyByKey(&object, std::string(mArgv[index] + 2)),
                             index, consumed);
}

TStatus CCommandLineReader::deserializeProperty(CPropertyRef property, int index,
                                                bool& consumed) const {
  if (property.isEmpty()) return StatusNoSuchProperty;
  const CProperty* p = property.getProperty();
  if (p->getType() > 0x1FFF) return StatusNotSupported;
  if (p->getValueType() == CProperty::eTypeNone) return StatusTypeMismatch;
  const char* next = index + 1 < mArgc ? mArgv[index + 1] : nullptr;
  if (p->getValueType() == CProperty::eTypeBool) {
    // A flag needs no value: in "-v --name a" it becomes true and "--name" stays for the next
    // round, while "-v false" uses up both arguments.
    if (next == nullptr || next[0] == '-') return property.deserializeValue("true");
    consumed = true;
    return property.deserializeValue(next);
  }
  if (next == nullptr) return StatusSyntaxError;
  // Other types take the next argument even if it starts with a dash, so "--offset -5" works.
  consumed = true;
  return property.deserializeValue(next);
}

}  // namespace zq
