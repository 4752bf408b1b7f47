// libFuzzer target: the input, split at NUL bytes, as the arguments after the program name,
// through the command-line reader into the tests' described classes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zq/serial/zq_command_line_reader.h"
#include "zq_test_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zq;
  std::vector<std::string> arguments{"program"};
  std::string current;
  for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  const CDefaultPropertyMapper mapper;
  CCommandLineReader reader(mapper);
  if (ZQ_FAILED(reader.init(static_cast<int>(arguments.size()), argv.data()))) return 0;
  test::STestAll all;
  all.mLevel = test::ETestLevel::Info;
  test::STestDerived derived;
  (void)reader.deserialize(all, size > 0 && data[0] % 2 == 0);
  const std::vector<CObject*> objects{&all, &derived};
  (void)reader.deserialize(objects, true);
  return 0;
}
