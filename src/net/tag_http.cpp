#include "net/tag_http.h"

#include <algorithm>
#include <climits>

#include "net/error_texts.h"
#include "net/http_framing.h"
#include "net/site_url.h"
#include "net/system_proxy.h"

TagHTTP::TagHTTP(QObject* owner) : TagSocket(owner) {
  SetServiceName(QStringLiteral("http"));
  SetDefaultPort(80);
}

bool TagHTTP::SetURL(const QString& url) {
  const TSiteUrl site = ParseSiteUrl(url);
  if (!site.Valid) return RefuseSetting(smInvalidURL);
  url_ = url;
  if (site.Https != https_) {
    https_ = site.Https;
    SetServiceName(https_ ? QStringLiteral("https") : QStringLiteral("http"));
    SetDefaultPort(https_ ? 443 : 80);
  }
  urlHost_ = site.Authority;
  tlsHost_ = site.Host;
  urlPort_ = site.Port;
  path_ = site.Target;
  PointServer();
  return true;
}

void TagHTTP::PointServer() {
  SetServer(UsesProxy() ? Route().Server : urlHost_);
}

bool TagHTTP::SetProxy(const QString& proxy) {
  // The colons of an IPv6 address are no port separator.
  if (!SplitServer(proxy).HasPort) return RefuseSetting(smProxyPortRequired);
  proxy_.Server = proxy;
  PointServer();
  return true;
}

void TagHTTP::UseSystemProxy(const TSystemProxy& proxy) {
  // Only a proxy the probe takes without a word: nothing from the environment
  // may report an error.
  const TServerParts parts = SplitServer(proxy.Proxy);
  uint16_t port = 0;
  if (parts.Host.isEmpty() || !parts.HasPort || !ParsePort(parts.PortText, port)) return;
  SetNoProxy(proxy.NoProxy);
  TProxyRoute& route = proxy.ForHttps ? httpsProxy_ : proxy_;
  if (proxy.HasCredentials) route.Authorization = Authorization(proxy.UserName, proxy.Password);
  route.Server = proxy.Proxy;
  PointServer();
}

QByteArray TagHTTP::Authorization(const QString& userName, const QString& password) {
  return (userName + QLatin1Char(':') + password).toUtf8().toBase64();
}

void TagHTTP::SetProxyCredentials(const QString& userName, const QString& password) {
  proxy_.Authorization = Authorization(userName, password);
}

void TagHTTP::SetNoProxy(const QStringList& noProxy) {
  noProxy_ = noProxy;
}

bool TagHTTP::UsesProxy() const {
  return !Route().Server.isEmpty() && !NoProxyMatches(noProxy_, urlHost_);
}

TProbeOutcome TagHTTP::Get() {
  ResetState();
  bool opened = false;
  {
    // One countdown for the whole ping, from the host lookup to the end of
    // the answer: however a server spreads its answer over the steps, the
    // ping ends within TimeOut seconds (and the countdown's one-second
    // tick). The step that waits when it runs out reports the time-out.
    TPhaseCountdown wholePing(*this);
    // Open fails before any socket exists: then there is nothing to close.
    opened = Open();
    if (opened && Connect() && OpenTunnel() && (!https_ || StartTls(tlsHost_)) && SendRequest() &&
        ReadHeader()) {
      ReadBody();
    }
  }
  if (opened) Close();
  Times().EndMs = ElapsedMs();
  return Outcome();
}

