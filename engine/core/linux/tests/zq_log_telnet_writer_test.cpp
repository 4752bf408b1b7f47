/*
 * Connects real TCP peers to the telnet log writer and checks which bytes they receive, when the
 * writer lets a client go, and how it takes its settings from code or from a JSON configuration.
 * The fixture creates the platform and a logger cut off from its parent, and addWriter attaches a
 * listening writer to it. Most tests connect peers, wait until the writer counts them, log, flush
 * and then read. The wait is needed because connect can return before the writer has accepted the
 * client, and a record logged in between could miss it.
 */
#include "zq/log_writers/zq_log_telnet_writer.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zq/log/zq_log.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log_writers/zq_log_config.h"
#include "zq/platform/zq_platform.h"
#include "zq_log_linux_test_support.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

using testing::StartsWith;

// The configuration tests also use the four ports after this one. All lie above 1023, so listening
// needs no privileges.
constexpr unsigned short sPort = 40231;

// A plain blocking TCP peer, as a telnet terminal would be.
class CPeer {
 public:
  // A failed connect is only remembered, not reported, because some tests connect before a
  // listener is sure to exist.
  explicit CPeer(unsigned short port, int receiveBuffer = 0) {
    mFd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because the receive window is first announced during the TCP handshake.
    if (receiveBuffer > 0)
      setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    mConnected = connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~CPeer() { close(); }
  // Resetting the descriptor makes a second call harmless, so a test can close early and leave the
  // destructor to run as usual.
  void close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }
  bool isConnected() const { return mConnected; }

  // Reads until the text holds `lines` line ends, the peer closes or the time is up.
  std::string readLines(size_t lines,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    // The time limit covers the whole call, not each read; waiting in slices of 100 ms keeps it
    // checked. The result is all text since the connection began, not just the new part.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (countLines() < lines && std::chrono::steady_clock::now() < deadline) {
      if (!readSome(100)) break;
    }
    return mText;
  }
  // False once the server closed the connection.
  bool readSome(int waitMs) {
    pollfd pfd{mFd, POLLIN, 0};
    // A wait that ends without data also returns true, so a caller that loops needs its own
    // deadline.
    if (poll(&pfd, 1, waitMs) <= 0) return true;
    char buffer[65536];
    const ssize_t n = recv(mFd, buffer, sizeof(buffer), 0);
    // Zero is an orderly close and a negative count an error such as a reset; both count as
    // closed.
    if (n <= 0) return false;
    mText.append(buffer, static_cast<size_t>(n));
    // Counting as the data arrives keeps countLines cheap, where a search of the whole text on
    // each call would be slow with a million lines.
    for (ssize_t i = 0; i < n; ++i) mLineEnds += buffer[i] == '\n';
    return true;
  }
  size_t countLines() const { return mLineEnds; }
  const std::string& text() const { return mText; }

 private:
  int mFd = -1;
  bool mConnected = false;
  std::string mText;
  size_t mLineEnds = 0;
};

class LogTelnetWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    ASSERT_TRUE(createPlatform());
    mLogger = getLogger("Telnet.Test");
    ASSERT_NE(nullptr, mLogger);
    mLogger->setLevel(ELogLevel::Trace);
    // Without the parent, records reach only the writers that a test adds to this logger.
    mLogger->setCallParentLogger(false);
  }
  void TearDown() override { destroyPlatform(); }

  // Returns a plain pointer for inspection; the logger owns the writer. The writer is attached
  // even if it could not listen, so tests that depend on the listener check mInitStatus.
  CLogTelnetWriter* addWriter(CLogTelnetWriter::SSettings settings = {}) {
    auto* writer = new CLogTelnetWriter();
    EXPECT_EQ(writer->init(ELogLevel::Trace, "${logdata}", true), StatusOk);
    // Port 23 would need privileges, so it is replaced by the test port; any other port is kept.
    if (settings.mPort == 23) settings.mPort = sPort;
    mInitStatus = writer->init(settings);
    mLogger->addWriter(std::unique_ptr<ALogWriter>(writer));
    return writer;
  }

  bool waitForClients(CLogTelnetWriter* writer, size_t count) {
    return test::waitFor([&] { return writer->getClientCount() == count; });
  }

  CLogger* mLogger = nullptr;
  TStatus mInitStatus = StatusUnknownError;
};

