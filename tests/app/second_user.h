#pragma once

// A second local user, made by a test and removed after it, for tests of what
// another user on the same machine can do to the program. Making a user needs
// root and useradd; where either is missing the test skips with Why().
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace testsupport {

class TSecondUser {
 public:
  TSecondUser() {
    if (::geteuid() != 0) {
      why_ = QStringLiteral("making a second user needs root");
      return;
    }
    if (!QFile::exists(kUserAdd) || !QFile::exists(kUserDel) ||
        QStandardPaths::findExecutable(Setpriv()).isEmpty()) {
      why_ = QStringLiteral("useradd, userdel or setpriv is not installed");
      return;
    }
    name_ = QStringLiteral("vimt%1").arg(::getpid());
    // Another test may hold the password file's lock for a moment.
    for (int attempt = 0; attempt < 50 && !made_; ++attempt) {
      made_ = Run(kUserAdd, {"-M", "-N", "-s", "/usr/sbin/nologin", name_});
      if (!made_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const passwd* entry = made_ ? ::getpwnam(name_.toLocal8Bit().constData()) : nullptr;
    if (entry == nullptr) {
      why_ = QStringLiteral("useradd %1 failed").arg(name_);
      return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }

  ~TSecondUser() {
    if (!made_) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (Run(kUserDel, {name_})) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  TSecondUser(const TSecondUser&) = delete;
  TSecondUser& operator=(const TSecondUser&) = delete;

  bool Usable() const { return why_.isEmpty(); }
  const QString& Why() const { return why_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // Runs body in a child process as this user and returns the child's pid;
  // body's result is the child's exit status. The child may only use plain
  // system calls (it is a copy of a process with threads).
  pid_t Fork(const std::function<int()>& body) const {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 ||
        ::setresuid(uid_, uid_, uid_) != 0) {
      ::_exit(125);
    }
    ::_exit(body());
  }

  // The command line that runs program as this user.
  QStringList AsUser(const QString& program) const {
    return {QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(gid_),
            QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
  }
  static QString Setpriv() { return QStringLiteral("setpriv"); }

 private:
  static constexpr const char* kUserAdd = "/usr/sbin/useradd";
  static constexpr const char* kUserDel = "/usr/sbin/userdel";

  static bool Run(const char* tool, const QStringList& arguments) {
    QProcess process;
    process.start(QString::fromLatin1(tool), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  }

  QString why_;
  QString name_;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Ends a child started by TSecondUser::Fork().
inline void EndChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// What the second user puts where the program keeps its files, held by a
// process of theirs for the object's lifetime: a lock file with the given
// mode, locked, and a socket that listens and notes every connection.
// Either path may be empty.
class THostileFiles {
 public:
  THostileFiles(const TSecondUser& user, const QByteArray& lockPath, mode_t lockMode,
                const QByteArray& socketPath) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    pid_ = user.Fork([&]() -> int {
      ::close(report[0]);
      if (!lockPath.isEmpty()) {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW, lockMode);
        if (fd < 0 || ::fchmod(fd, lockMode) != 0 || ::flock(fd, LOCK_EX) != 0) return 1;
      }
      int listener = -1;
      if (!socketPath.isEmpty()) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.constData(),
                    std::min(sizeof address.sun_path - 1, size_t(socketPath.size())));
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(address.sun_path, 0777) != 0 || ::listen(listener, 8) != 0) {
          return 2;
        }
      }
      const char ready = 'r';
      if (::write(report[1], &ready, 1) != 1) return 3;
      for (;;) {
        if (listener < 0) {
          ::pause();
          continue;
        }
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        const char connected = 'c';
        if (::write(report[1], &connected, 1) != 1) return 4;
        ::close(fd);
      }
    });
    ::close(report[1]);
    reportFd_ = report[0];
    char byte = 0;
    ready_ = pid_ > 0 && ::read(reportFd_, &byte, 1) == 1 && byte == 'r';
    ::fcntl(reportFd_, F_SETFL, O_NONBLOCK);
  }
  ~THostileFiles() {
    EndChild(pid_);
    if (reportFd_ >= 0) ::close(reportFd_);
  }
  THostileFiles(const THostileFiles&) = delete;
  THostileFiles& operator=(const THostileFiles&) = delete;

  bool Ready() const { return ready_; }
  // Connections made to the socket so far.
  int Connections() {
    char bytes[64];
    ssize_t n;
    while ((n = ::read(reportFd_, bytes, sizeof bytes)) > 0) connections_ += int(n);
    return connections_;
  }

 private:
  pid_t pid_ = -1;
  int reportFd_ = -1;
  bool ready_ = false;
  int connections_ = 0;
};

}  // namespace testsupport
