#include "net/tag_http.h"

#include <algorithm>
#include <climits>

#include "net/error_texts.h"
#include "net/http_framing.h"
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
  // One countdown for the whole ping, from the host lookup to the end of the
  // answer: however a server spreads its answer over the steps, the ping ends
  // within TimeOut seconds (and the countdown's one-second tick). The step
  // that waits when it runs out reports the time-out.
  BeginPhaseCountdown();
  try {
    Open();  // fails before any socket exists: nothing to close
  } catch (...) {
    EndPhaseCountdown();
    throw;
  }
  try {
    Connect();
    SendRequest();
    ReadHeader();
    ReadBody();
  } catch (...) {
    EndPhaseCountdown();
    Close();
    throw;
  }
  EndPhaseCountdown();
  Close();
}

void TagHTTP::SendRequest() {
  if (OnSending) OnSending(this);
  WriteData(RequestText().toUtf8());
}

QString TagHTTP::RequestText() const {
  // An IPv6 address written without brackets gets them where a host is
  // named, as HTTP requires.
  const TServerParts parts = SplitServer(urlHost_);
  const bool bareIpv6 = !parts.Bracketed && parts.Host.contains(QLatin1Char(':'));
  const QString host = bareIpv6 ? QLatin1Char('[') + urlHost_ + QLatin1Char(']') : urlHost_;
  QString target = !UsesProxy() ? path_
                   : bareIpv6   ? QStringLiteral("http://") + host + path_
                                : url_;
  if (target.isEmpty()) target = QStringLiteral("/");
  const QString lineEnd = QStringLiteral("\r\n");
  QString text = QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1") + lineEnd +
                 QStringLiteral("Host: ") + host + lineEnd;
  if (UsesProxy() && !proxyAuthorization_.isEmpty()) {
    text += QStringLiteral("Proxy-Authorization: Basic ") +
            QString::fromLatin1(proxyAuthorization_) + lineEnd;
  }
  // HTTP/1.1 servers keep a connection open unless asked not to; ask this
  // one to close after the response.
  return text + QStringLiteral("Accept: */*") + lineEnd + QStringLiteral("Connection: close") +
         lineEnd + lineEnd;
}

void TagHTTP::ReadHeader() {
  headerLines_.clear();
  // One countdown from the first wait for the response to the empty line
  // that ends its header: a server dripping header lines cannot hold the
  // probe longer than TimeOut seconds.
  BeginPhaseCountdown();
  try {
    QString line;
    bool interim = false;
    do {
      // ReadLine makes the step's pump pass; once the server has closed, it
      // gives what is left at once.
      ReadLine(line);
      // An orderly close before the first byte: no answer will ever come.
      if (LineBytes() == 0 && PeerClosed() && !Canceled()) RaiseError(smClosedWithoutResponse);
      if (headerLines_.isEmpty() && !Canceled()) CheckStatusLine(line);
      // A header is whole only with its empty line; one the close cut short
      // is no answer.
      if (LineCutByClose() && !Canceled()) RaiseError(smClosedInHeader);
      headerLines_.append(line);
      if (LineBytes() > kMaxHeaderBytes) RaiseError(smHeaderTooLong);
      // An interim response (100 Continue and its kin) is followed by the
      // real one; HeaderLines keeps only the final header.
      interim = line.isEmpty() && !Canceled() && THttpFraming::IsInterim(headerLines_);
      if (interim) headerLines_.clear();
    } while (!line.isEmpty() || interim);
  } catch (...) {
    EndPhaseCountdown();
    throw;
  }
  EndPhaseCountdown();
  if (UsesProxy() && !Canceled()) CheckProxyStatus();
}

void TagHTTP::CheckStatusLine(const QString& line) {
  // Every HTTP response starts with its version. A line the close cut short
  // is judged by what arrived of it: a start of "HTTP/" may still have been
  // one (the close then ends the header too early).
  static const QString kVersionStart = QStringLiteral("HTTP/");
  const QString& text = LineCutByClose() ? UnfinishedLine() : line;
  const bool fits =
      text.startsWith(kVersionStart) || (LineCutByClose() && kVersionStart.startsWith(text));
  if (!fits) RaiseError(smNotHttpResponse);
}

void TagHTTP::CheckProxyStatus() {
  // These codes are the proxy's own answer, not the site's: the site was
  // never reached. Our own words, never the proxy's reason text.
  const int code = THttpFraming::StatusCode(headerLines_.value(0));
  if (code == 407) RaiseError(smProxyAuthentication);
  if (code >= 502 && code <= 504) RaiseError(smProxyUnreachable, QString::number(code));
}

void TagHTTP::ReadBody() {
  if (OnReceiving) OnReceiving(this, 0);
  int64_t total = 0;
  THttpFraming framing(headerLines_);
  // A response without a body (204, 304, Content-Length 0) is complete with
  // its header; no wait for data that will never come.
  const bool complete = framing.Complete() && !Canceled();
  if (!complete) WaitForData();
  ClearDataReady();
  body_.clear();
  bodyPosition_ = 0;

  // One countdown for the whole receive loop: a server that keeps sending
  // (or trickling) cannot hold the probe longer than TimeOut seconds.
  ArmCountdown();
  bool ended = complete;
  try {
    QByteArray block(kBlockSize, Qt::Uninitialized);
    while (!ended && !Canceled() && !TimedOut()) {
      // Bytes already received need no full pass each (see ReadLine).
      if (Buffered() > 0) {
        platform::ProcessMessagesWhenDue();
      } else {
        platform::ProcessMessages();
      }
      const uint32_t seen = SocketEvents();
      // Never past the announced end: what follows is not this body.
      const int n = Receive(block.data(), framing.Want(kBlockSize));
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
        framing.Feed(block.constData(), n);
        bodyPosition_ = body_.size();
        gotNothing = n == 0;
        if (OnReceiving)
          OnReceiving(this, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
        // More than the bound is no answer worth downloading on every ping:
        // end the exchange rather than drain the rest.
        if (total > kMaxBodyBytes && !Canceled()) RaiseError(smBodyTooLong);
      }
      // Every announced byte arrived: done, as if the server had closed now.
      ended = (PeerClosed() && n == 0) || (n > 0 && framing.Complete());
      if (gotNothing && !ended && !Canceled() && !TimedOut()) WaitForSocketEvent(seen);
    }
  } catch (...) {
    StopCountdown();
    throw;
  }
  StopCountdown();
  bodyPosition_ = 0;
  if (ended) {
    // A close before the body's announced end cuts the answer short: that is
    // reported in place of the end of the data.
    if (!framing.Complete() && framing.Kind() == THttpFraming::TKind::Length) {
      RaiseError(smClosedInBody, QString::number(framing.Received()),
                 QString::number(framing.ContentLength()));
    }
    if (!framing.Complete() && framing.Kind() == THttpFraming::TKind::Chunked) {
      RaiseError(smClosedInChunkedBody);
    }
    if (OnClosed) OnClosed(this);
  } else if (Canceled()) {
    ReportCancel();
  } else if (TimedOut()) {
    RaiseTimeOut();
  }
}
