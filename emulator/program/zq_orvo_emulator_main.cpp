// orvo-emulator: emulated ORVO sensors on loopback or a private network.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_scene.h"

namespace {

// The handler does nothing but set this flag, of the type a signal handler may write. main polls
// it every 50 ms, so the shutdown itself runs outside the handler.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

// Takes the stream because --help prints to stdout and ends with 0, while an unknown argument
// prints the same text to stderr and ends with 2.
void usage(FILE* out) {
  std::fprintf(
      out,
      "usage: orvo-emulator [--address A] [--port P]... [--sensors N] [--serial S]\n"
      "                     [--model FILE] [--fault NAME[=VALUE]]... [--log-level L]\n"
      "                     [--resend-blocks N] [--resend-mib M] [--no-gso]\n"
      "  --address A      address of the first sensor (default 127.0.0.2)\n"
      "  --port P         GVCP port; repeat for more (default 40; 3956 for other hosts)\n"
      "  --sensors N      N sensors on consecutive addresses from A (default 1)\n"
      "  --serial S       serial number of the first sensor, then S+1, ... (default 20000001)\n"
      "  --model FILE     JSON model over the defaults (keys below)\n"
      "  --fault F        a fault switch (below); repeatable\n"
      "  --no-gso         stream with plain sendmmsg, no UDP segmentation offload\n"
      "  --resend-blocks N  keep the last N blocks for resends (1 to 16384, default 64)\n"
      "  --resend-mib M   ... but at most M MiB of them, at least 8 blocks (1 to 4096, default "
      "64)\n"
      "  --log-level L    error, info (default) or debug (every request)\n"
      "  --help           this text\n"
      "Stream packets carry their header's status word little-endian (low byte first), as\n"
      "these sensors send it; every other GVSP and GVCP field is big-endian.\n"
      "AcquisitionMode SingleFrame streams one sequence of SequenceLength blocks (one block\n"
      "when it is 0); Continuous streams until AcquisitionStop or AcquisitionAbort.\n"
      "Discovery answers ignore the control faults below.\n"
      "The default scene: a conveyor's plane at %g mm with a box (%g mm high) and a ramp (up\n"
      "to %g mm) passing the line once every %u profiles, in mm through the served table.\n"
      "model keys (default):\n",
      double(zq::CEmulatorScene::sPlaneZ), double(zq::CEmulatorScene::sBoxHeight),
      double(zq::CEmulatorScene::sRampHeight), zq::CEmulatorScene::sPeriodProfiles);
  // Keys and faults are listed from the emulator's own tables, so an entry added there shows up
  // without an edit here.
  for (const auto& [key, value] : zq::getEmulatorModelKeyHelp()) {
    std::fprintf(out, "  %-22s %s\n", key.c_str(), value.c_str());
  }
  std::fprintf(out, "faults:\n");
  for (const auto& [name, help] : zq::getEmulatorFaultHelp()) {
    std::fprintf(out, "  %-22s %s\n", name.c_str(), help.c_str());
  }
}

}  // namespace

