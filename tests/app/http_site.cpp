#include "http_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QByteArray kPage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\n\r\n<html>vimble</html>\n";

// Waits up to ms for fd to be readable or the wake pipe to fire.
bool WaitReadable(int fd, int wakeFd, int ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(fds, 2, ms) <= 0) return false;
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && fds[1].revents == 0;
}
}  // namespace

THttpSite::THttpSite(TMode mode, int delayMs) : mode_(mode), delayMs_(delayMs) {
  (void)::pipe(wakeFd_);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

THttpSite::~THttpSite() {
  stop_ = true;
  const char byte = 1;
  (void)::write(wakeFd_[1], &byte, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

QByteArray THttpSite::Site() const {
  return "127.0.0.1:" + QByteArray::number(port_);
}

QList<QByteArray> THttpSite::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

QList<std::chrono::steady_clock::time_point> THttpSite::Arrivals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

int THttpSite::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(requests_.size());
}

void THttpSite::Serve() {
  while (!stop_) {
    if (!WaitReadable(listenFd_, wakeFd_[0], 1000)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    ::close(fd);
  }
}

void THttpSite::Handle(int fd) {
  QByteArray request;
  while (!stop_ && !request.contains("\r\n\r\n")) {
    if (!WaitReadable(fd, wakeFd_[0], 5000)) return;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, n);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.append(request);
    arrivals_.append(std::chrono::steady_clock::now());
  }
  if (mode_ == TMode::Silent) {
    // Hold the connection until the client gives up (or the site goes away).
    char buffer[256];
    while (!stop_ && WaitReadable(fd, wakeFd_[0], 60000) &&
           ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    return;
  }
  if (delayMs_ > 0) {
    pollfd wake = {wakeFd_[0], POLLIN, 0};
    ::poll(&wake, 1, delayMs_);
  }
  if (mode_ == TMode::Reset) {
    linger hard = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    return;
  }
  ::send(fd, kPage.constData(), kPage.size(), MSG_NOSIGNAL);
}