bool TagHTTP::OpenTunnel() {
  if (Failed()) return false;
  if (!https_ || !UsesProxy()) return true;
  // The site's host and port, an IPv6 address in brackets.
  const QString host = tlsHost_.contains(QLatin1Char(':'))
                           ? QLatin1Char('[') + tlsHost_ + QLatin1Char(']')
                           : tlsHost_;
  const QString target =
      host + QLatin1Char(':') + QString::number(urlPort_ != 0 ? urlPort_ : DefaultPort());
  const QString lineEnd = QStringLiteral("\r\n");
  QString text = QStringLiteral("CONNECT ") + target + QStringLiteral(" HTTP/1.1") + lineEnd +
                 QStringLiteral("Host: ") + target + lineEnd;
  if (!httpsProxy_.Authorization.isEmpty()) {
    text += QStringLiteral("Proxy-Authorization: Basic ") +
            QString::fromLatin1(httpsProxy_.Authorization) + lineEnd;
  }
  if (!WriteData((text + lineEnd).toUtf8()) || !ReadHeader()) return false;
  if (Canceled()) return true;
  // Anything but a 2xx answer leaves the tunnel closed: the site was never
  // reached.
  const int code = THttpFraming::StatusCode(headerLines_.value(0));
  if (code == 407) return ReportError(smProxyAuthentication);
  if (code < 200 || code > 299) return ReportError(smProxyUnreachable, QString::number(code));
  // The site's exchange starts here: the connect is the open tunnel, the
  // proxy's answer is neither the first byte nor part of the site's header.
  headerLines_.clear();
  ResetLineBytes();
  Times().ConnectMs = ElapsedMs();
  Times().FirstByteMs = -1;
  return true;
}

bool TagHTTP::SendRequest() {
  if (Failed()) return false;
  if (OnSending) OnSending(this);
  return WriteData(RequestText().toUtf8());
}

QString TagHTTP::RequestText() const {
  // An IPv6 address written without brackets gets them where a host is
  // named, as HTTP requires.
  const TServerParts parts = SplitServer(urlHost_);
  const bool bareIpv6 = !parts.Bracketed && parts.Host.contains(QLatin1Char(':'));
  const QString host = bareIpv6 ? QLatin1Char('[') + urlHost_ + QLatin1Char(']') : urlHost_;
  QString target = !Forwarded()        ? path_
                   : bareIpv6          ? QStringLiteral("http://") + host + path_
                   : IsAsciiText(url_) ? url_
                                       : QStringLiteral("http://") + urlHost_ + path_;
  if (target.isEmpty()) target = QStringLiteral("/");
  const QString lineEnd = QStringLiteral("\r\n");
  QString text = QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1") + lineEnd +
                 QStringLiteral("Host: ") + host + lineEnd;
  if (Forwarded() && !proxy_.Authorization.isEmpty()) {
    text += QStringLiteral("Proxy-Authorization: Basic ") +
            QString::fromLatin1(proxy_.Authorization) + lineEnd;
  }
  // HTTP/1.1 servers keep a connection open unless asked not to; ask this
  // one to close after the response.
  return text + QStringLiteral("Accept: */*") + lineEnd + QStringLiteral("Connection: close") +
         lineEnd + lineEnd;
}

bool TagHTTP::ReadHeader() {
  headerLines_.clear();
  {
    // One countdown from the first wait for the response to the empty line
    // that ends its header: a server dripping header lines cannot hold the
    // probe longer than TimeOut seconds.
    TPhaseCountdown wholeHeader(*this);
    QString line;
    bool interim = false;
    do {
      // ReadLine makes the step's pump pass; once the server has closed, it
      // gives what is left at once.
      if (!ReadLine(line)) return false;
      // An orderly close before the first byte: no answer will ever come.
      if (LineBytes() == 0 && PeerClosed() && !Canceled()) {
        return ReportError(smClosedWithoutResponse);
      }
      if (headerLines_.isEmpty() && !Canceled() && !CheckStatusLine(line)) return false;
      // A header is whole only with its empty line; one the close cut short
      // is no answer.
      if (LineCutByClose() && !Canceled()) return ReportError(smClosedInHeader);
      headerLines_.append(line);
      if (LineBytes() > kMaxHeaderBytes) return ReportError(smHeaderTooLong);
      // An interim response (100 Continue and its kin) is followed by the
      // real one; HeaderLines keeps only the final header.
      interim = line.isEmpty() && !Canceled() && THttpFraming::IsInterim(headerLines_);
      if (interim) headerLines_.clear();
    } while (!line.isEmpty() || interim);
  }
  return !Forwarded() || Canceled() || CheckProxyStatus();
}