// Ends with 2 for a bad argument, model or fault, with 1 when the emulator cannot start, and with
// 0 after --help or a signal.
int main(int argc, char** argv) {
  std::string address = "127.0.0.2";
  std::vector<uint16_t> ports;
  unsigned sensors = 1;
  std::string serial;
  std::string modelFile;
  std::string level = "info";
  std::vector<std::string> faults;
  bool gso = true;
  std::string resendBlocks, resendMiB;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures the loop index by reference: taking a value also moves the loop past it, so the
    // value is not parsed as an option of its own.
    auto next = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "orvo-emulator: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--address") {
      address = next("--address");
    } else if (arg == "--port") {
      // Text without digits converts to 0, which the range check refuses together with negative
      // ports and those above 65535.
      const long port = std::strtol(next("--port").c_str(), nullptr, 10);
      if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "orvo-emulator: bad port\n");
        return 2;
      }
      ports.push_back(uint16_t(port));
    } else if (arg == "--sensors") {
      const long n = std::strtol(next("--sensors").c_str(), nullptr, 10);
      if (n < 1 || n > 250) {
        std::fprintf(stderr, "orvo-emulator: --sensors takes 1 to 250\n");
        return 2;
      }
      sensors = unsigned(n);
    } else if (arg == "--serial") {
      serial = next("--serial");
    } else if (arg == "--model") {
      modelFile = next("--model");
    } else if (arg == "--resend-blocks") {
      resendBlocks = next("--resend-blocks");
    } else if (arg == "--resend-mib") {
      resendMiB = next("--resend-mib");
    } else if (arg == "--no-gso") {
      gso = false;
    } else if (arg == "--fault") {
      faults.push_back(next("--fault"));
    } else if (arg == "--log-level") {
      level = next("--log-level");
      if (level != "error" && level != "info" && level != "debug") {
        std::fprintf(stderr, "orvo-emulator: log level error, info or debug\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "orvo-emulator: unknown argument %s\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }
  // The default applies only when no port was named: --port replaces it and does not add to it.
  if (ports.empty()) ports.push_back(40);

  zq::SEmulatorModel model;
  zq::SEmulatorFaults faultSet;
  std::string error;
  // The file is loaded before the options below are applied, so that a value from the command line
  // wins over the same key in the file.
  if (!modelFile.empty() && !zq::loadEmulatorModel(modelFile, model, error)) {
    std::fprintf(stderr, "orvo-emulator: %s\n", error.c_str());
    return 2;
  }
  for (const auto& f : faults) {
    if (!zq::applyEmulatorFault(f, faultSet, model, error)) {
      std::fprintf(stderr, "orvo-emulator: %s (see --help)\n", error.c_str());
      return 2;
    }
  }
  if (!serial.empty()) model.mSerial = serial;
  // Not a number or out of range leaves 0, which the check refuses.
  auto count = [](const std::string& text, uint32_t& out) {
    // An option that was not given keeps the model's value, whereas a malformed one overwrites it
    // with 0.
    if (text.empty()) return;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and returns the negated value as unsigned, hence the test of
    // the first character. "64x" stops at the x, so *end is not 0 and the result is 0.
    out = (text[0] != '-' && end && *end == 0 && n <= 0xFFFFFFFFull) ? uint32_t(n) : 0;
  };
  count(resendBlocks, model.mResendRingBlocks);
  count(resendMiB, model.mResendRingMiB);
  // Checked once the file, faults and options are merged, so that the combination the sensors will
  // run with is the one judged.
  if (!zq::checkEmulatorModel(model, error) || !zq::checkEmulatorFaults(model, faultSet, error)) {
    std::fprintf(stderr, "orvo-emulator: %s\n", error.c_str());
    return 2;
  }
  const uint32_t first = zq::CEmulator::parseAddress(address);
  if (first == 0) {
    std::fprintf(stderr, "orvo-emulator: bad address %s\n", address.c_str());
    return 2;
  }
  std::vector<std::string> serials;
  // The loop below takes one serial for each sensor by index, so the whole list must exist before
  // the first sensor is added.
  if (!zq::makeEmulatorSerials(model.mSerial, sensors, serials, error)) {
    std::fprintf(stderr, "orvo-emulator: %s\n", error.c_str());
    return 2;
  }

  zq::CEmulator emulator;
  emulator.setSegmentation(gso);
  for (unsigned i = 0; i < sensors; ++i) {
    zq::SEmulatorModel m = model;
    m.mSerial = serials[i];
    auto& sensor = emulator.addSensor(m, faultSet, first + i);
    if (level == "debug") {
      const std::string prefix = zq::CEmulator::addressText(first + i) + ": ";
      // The prefix is captured by value, since the sink outlives this pass of the loop. The sensor
      // calls the sink with its mutex held, so it must not call back into the sensor.
      sensor.setDebugSink([prefix](const std::string& line) {
        std::fprintf(stderr, "debug %s%s\n", prefix.c_str(), line.c_str());
      });
    }
  }
  // Installed before the start, so that a signal during start-up is remembered and ends the wait
  // below at once.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (!emulator.start(ports, error)) {
    std::fprintf(stderr, "orvo-emulator: %s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < emulator.getSensorCount(); ++i) {
    auto& sensor = emulator.getSensor(i);
    std::printf("ready %s %s\n", zq::CEmulator::addressText(sensor.getAddress()).c_str(),
                sensor.getSerial().c_str());
  }
  // Output to a pipe is buffered, so a program waiting for the ready lines would not see them
  // without this flush.
  std::fflush(stdout);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  emulator.stop();
  if (level != "error") std::fprintf(stderr, "orvo-emulator: stopped\n");
  return 0;
}
