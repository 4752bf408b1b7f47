#pragma once
// Helpers of the Linux logging tests: a platform with just a console and a
// file manager, a temporary directory, and standard output captured on a
// pseudo-terminal in raw mode (so the bytes arrive exactly as written).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "zq/linux/base/io/zq_console_linux.h"
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/platform/zq_platform.h"

namespace zq {
namespace test {

class CLoggingPlatform : public CPlatform {
 public:
  CLoggingPlatform() : CPlatform(eLinux) {
    setConsole(std::make_unique<CConsoleLinux>());
    getConsole()->init();
    setFileManager(std::make_unique<CFileManagerLinux>());
    sInstance = this;
  }
  ~CLoggingPlatform() override {
    destroyManagers();
    sInstance = nullptr;
  }
  ZQ_NODISCARD TStatus getHomeDir(std::filesystem::path& path) const override {
    path = mHome;
    return mHome.empty() ? StatusUnknownError : StatusOk;
  }
  using CPlatform::setExecutablePath;
  using CPlatform::setLogManager;

  std::filesystem::path mHome;
};

class CTemporaryDirectory {
 public:
  CTemporaryDirectory() {
    char pattern[] = "/tmp/zq_log_XXXXXX";
    if (mkdtemp(pattern) != nullptr) mPath = pattern;
  }
  ~CTemporaryDirectory() {
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
  }
  std::string path(const std::string& name) const { return mPath + "/" + name; }
  const std::string& get() const { return mPath; }

 private:
  std::string mPath;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Points standard output at a raw pseudo-terminal while it lives.
class CStdoutCapture {
 public:
  CStdoutCapture() {
    if (openpty(&mMaster, &mSlave, nullptr, nullptr, nullptr) != 0) return;
    termios settings{};
    tcgetattr(mSlave, &settings);
    cfmakeraw(&settings);
    tcsetattr(mSlave, TCSANOW, &settings);
    std::fflush(stdout);
    mSaved = dup(STDOUT_FILENO);
    dup2(mSlave, STDOUT_FILENO);
  }
  ~CStdoutCapture() {
    restore();
    if (mMaster >= 0) close(mMaster);
    if (mSlave >= 0) close(mSlave);
  }
  bool isValid() const { return mMaster >= 0 && mSaved >= 0; }

  // What was written: waits up to two seconds for at least expectedBytes,
  // then takes whatever else is there already.
  std::string take(size_t expectedBytes) {
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    pollfd readable{mMaster, POLLIN, 0};
    for (int waited = 0; waited < 2000; waited += 10) {
      const int timeout = text.size() >= expectedBytes ? 0 : 10;
      if (poll(&readable, 1, timeout) <= 0) {
        if (text.size() >= expectedBytes) break;
        continue;
      }
      const ssize_t count = read(mMaster, buffer, sizeof(buffer));
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    return text;
  }

  void restore() {
    if (mSaved < 0) return;
    std::fflush(stdout);
    dup2(mSaved, STDOUT_FILENO);
    close(mSaved);
    mSaved = -1;
  }

 private:
  int mMaster = -1;
  int mSlave = -1;
  int mSaved = -1;
};

}  // namespace test
}  // namespace zq