bool TagHTTP::CheckStatusLine(const QString& line) {
  // Every HTTP response starts with its version. A line the close cut short
  // is judged by what arrived of it: a start of "HTTP/" may still have been
  // one (the close then ends the header too early).
  static const QString kVersionStart = QStringLiteral("HTTP/");
  const QString& text = LineCutByClose() ? UnfinishedLine() : line;
  const bool fits =
      text.startsWith(kVersionStart) || (LineCutByClose() && kVersionStart.startsWith(text));
  return fits || ReportError(smNotHttpResponse);
}

bool TagHTTP::CheckProxyStatus() {
  // Some answers are the proxy's own, not the site's: the site was never
  // reached. Our own words, never the proxy's reason text.
  const int code = THttpFraming::StatusCode(headerLines_.value(0));
  if (code == 407) return ReportError(smProxyAuthentication);
  // Squid marks every page of its own (a refusal by its rules, say) so.
  const bool squidsOwn = THttpFraming::HasField(headerLines_, QLatin1String("X-Squid-Error"));
  // A proxy adds Via to every answer it forwards: a server error without it
  // is the proxy's own page (tinyproxy answers "500 Unable to connect" when
  // the site cannot be reached). 502 to 504 are the proxy's words for that
  // even when forwarded, so they fail with or without Via.
  const bool serverError = code >= 500 && code <= 599;
  const bool forwarded = THttpFraming::HasField(headerLines_, QLatin1String("Via"));
  const bool gatewayError = code >= 502 && code <= 504;
  if (squidsOwn || gatewayError || (serverError && !forwarded)) {
    return ReportError(smProxyUnreachable, QString::number(code));
  }
  return true;
}

bool TagHTTP::ReadBody() {
  if (Failed()) return false;
  if (OnReceiving) OnReceiving(this, 0);
  int64_t total = 0;
  THttpFraming framing(headerLines_);
  // A response without a body (204, 304, Content-Length 0) is complete with
  // its header; no wait for data that will never come.
  const bool complete = framing.Complete() && !Canceled();
  if (!complete && !WaitForData()) return false;
  ClearDataReady();
  body_.clear();
  bodyPosition_ = 0;

  // One countdown for the whole receive loop: a server that keeps sending
  // (or trickling) cannot hold the probe longer than TimeOut seconds.
  ArmCountdown();
  bool ended = complete;
  QByteArray block(kBlockSize, Qt::Uninitialized);
  while (!ended && !Canceled() && !TimedOut()) {
    // Bytes already received need no full pass each (see ReadLine).
    if (InputPending()) {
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
      // The report stops the countdown.
      if (code != platform::WSAEWOULDBLOCK && !Canceled()) return ReportError(code);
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
      if (OnReceiving) OnReceiving(this, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
      // More than the bound is no answer worth downloading on every ping:
      // end the exchange rather than drain the rest.
      if (total > kMaxBodyBytes && !Canceled()) return ReportError(smBodyTooLong);
    }
    // Every announced byte arrived: done, as if the server had closed now.
    ended = (PeerClosed() && n == 0) || (n > 0 && framing.Complete());
    if (gotNothing && !ended && !Canceled() && !TimedOut()) WaitForSocketEvent(seen);
  }
  StopCountdown();
  bodyPosition_ = 0;
  if (ended) {
    // A close before the body's announced end cuts the answer short: that is
    // reported in place of the end of the data.
    if (!framing.Complete() && framing.Kind() == THttpFraming::TKind::Length) {
      return ReportError(smClosedInBody, QString::number(framing.Received()),
                         QString::number(framing.ContentLength()));
    }
    if (!framing.Complete() && framing.Kind() == THttpFraming::TKind::Chunked) {
      return ReportError(smClosedInChunkedBody);
    }
    if (OnClosed) OnClosed(this);
  } else if (Canceled()) {
    ReportCancel();
  } else if (TimedOut()) {
    return ReportTimeOut();
  }
  return true;
}
