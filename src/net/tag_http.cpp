#include "net/tag_http.h"

#include <algorithm>
#include <climits>

#include "net/error_texts.h"
#include "net/system_proxy.h"

TagHTTP::TagHTTP(QObject* owner) : TagSocket(owner) {
  SetServiceName(QStringLiteral("http"));
  SetDefaultPort(80);
}

void TagHTTP::SetURL(const QString& url) {
  if (url.left(7).toUpper() != QLatin1String("HTTP://")) RaiseError(smInvalidURL);
  url_ = url;
  const QString rest = url.mid(7);
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash < 0) {
    urlHost_ = rest;
    path_ = QStringLiteral("/");
  } else {
    urlHost_ = rest.left(slash);
    path_ = rest.mid(slash);
  }
  SetServer(urlHost_);
  if (!proxy_.isEmpty()) SetProxy(proxy_);
}

void TagHTTP::SetProxy(const QString& proxy) {
  // The colons of an IPv6 address are no port separator.
  if (!SplitServer(proxy).HasPort) RaiseError(smProxyPortRequired);
  proxy_ = proxy;
  SetServer(UsesProxy() ? proxy : urlHost_);
}

void TagHTTP::SetProxyCredentials(const QString& userName, const QString& password) {
  proxyAuthorization_ = (userName + QLatin1Char(':') + password).toUtf8().toBase64();
}

void TagHTTP::SetNoProxy(const QStringList& noProxy) {
  noProxy_ = noProxy;
}

bool TagHTTP::UsesProxy() const {
  return !proxy_.isEmpty() && !NoProxyMatches(noProxy_, urlHost_);
}

void TagHTTP::Get() {
  ResetState();
  Open();  // fails before any socket exists: nothing to close
  try {
    Connect();
    SendRequest();
    ReadHeader();
    ReadBody();
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TagHTTP::SendRequest() {
  if (OnSending) OnSending(this);
  // An IPv6 address written without brackets gets them where a host is
  // named, as HTTP requires.
  const TServerParts parts = SplitServer(urlHost_);
  const bool bareIpv6 = !parts.Bracketed && parts.Host.contains(QLatin1Char(':'));
  const QString host = bareIpv6 ? QLatin1Char('[') + urlHost_ + QLatin1Char(']') : urlHost_;
  QString target = !UsesProxy() ? path_
                   : bareIpv6   ? QStringLiteral("http://") + host + path_
                                : url_;
  if (target.isEmpty()) target = QStringLiteral("/");
  WriteLine(QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1"));
  WriteLine(QStringLiteral("Host: ") + host);
  if (UsesProxy() && !proxyAuthorization_.isEmpty()) {
    WriteLine(QStringLiteral("Proxy-Authorization: Basic ") +
              QString::fromLatin1(proxyAuthorization_));
  }
  WriteLine(QStringLiteral("Accept: */*"));
  // HTTP/1.1 servers keep a connection open unless asked not to; the body is
  // read until the server closes, so ask it to close after the response.
  WriteLine(QStringLiteral("Connection: close"));
  WriteLine(QString());
}

void TagHTTP::ReadHeader() {
  headerLines_.clear();
  QString line;
  do {
    platform::ProcessMessages();
    if (!PeerClosed() || !line.isEmpty()) {
      ReadLine(line);
      headerLines_.append(line);
      if (LineBytes() > kMaxHeaderBytes) RaiseError(smHeaderTooLong);
    }
  } while (!line.isEmpty());
}

void TagHTTP::ReadBody() {
  if (OnReceiving) OnReceiving(this, 0);
  int64_t total = 0;
  WaitForData();
  ClearDataReady();
  body_.clear();
  bodyPosition_ = 0;

  // One countdown for the whole receive loop: a server that keeps sending
  // (or trickling) cannot hold the probe longer than TimeOut seconds.
  ArmCountdown();
  bool ended = false;
  try {
    QByteArray block(kBlockSize, Qt::Uninitialized);
    do {
      platform::ProcessMessages();
      const uint32_t seen = SocketEvents();
      const int n = Receive(block.data(), kBlockSize);
      bool gotNothing = true;
      if (n == platform::SOCKET_ERROR) {
        const int code = platform::WSAGetLastError();
        if (code != platform::WSAEWOULDBLOCK && !Canceled()) RaiseError(code);
        gotNothing = code == platform::WSAEWOULDBLOCK;
      } else {
        total += n;
        const qsizetype room = kMaxBodyBytes - body_.size();
        if (room > 0) {
          const qsizetype take = std::min<qsizetype>(n, room);
          // Grow geometrically, but never past the bound.
          if (body_.size() + take > body_.capacity()) {
            body_.reserve(std::min<qsizetype>(
                std::max<qsizetype>(2 * body_.capacity(), body_.size() + take), kMaxBodyBytes));
          }
          body_.append(block.constData(), take);
        }
        bodyPosition_ = body_.size();
        gotNothing = n == 0;
        if (OnReceiving)
          OnReceiving(this, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
      }
      platform::ProcessMessages();
      ended = PeerClosed() && n == 0;
      if (gotNothing && !ended && !Canceled() && !TimedOut()) WaitForSocketEvent(seen);
    } while (!ended && !Canceled() && !TimedOut());
  } catch (...) {
    StopCountdown();
    throw;
  }
  StopCountdown();
  bodyPosition_ = 0;
  if (ended) {
    if (OnClosed) OnClosed(this);
  } else if (Canceled()) {
    ReportCancel();
  } else if (TimedOut()) {
    RaiseTimeOut();
  }
}