TEST_F(LogTelnetWriterTest, ClientsReceiveIdenticalColouredLines) {
  CLogTelnetWriter* writer = addWriter();
  ASSERT_EQ(StatusOk, mInitStatus);
  EXPECT_EQ(test::address("127.0.0.1"), writer->getEndPoint().mIpAddress);
  CPeer first(sPort);
  CPeer second(sPort);
  ASSERT_TRUE(first.isConnected() && second.isConnected());
  ASSERT_TRUE(waitForClients(writer, 2));

  ZQ_LOG_INFO(mLogger) << "hello " << 42;
  ZQ_LOG_PANIC(mLogger) << "boom";
  ZQ_LOG_WARNING(mLogger) << "bell\a here";
  CPlatform::sInstance->getLogManager()->flush();
  // Each line starts with a reset (0) and then its style: 32 is green, 4 with 95 underlined bright
  // magenta, 33 yellow. No reset follows the text, because the next line brings its own. The bell
  // character arrives as a question mark, so logged text cannot ring the terminal.
  const std::string expected =
      "\x1b[0;32mhello 42\r\n"
      "\x1b[0;4;95mboom\r\n"
      "\x1b[0;33mbell? here\r\n";
  EXPECT_EQ(expected, first.readLines(3));
  EXPECT_EQ(expected, second.readLines(3));
}

TEST_F(LogTelnetWriterTest, ClosedClientIsDroppedAndTheOthersGoOn) {
  CLogTelnetWriter* writer = addWriter();
  CPeer staying(sPort);
  CPeer leaving(sPort);
  ASSERT_TRUE(waitForClients(writer, 2));
  leaving.close();
  // The connection breaks on a send after the peer is gone.
  for (int i = 0; i < 2000 && writer->getClientCount() > 1; ++i) {
    // A first send to a closed peer can still succeed, and only the reset it provokes makes a
    // later one fail, so a single record is not enough. The sleeps limit the wait to about two
    // seconds plus the time for flushing.
    ZQ_LOG_INFO(mLogger) << "line " << i;
    CPlatform::sInstance->getLogManager()->flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(1u, writer->getClientCount());
  EXPECT_EQ(0u, writer->getDroppedClientCount());  // closed, not behind
  ZQ_LOG_INFO(mLogger) << "last";
  CPlatform::sInstance->getLogManager()->flush();
  // A million lines are never reached, so this collects whatever arrives within 300 ms. The number
  // of lines logged above varies, so only the end of the text is checked.
  const std::string text = staying.readLines(1000000, std::chrono::milliseconds(300));
  EXPECT_THAT(text, testing::EndsWith("\x1b[0;32mlast\r\n"));
}

TEST_F(LogTelnetWriterTest, ClientThatNeverReadsIsDroppedWhileLoggingGoesOn) {
  CLogTelnetWriter* writer = addWriter();
  CPeer reader(sPort);
  // The small receive buffer fills quickly, so data for this peer soon backs up on the writer's
  // side.
  CPeer sleeper(sPort, 4096);
  ASSERT_TRUE(waitForClients(writer, 2));

  // A record takes 11 bytes for "r0" and 16 for "r999999", colour code and line end included. That
  // makes nearly 16 MB in all, far more than the sleeping peer takes in.
  constexpr size_t sRecords = 1000000;
  std::atomic<bool> readerOk{true};
  // Reading has to run beside the logging, or this peer would fall behind as well and could be
  // dropped. Its text is checked only after the join.
  std::thread readerThread([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (reader.countLines() < sRecords && std::chrono::steady_clock::now() < deadline) {
      if (!reader.readSome(100)) {
        readerOk = false;
        break;
      }
    }
  });
  for (size_t i = 0; i < sRecords; ++i) ZQ_LOG_INFO(mLogger) << "r" << static_cast<unsigned>(i);
  CPlatform::sInstance->getLogManager()->flush();
  readerThread.join();

  EXPECT_TRUE(readerOk);
  // Dropping the slow client must not cost the other one a single record.
  EXPECT_EQ(sRecords, reader.countLines());
  // This counter covers clients that fell behind; one that closes by itself leaves it at zero, as
  // the test before shows.
  EXPECT_EQ(1u, writer->getDroppedClientCount());
  EXPECT_EQ(1u, writer->getClientCount());
  EXPECT_THAT(reader.text(), StartsWith("\x1b[0;32mr0\r\n\x1b[0;32mr1\r\n"));
}

TEST_F(LogTelnetWriterTest, ClientsBeyondTheLimitAreClosed) {
  CLogTelnetWriter::SSettings settings;
  settings.mMaxClients = 2;
  CLogTelnetWriter* writer = addWriter(settings);
  CPeer first(sPort);
  CPeer second(sPort);
  ASSERT_TRUE(waitForClients(writer, 2));
  CPeer third(sPort);
  ASSERT_TRUE(third.isConnected());  // the backlog takes it; the writer closes it
  bool open = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open && std::chrono::steady_clock::now() < deadline) open = third.readSome(100);
  // The refused peer learns of it only through the close: readSome turns false, while the two
  // accepted clients stay.
  EXPECT_FALSE(open);
  EXPECT_EQ(2u, writer->getClientCount());

  // A freed place is taken by the next client.
  first.close();
  ZQ_LOG_INFO(mLogger) << "x";
  CPlatform::sInstance->getLogManager()->flush();
  // The count must fall to one before the next peer connects; otherwise that peer would find both
  // places taken and be closed like the third.
  for (int i = 0; i < 2000 && writer->getClientCount() > 1; ++i) {
    ZQ_LOG_INFO(mLogger) << "x";
    CPlatform::sInstance->getLogManager()->flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CPeer fourth(sPort);
  EXPECT_TRUE(waitForClients(writer, 2));
}

TEST_F(LogTelnetWriterTest, ClosedClientsFreeTheirPlacesWhileNothingIsLogged) {
  CLogTelnetWriter* writer = addWriter();
  {
    std::vector<std::unique_ptr<CPeer>> peers;
    for (int i = 0; i < 8; ++i) peers.push_back(std::make_unique<CPeer>(sPort));
    ASSERT_TRUE(waitForClients(writer, 8));
  }
  // The peers closed at the end of the block. With no record sent, no failing send can reveal
  // that, so the writer has to notice the closed connections by itself.
  EXPECT_TRUE(waitForClients(writer, 0));
  CPeer ninth(sPort);
  EXPECT_TRUE(waitForClients(writer, 1));
}

TEST_F(LogTelnetWriterTest, AWriterDestroyedOrReconfiguredWhileClientsConnectStopsCleanly) {
  std::atomic<bool> stop{false};
  // Connects and closes at once, over and over, so that clients arrive at any stage of a writer's
  // life. Failed attempts are expected while no writer is listening.
  std::thread connector([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop && std::chrono::steady_clock::now() < deadline) CPeer peer(sPort);
  });
  CLogTelnetWriter::SSettings settings;
  settings.mPort = sPort;
  for (int i = 0; i < 200; ++i) {
    auto writer = std::make_unique<CLogTelnetWriter>();
    // Each round uses the same port, so this succeeds only if the writer of the round before has
    // released it on destruction.
    EXPECT_EQ(StatusOk, writer->init(settings));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Even rounds start the running writer anew, which must stop its own listener before the port
    // can be taken again; odd rounds go straight to destruction.
    if (i % 2 == 0) {
      EXPECT_EQ(StatusOk, writer->init(settings));  // re-configured
    }
  }
  stop = true;
  connector.join();
}

