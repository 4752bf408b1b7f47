#include "zq/linux/base/io/zq_cprompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace zq {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

struct SSession {
  std::vector<std::string> mResults;  // "<status>|<line>|<end>" per line read
  std::string mScreen;                // everything the prompt wrote to the terminal
};

// Runs a CPrompt in a child on a pseudo terminal, types the keys and reads
// back each line the prompt returned. When hangUpAfter is given, the terminal
// is closed once the screen shows it. Bounded by a ten-second deadline.
SSession typeIntoPrompt(const std::string& keys, unsigned lines,
                        const std::string& hangUpAfter = "") {
  SSession session;
  int results[2];
  if (pipe(results) != 0) return session;
  int master = -1;
  // Raw from the start, so that keys typed ahead reach the prompt untouched.
  termios raw{};
  cfmakeraw(&raw);
  fflush(stdout);
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid == 0) {
    close(results[0]);
    // The hang-up test closes the terminal while the prompt reads.
    signal(SIGHUP, SIG_IGN);
    CPrompt prompt;
    prompt.setAutoCompleteFn([](const std::string& word) {
      return word == "se" ? std::list<std::string>{"set", "select"} : std::list<std::string>{};
    });
    for (unsigned i = 0; i < lines; ++i) {
      std::string line;
      bool end = false;
      const TStatus status = prompt.readInput(line, end);
      const std::string result =
          std::to_string(status) + "|" + line + "|" + (end ? "end" : "more") + "\n";
      if (write(results[1], result.data(), result.size()) < 0 || ZQ_FAILED(status)) break;
    }
    _exit(0);
  }
  close(results[1]);
  if (pid < 0) {
    close(results[0]);
    return session;
  }
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    ADD_FAILURE() << "could not type the keys";
  }

  std::string collected;
  bool resultsOpen = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (resultsOpen && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{master, POLLIN, 0}, {results[0], POLLIN, 0}};  // -1 is skipped
    if (poll(fds, 2, 100) <= 0) continue;
    char buffer[1024];
    if (master >= 0 && (fds[0].revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof(buffer));
      if (n > 0) session.mScreen.append(buffer, static_cast<size_t>(n));
      if (!hangUpAfter.empty() && session.mScreen.find(hangUpAfter) != std::string::npos) {
        close(master);
        master = -1;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(results[0], buffer, sizeof(buffer));
      if (n <= 0) resultsOpen = false;
      if (n > 0) collected.append(buffer, static_cast<size_t>(n));
    }
  }
  close(results[0]);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (master >= 0) close(master);
  for (size_t start = 0, end; (end = collected.find('\n', start)) != std::string::npos;
       start = end + 1) {
    session.mResults.push_back(collected.substr(start, end - start));
  }
  return session;
}

const std::string kLeft = "\x1b[D";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";

TEST(CPromptTest, EditsCompletesAndWalksTheHistoryOnATerminal) {
  const SSession session =
      typeIntoPrompt("a\rb\r" + kUp + kUp + kUp + kDown + kDown + "\r" + "abc" + kLeft + kLeft +
                         "X\r" + "se\t\r" + kUp + "\x04",
                     6);
  EXPECT_THAT(session.mResults, ElementsAre("0|a|more", "0|b|more", "0||more", "0|aXbc|more",
                                            "0|set|more", "0|set|end"));
  // The line is redrawn after every key; the cursor is put back where it is.
  EXPECT_THAT(session.mScreen, HasSubstr("\r> aXbc\x1b[K\x1b[2D"));
  EXPECT_THAT(session.mScreen,
              HasSubstr("\r> b\x1b[K\r> a\x1b[K\r> a\x1b[K\r> b\x1b[K\r> \x1b[K\n"));
}

TEST(CPromptTest, ATerminalThatClosesEndsTheLineWithAnError) {
  // The closed terminal fails the read; the line typed so far is not returned.
  const SSession session = typeIntoPrompt("ab", 1, "\r> ab\x1b[K");
  EXPECT_THAT(session.mResults, ElementsAre("-4096||more"));
}

}  // namespace
}  // namespace zq
