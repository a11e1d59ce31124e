// The folder checks behind the lock and socket of the running copy: only a
// folder of this user's own, closed to everybody else, is used, and nothing
// another user put in the way is followed or changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "app/private_folder.h"

namespace {

// Someone else's id, for the cases only root can set up (chown).
constexpr uid_t kOtherUser = 65534;

bool Chmod(const QString& path, mode_t mode) {
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool GiveAway(const QString& path) {
  return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

struct stat Look(const QString& path) {
  struct stat info = {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info;
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// What may be found under a name: made by the row, then judged.
struct TFound {
  const char* Name;
  std::function<bool(const QString& path, const QString& beside)> Make;
  bool Private;
  bool NeedsRoot;
};

const TFound kFound[] = {
    {"this user's folder, mode 0700",
     [](const QString& p, const QString&) { return QDir().mkdir(p) && Chmod(p, 0700); }, true,
     false},
    {"a folder others may enter (0711)",
     [](const QString& p, const QString&) { return QDir().mkdir(p) && Chmod(p, 0711); }, false,
     false},
    {"a folder the group may read (0750)",
     [](const QString& p, const QString&) { return QDir().mkdir(p) && Chmod(p, 0750); }, false,
     false},
    {"a folder its owner cannot write to (0500)",
     [](const QString& p, const QString&) { return QDir().mkdir(p) && Chmod(p, 0500); }, false,
     false},
    {"a folder open to all (1777)",
     [](const QString& p, const QString&) { return QDir().mkdir(p) && Chmod(p, 01777); }, false,
     false},
    {"a link to a private folder",
     [](const QString& p, const QString& beside) {
       return QDir().mkdir(beside) && Chmod(beside, 0700) && QFile::link(beside, p);
     },
     false, false},
    {"a plain file",
     [](const QString& p, const QString&) {
       QFile file(p);
       return file.open(QIODevice::WriteOnly) && Chmod(p, 0700);
     },
     false, false},
    {"nothing", [](const QString&, const QString&) { return true; }, false, false},
    {"another user's folder, mode 0700",
     [](const QString& p, const QString&) {
       return QDir().mkdir(p) && Chmod(p, 0700) && GiveAway(p);
     },
     false, true},
};

TEST_F(PrivateFolderTest, OnlyAFolderOfThisUserClosedToOthersIsPrivate) {
  int i = 0;
  for (const TFound& row : kFound) {
    SCOPED_TRACE(row.Name);
    if (row.NeedsRoot && ::geteuid() != 0) continue;
    const QString path = Path(QStringLiteral("found%1").arg(i));
    const QString beside = Path(QStringLiteral("beside%1").arg(i++));
    ASSERT_TRUE(row.Make(path, beside));
    EXPECT_EQ(IsPrivateFolder(path), row.Private);
  }
  EXPECT_FALSE(IsPrivateFolder(QString()));
}

TEST_F(PrivateFolderTest, TheOwnFolderIsMadePrivateOrNotUsedAtAll) {
  // Missing: made, with no access for anybody else.
  const QString made = OwnPrivateFolder(dir_.path(), "own");
  EXPECT_EQ(made, Path("own"));
  EXPECT_EQ(Look(made).st_mode & 07777, 0700u);
  EXPECT_EQ(OwnPrivateFolder(dir_.path() + "/", "own"), made);  // found again as it is

  // Taken by anything else: not used, and left exactly as it was.
  int i = 0;
  for (const TFound& row : kFound) {
    SCOPED_TRACE(row.Name);
    if (row.NeedsRoot && ::geteuid() != 0) continue;
    const QString name = QStringLiteral("taken%1").arg(i);
    const QString beside = Path(QStringLiteral("beside%1").arg(i++));
    ASSERT_TRUE(row.Make(Path(name), beside));
    if (row.Private || QString(row.Name) == "nothing") continue;
    const struct stat before = Look(Path(name));
    EXPECT_EQ(OwnPrivateFolder(dir_.path(), name), QString());
    const struct stat after = Look(Path(name));
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Look(beside).st_mode & 07777, QFile::exists(beside) ? 0700u : 0u);
  }
  EXPECT_EQ(OwnPrivateFolder(Path("missing"), "own"), QString());
  EXPECT_EQ(OwnPrivateFolder(dir_.path(), "a/b"), QString());
}

TEST_F(PrivateFolderTest, TheLockFoldersAreTheRuntimeFolderAndAPlaceEveryStartFinds) {
  ASSERT_TRUE(QDir().mkdir(Path("runtime")) && Chmod(Path("runtime"), 0700));
  ASSERT_TRUE(QDir().mkdir(Path("shared")) && Chmod(Path("shared"), 01777));
  ASSERT_TRUE(QDir().mkdir(Path("temp")) && Chmod(Path("temp"), 01777));
  ASSERT_TRUE(QDir().mkdir(Path("settings")));
  const QString own = Path("temp/vimble-%1").arg(::getuid());

  // The program's own folder in the temporary folder, whatever the runtime
  // folder is: a start without one finds the lock there too.
  EXPECT_EQ(LockFolders(Path("runtime"), Path("temp"), Path("settings")),
            QStringList({Path("runtime"), own}));
  // A runtime folder that is not set, missing or open to others is passed by.
  for (const QString& preferred : {QString(), Path("none"), Path("shared")}) {
    SCOPED_TRACE(preferred.toStdString());
    EXPECT_EQ(LockFolders(preferred, Path("temp"), Path("settings")), QStringList{own});
  }
  // The same folder named twice is one place.
  EXPECT_EQ(LockFolders(own, Path("temp"), Path("settings")), QStringList{own});
  EXPECT_EQ(LockFolders(own + "/", Path("temp"), Path("settings")), QStringList{own + "/"});
  // The program's own name in the temporary folder taken by a file: the
  // settings folder is the last resort, and the place every start finds.
  ASSERT_TRUE(QDir().rmdir(own));
  QFile taken(own);
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  EXPECT_EQ(LockFolders(Path("shared"), Path("temp"), Path("settings")),
            QStringList{Path("settings")});
  EXPECT_EQ(LockFolders(Path("runtime"), Path("temp"), Path("settings")),
            QStringList({Path("runtime"), Path("settings")}));
}

}  // namespace