TEST_F(LogTelnetWriterTest, BadPortsFailTheInitialisation) {
  CLogTelnetWriter::SSettings settings;
  // For a plain socket, port 0 means that the system picks a free port; the writer rejects it
  // instead, both in init and when the listener is started directly.
  settings.mPort = 0;
  CLogTelnetWriter zeroPort;
  EXPECT_EQ(StatusInvalidArgument, zeroPort.init(settings));
  EXPECT_EQ(StatusInvalidArgument, zeroPort.initializeTcpListener());

  settings.mPort = sPort;
  CLogTelnetWriter first;
  ASSERT_EQ(StatusOk, first.init(settings));
  // A writer that is already listening refuses a second start and keeps its listener, which the
  // port conflict below relies on.
  EXPECT_EQ(StatusWrongState, first.initializeTcpListener());
  CLogTelnetWriter second;
  EXPECT_TRUE(ZQ_FAILED(second.init(settings)));  // the port is taken
}

// Log configurations naming telnet writers, applied to the platform's log manager.
class LogTelnetConfigTest : public LogTelnetWriterTest {
 protected:
  // The settings follow the format string inside the writer object, so they must be empty or begin
  // with a comma.
  static std::string telnetEntry(const std::string& logger, const std::string& settings) {
    return "{\"name\": \"" + logger +
           "\", \"level\": \"Trace\", \"callParentLogger\": false, \"writers\": ["
           "{\"_meta\": {\"class\": \"CTelnetWriterConfig\"}, \"level\": \"Info\","
           " \"formatString\": \"${logdata}\"" +
           settings + "}]}";
  }
  TStatus configure(const std::string& loggers) {
    const std::string path = mDirectory.path("telnet.cfg");
    test::writeFile(path, "{\"loggers\": [" + loggers + "]}");
    return CPlatform::sInstance->getLogManager()->configure(path.c_str());
  }
  static CLogTelnetWriter* writerOf(const char* logger) {
    CLogger* configured = CPlatform::sInstance->getLogManager()->getLogger(logger);
    // Anything but exactly one writer gives null, so callers also learn of a missing or doubled
    // writer.
    if (configured == nullptr || configured->getWriters().size() != 1) return nullptr;
    return dynamic_cast<CLogTelnetWriter*>(configured->getWriters()[0].get());
  }

  test::CTemporaryDirectory mDirectory;
};

