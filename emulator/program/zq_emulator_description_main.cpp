// Writes the emulated sensor's GenICam description (default model) to a
// file, so that the GenICam client's tests read it without linking the
// emulator.

#include <cstdio>
#include <string>

#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/emulator/zq_emulator_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvo-emulator-description FILE\n");
    return 2;
  }
  const zq::SEmulatorModel model;
  const std::string xml = zq::CEmulatorFeatureTable(model).buildDescription(model);
  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(xml.data(), 1, xml.size(), file) == xml.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
