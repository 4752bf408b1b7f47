/*
 * Reads key=value lines into a map, dropping control characters and skipping empty lines and those
 * starting with '#'.
 */
#include "zq/serial/zq_ini_reader.h"

#include <algorithm>

namespace zq {

TStatus CIniReader::parse(std::istream& input,
                          std::unordered_map<std::string, std::string>& values) {
  values.clear();
  std::string line;
  while (std::getline(input, line)) {
    // As iscntrl classifies them in the C locale.
    line.erase(std::remove_if(line.begin(), line.end(),
                              [](char c) {
                                const unsigned char byte = static_cast<unsigned char>(c);
                                return byte < 32 || byte == 127;
                              }),
               line.end());
    if (line.empty() || line[0] == '#') continue;
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
      // Without '=' the line is both key and value. emplace keeps the first of repeated keys.
      values.emplace(line, line);
    } else {
      // Splits at the first '=' and keeps blanks: "a=b=c" stores "b=c" under "a".
      values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return StatusOk;
}

}  // namespace zq