TEST_F(LogTelnetConfigTest, AConfiguredWriterServesItsClientsWithTheConfiguredSettings) {
  const std::string port = std::to_string(sPort + 1);
  ASSERT_EQ(
      StatusOk,
      configure(telnetEntry("Telnet.Config",
                            ", \"port\": " + port +
                                ", \"maxClients\": 1, \"output\": [{\"level\": "
                                "\"Info\", \"color\": \"Cyan\", \"options\": [\"Bold\"]}]") +
                "," +
                telnetEntry("Telnet.Config.Anywhere", ", \"port\": " + std::to_string(sPort + 2) +
                                                          ", \"bindAddress\": \"127.0.0.2\"")));
  CLogTelnetWriter* writer = writerOf("Telnet.Config");
  ASSERT_NE(nullptr, writer);
  EXPECT_EQ(test::address("127.0.0.1"), writer->getEndPoint().mIpAddress);
  EXPECT_EQ(1u, writer->getSettings().mMaxClients);
  ASSERT_NE(nullptr, writerOf("Telnet.Config.Anywhere"));
  EXPECT_EQ(test::address("127.0.0.2"),
            writerOf("Telnet.Config.Anywhere")->getEndPoint().mIpAddress);

  CPeer peer(sPort + 1);
  ASSERT_TRUE(waitForClients(writer, 1));
  CLogger* logger = CPlatform::sInstance->getLogManager()->getLogger("Telnet.Config");
  // The logger passes Debug but the writer starts at Info, so the peer gets two lines, not three.
  ZQ_LOG_DEBUG(logger) << "below the writer";
  ZQ_LOG_INFO(logger) << "configured";
  ZQ_LOG_ERROR(logger) << "default style";
  CPlatform::sInstance->getLogManager()->flush();
  // Info uses the configured style, bold (1) and bright cyan (96). Error has no output entry and
  // keeps its default red (31).
  EXPECT_EQ("\x1b[0;1;96mconfigured\r\n\x1b[0;31mdefault style\r\n", peer.readLines(2));
}

TEST_F(LogTelnetConfigTest, AWriterThatCannotListenFailsTheConfiguration) {
  // Holds the port that the first case then asks for.
  CLogTelnetWriter* taken = addWriter();
  ASSERT_EQ(StatusOk, mInitStatus);
  const struct {
    const char* name;
    std::string settings;
  } cases[] = {
      {"port in use", ", \"port\": " + std::to_string(sPort)},
      {"port 0", ", \"port\": 0"},
      {"no clients", ", \"port\": " + std::to_string(sPort + 3) + ", \"maxClients\": 0"},
      {"bad bind address",
       ", \"port\": " + std::to_string(sPort + 3) + ", \"bindAddress\": \"nowhere\""},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(ZQ_FAILED(configure(telnetEntry("Telnet.Failing", c.settings)))) << c.name;
    // The logger entry is applied before its writers are created, so the logger exists after the
    // failure, but the writer that failed is not attached.
    const CLogger* failing = CPlatform::sInstance->getLogManager()->getLogger("Telnet.Failing");
    ASSERT_NE(nullptr, failing) << c.name;
    EXPECT_TRUE(failing->getWriters().empty()) << c.name;
  }
  // The failed attempts leave the writer that already holds the port listening.
  EXPECT_EQ(sPort, taken->getEndPoint().mPort);
}

TEST_F(LogTelnetConfigTest, WaitingForTheFirstConnectionHoldsTheConfigurationUntilAClientConnects) {
  std::atomic<bool> configured{false};
  TStatus status = StatusUnknownError;
  // Configuring blocks until a client arrives, so it needs its own thread while this one plays the
  // client. The status is a plain variable and is read only after the join.
  std::thread configuring([&] {
    status = configure(telnetEntry("Telnet.Waiting", ", \"port\": " + std::to_string(sPort + 4) +
                                                         ", \"waitForFirstConnection\": true"));
    configured = true;
  });
  std::unique_ptr<CPeer> peer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // No attempt has connected so far, so configure must still be waiting.
    EXPECT_FALSE(configured);
    // The listener may not be open yet, so each attempt uses a new socket until one connects or
    // ten seconds have passed.
    peer = std::make_unique<CPeer>(sPort + 4);
    if (peer->isConnected()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(peer->isConnected());
  const bool returned = test::waitFor([&] { return configured.load(); });
  if (!returned) configuring.detach();  // still waiting: fail instead of hanging
  ASSERT_TRUE(returned);
  configuring.join();
  EXPECT_EQ(StatusOk, status);
  ASSERT_NE(nullptr, writerOf("Telnet.Waiting"));
  // The connection that ended the wait is not used up by it; it stays as an ordinary client.
  EXPECT_TRUE(waitForClients(writerOf("Telnet.Waiting"), 1));
}

}  // namespace
}  // namespace zq
