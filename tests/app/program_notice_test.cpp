// The real program's first connection notice on a desktop bus that is not
// what it should be: the pings must go on and a signal must still end the
// program at once.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstring>

#include "program_process.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WriteBytes;

// A bus that takes connections and never says a word: a listening Unix
// socket that nobody reads from.
class TSilentBus {
 public:
  explicit TSilentBus(const QString& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    listening_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 16) == 0;
  }
  ~TSilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  TSilentBus(const TSilentBus&) = delete;
  TSilentBus& operator=(const TSilentBus&) = delete;
  bool Listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

struct TNoticeCase {
  const char* Name;
  bool Headless;
  // A bus that never answers; else no bus at all (nothing at the address).
  bool SilentBus;
  // What standard error must say once the outage is announced (empty: not
  // looked at).
  const char* Stderr;
};

void PrintTo(const TNoticeCase& row, std::ostream* out) {
  *out << row.Name;
}

const TNoticeCase kCases[] = {
    {"the window on a silent bus", false, true, ""},
    // The headless mode prints its notices and never sends one to the bus.
    {"the headless mode on a silent bus", true, true, ""},
    {"the window with neither a notification service nor a tray", false, false,
     "Internet Vimble: Internet connection lost - Last error: "},
};

class ProgramNoticeTest : public ::testing::TestWithParam<TNoticeCase> {};

TEST_P(ProgramNoticeTest, PingsGoOnAfterTheNoticeAndASignalEndsTheProgramAtOnce) {
  const TNoticeCase& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.filePath("vimble");
  if (!testsupport::CopyBuiltProgram(program))
    GTEST_SKIP() << "the program has not been built beside the tests";
  const QString busPath = dir.filePath("bus");
  std::unique_ptr<TSilentBus> bus;
  if (row.SilentBus) {
    bus = std::make_unique<TSilentBus>(busPath);
    ASSERT_TRUE(bus->Listening());
  }

  // Every ping fails at once (the site resets the connection) and the next
  // one follows without a pause: the notice comes with the third.
  testsupport::TLoopbackServer site({testsupport::TStep::Reset()});
  ASSERT_TRUE(WriteBytes(dir.filePath("SITES.TXT"),
                         "127.0.0.1:" + QByteArray::number(site.Port()) + "\r\n"));
  ASSERT_TRUE(WriteBytes(dir.filePath("BRIX.INI"),
                         "[Pinger]\r\nRough ping=1\r\nNotify=1\r\nStart and Minimize=1\r\n"));

  QProcess process;
  testsupport::StartProgram(process, program, dir.path(),
                            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busPath}},
                            row.Headless ? QStringList{"--headless"} : QStringList{});
  ASSERT_TRUE(process.waitForStarted(5000));

  constexpr int kPingsAfterTheNotice = 3;
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return site.ConnectionCount() >= 3 + kPingsAfterTheNotice; }, 7s))
      << "pings: " << site.ConnectionCount();

  QElapsedTimer ending;
  ending.start();
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(5000));
  EXPECT_LT(ending.elapsed(), 1000);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  if (*row.Stderr != '\0') {
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(errors.count(QString::fromUtf8(row.Stderr)), 1) << errors.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, ProgramNoticeTest, ::testing::ValuesIn(kCases));

}  // namespace
