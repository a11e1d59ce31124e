// A second start of the real program while the first one runs.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "program_process.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The program copied into a folder of the test's own.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::BuiltProgram().isEmpty()) {
      GTEST_SKIP() << "the program has not been built beside the tests";
    }
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(testsupport::CopyBuiltProgram(program_));
  }
  QTemporaryDir dir_;
  const QString program_ = dir_.filePath("vimble");
};

using ProgramInstanceTest = ProgramFolderTest;

TEST_F(ProgramInstanceTest, SecondStartEndsAtOnceAndTheFirstKeepsPinging) {
  const QTemporaryDir& dir = dir_;
  const QString& program = program_;
  THttpSite a, b;
  ASSERT_TRUE(WriteBytes(dir.filePath("SITES.TXT"), a.Site() + "\r\n" + b.Site() + "\r\n"));
  const QByteArray settings = "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\n";
  ASSERT_TRUE(WriteBytes(dir.filePath("BRIX.INI"), settings));

  QProcess first;
  testsupport::StartProgram(first, program, dir.path());
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return a.RequestCount() == 1; }, 15s));

  QProcess second;
  QElapsedTimer took;
  took.start();
  testsupport::StartProgram(second, program, dir.path());
  ASSERT_TRUE(second.waitForFinished(5000));
  std::printf("the second start ended after %lld ms\n", static_cast<long long>(took.elapsed()));
  EXPECT_LT(took.elapsed(), 2000);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(ReadBytes(dir.filePath("BRIX.INI")), settings);  // it wrote nothing

  // The first copy runs on and pings the next site on time; one copy remains.
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(testsupport::WaitFor([&] { return b.RequestCount() == 1; }, 10s));
  EXPECT_EQ(first.state(), QProcess::Running);
  testsupport::EndProgram(first);

  // With the first gone, a start is the one copy again (it starts pinging).
  QProcess third;
  testsupport::StartProgram(third, program, dir.path());
  ASSERT_TRUE(third.waitForStarted(5000));
  EXPECT_TRUE(testsupport::WaitFor([&] { return a.RequestCount() == 2; }, 15s));
  testsupport::EndProgram(third);
}

// How the two starts see their runtime folder.
enum class TRuntime {
  SetThenUnset,  // the first start has XDG_RUNTIME_DIR, the second not
  UnsetThenSet,
  ReadOnly,  // private, but on a read-only mount
  LongName,  // 95 characters: no socket path inside it fits an address
};

struct TRuntimeRow {
  const char* Name;
  TRuntime Runtime;
};

void PrintTo(const TRuntimeRow& row, std::ostream* out) {
  *out << row.Name;
}

class ProgramRuntimeFolderTest : public ProgramFolderTest,
                                 public ::testing::WithParamInterface<TRuntimeRow> {};

// A folder made read-only by a bind mount onto itself, for the object's life.
class TReadOnlyMount {
 public:
  explicit TReadOnlyMount(const QString& folder) : path_(QFile::encodeName(folder)) {
    if (::geteuid() != 0) {
      why_ = "a read-only mount needs root";
    } else if (::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = "cannot bind-mount a folder here";
    } else {
      mounted_ = true;
      if (::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
        why_ = "cannot make a bind mount read-only here";
      }
    }
  }
  ~TReadOnlyMount() {
    if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
  }
  TReadOnlyMount(const TReadOnlyMount&) = delete;
  TReadOnlyMount& operator=(const TReadOnlyMount&) = delete;
  const std::string& Why() const { return why_; }

 private:
  QByteArray path_;
  bool mounted_ = false;
  std::string why_;
};

TEST_P(ProgramRuntimeFolderTest, TwoStartsFindEachOther) {
  const TRuntimeRow& row = GetParam();
  const QTemporaryDir& dir = dir_;
  const QString& program = program_;
  THttpSite site;
  ASSERT_TRUE(WriteBytes(dir.filePath("SITES.TXT"), site.Site() + "\r\n"));
  ASSERT_TRUE(WriteBytes(dir.filePath("BRIX.INI"),
                         "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\n"));
  // A temporary folder of the test's own.
  ASSERT_TRUE(QDir().mkdir(dir.filePath("tmp")));

  QString runtime = dir.filePath("runtime");
  if (row.Runtime == TRuntime::LongName) {
    runtime += "-" + QString(95 - runtime.size() - 1, QLatin1Char('x'));
    ASSERT_EQ(runtime.size(), 95);
  }
  ASSERT_TRUE(QDir().mkdir(runtime));
  ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  std::unique_ptr<TReadOnlyMount> readOnly;
  if (row.Runtime == TRuntime::ReadOnly) {
    readOnly = std::make_unique<TReadOnlyMount>(runtime);
    if (!readOnly->Why().empty()) GTEST_SKIP() << readOnly->Why();
  }
  const QList<std::pair<QString, QString>> set = {{"XDG_RUNTIME_DIR", runtime},
                                                  {"TMPDIR", dir.filePath("tmp")}};
  const QList<std::pair<QString, QString>> unset = {{"XDG_RUNTIME_DIR", QString()},
                                                    {"TMPDIR", dir.filePath("tmp")}};

  QProcess first;
  testsupport::StartProgram(first, program, dir.path(),
                            row.Runtime == TRuntime::UnsetThenSet ? unset : set);
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return site.RequestCount() == 1; }, 15s));

  // The second start hands over and ends at once (a start that finds no way
  // to the running copy would try for 1.5 s first).
  QProcess second;
  QElapsedTimer took;
  took.start();
  testsupport::StartProgram(second, program, dir.path(),
                            row.Runtime == TRuntime::SetThenUnset ? unset : set);
  ASSERT_TRUE(second.waitForFinished(5000)) << "two copies run";
  std::printf("the second start ended after %lld ms\n", static_cast<long long>(took.elapsed()));
  EXPECT_LT(took.elapsed(), 1200);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  testsupport::EndProgram(first);
}

const TRuntimeRow kRuntimeRows[] = {
    {"SetThenUnset", TRuntime::SetThenUnset},
    {"UnsetThenSet", TRuntime::UnsetThenSet},
    {"ReadOnly", TRuntime::ReadOnly},
    {"LongName", TRuntime::LongName},
};

INSTANTIATE_TEST_SUITE_P(Runtime, ProgramRuntimeFolderTest, ::testing::ValuesIn(kRuntimeRows),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
