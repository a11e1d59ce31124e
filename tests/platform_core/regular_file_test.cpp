/*
 * Checks that ReadRegularFile reads a path only when it leads, directly or through a link, to a
 * regular file, returns at most the bound's bytes with Cut set when the file is longer, and
 * answers within a second whatever lies there. Each table case builds something at a fresh path
 * with its Make function, then the loop compares the returned TRegularFile's Result, Bytes and Cut
 * with the table. A folder, a FIFO with no writer and a link to /dev/zero are expected as
 * Unreadable; a path that does not exist, or one below a plain file, as Missing.
 */
#include "platform/core/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

using platform::TFileRead;

// One mebibyte; big is this plus four bytes, so its expected content is big.left(kBound) with Cut
// set.
constexpr qsizetype kBound = 1024 * 1024;

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whatever lies at a path, a read neither waits nor goes past its bound: a
// pipe nobody writes to and an endless device are refused at once.
TEST(RegularFileTest, ReadsOnlyRegularFilesAtOnceAndWithinTheBound) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray big = QByteArray(kBound, 'a') + "over";
  const struct {
    const char* Name;
    std::function<bool(const QString& path)> Make;
    TFileRead Result;
    QByteArray Bytes;
    bool Cut;
  } cases[] = {
      {"a regular file", [](const QString& p) { return WriteBytes(p, "[Pinger]\nA=1\n"); },
       TFileRead::Read, "[Pinger]\nA=1\n", false},
      {"an empty file", [](const QString& p) { return WriteBytes(p, ""); }, TFileRead::Read, "",
       false},
      {"a link to a regular file",
       [&](const QString& p) {
         // The target is written before the link is made, so the link resolves to a regular
         // one-byte file.
         return WriteBytes(dir.filePath("target"), "x") && QFile::link(dir.filePath("target"), p);
       },
       TFileRead::Read, "x", false},
      {"exactly the bound", [](const QString& p) { return WriteBytes(p, QByteArray(kBound, 'b')); },
       TFileRead::Read, QByteArray(kBound, 'b'), false},
      {"over the bound: its first part", [&](const QString& p) { return WriteBytes(p, big); },
       TFileRead::Read, big.left(kBound), true},
      {"a pipe nobody writes to",
       [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
       TFileRead::Unreadable, "", false},
      {"a link to an endless device", [](const QString& p) { return QFile::link("/dev/zero", p); },
       TFileRead::Unreadable, "", false},
      {"a folder", [](const QString& p) { return QDir().mkdir(p); }, TFileRead::Unreadable, "",
       false},
      {"nothing", [](const QString&) { return true; }, TFileRead::Missing, "", false},
      {"below a plain file", [&](const QString&) { return WriteBytes(dir.filePath("plain"), "x"); },
       TFileRead::Missing, "", false},
  };
  // n gives each case its own name f0, f1 and so on; the case below a plain file instead uses
  // plain/file, whose parent is the file its Make writes.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = QByteArray(c.Name) == "below a plain file"
                             ? dir.filePath("plain/file")
                             : dir.filePath(QStringLiteral("f%1").arg(n++));
    ASSERT_TRUE(c.Make(path));
    QElapsedTimer took;
    took.start();
    const platform::TRegularFile file = platform::ReadRegularFile(path, kBound);
    // A read that blocked opening the FIFO or kept reading the endless device would exceed this
    // one-second limit.
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_EQ(file.Result, c.Result);
    EXPECT_EQ(file.Bytes.size(), c.Bytes.size());
    // Comparing with EXPECT_TRUE keeps a failure from printing a whole mebibyte; the size check
    // above it reports the lengths instead.
    EXPECT_TRUE(file.Bytes == c.Bytes);
    EXPECT_EQ(file.Cut, c.Cut);
  }
}

}  // namespace
