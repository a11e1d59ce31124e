#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "net/probe_outcome.h"
#include "net/tag_socket.h"

struct TSystemProxy;

// The HTTP probe: fetches one URL with an HTTP/1.1 GET, keeps the response
// header as lines and the body in memory, and reports its progress.
//
// The request is "GET <path> HTTP/1.1", "Host: <host>", "Accept: */*",
// "Connection: close" and an empty line (through a proxy the request line of
// an http URL carries the whole URL). For an https URL the request goes over
// TLS (see StartTls), through a proxy inside a tunnel it opens first. The
// header is read line by line up to its empty line (interim 1xx responses
// are skipped), the body until the server closes or, when the header says
// where it ends (Content-Length, chunked, or no body for 204 and 304), until
// that end; Body keeps the raw bytes either way.
//
// Bounds against hostile servers: the whole exchange, from the host lookup to
// the end of the answer (the TLS handshake included), ends after TimeOut
// seconds; the header may take at most kMaxHeaderBytes bytes ("Response
// header too long" past that); a body of more than kMaxBodyBytes ends the
// exchange with its own text. A server that closes before the first byte of
// its answer ends the exchange at once ("Connection closed without a
// response").
//
// Only a whole response is a success, whatever its status code: a first line
// that is no HTTP status line, a header the close cuts short, a body short of
// its Content-Length or an unfinished chunked body each end the exchange with
// their own error. Through a proxy, the proxy's own refusals (407, 502 to
// 504) are errors too: the site was never reached.
class TagHTTP : public TagSocket {
  Q_OBJECT
 public:
  static constexpr int kBlockSize = 16384;
  static constexpr int kMaxHeaderBytes = 64 * 1024;
  static constexpr int kMaxBodyBytes = 8 * 1024 * 1024;

  explicit TagHTTP(QObject* owner = nullptr);

  // "http://" or "https://" (any letter case), host (":" port optional),
  // path and query (optional); see ParseSiteUrl. A host name with letters
  // outside ASCII is used in its ASCII form. Another scheme is refused with
  // "Invalid URL" through OnError, false is returned and nothing changes.
  //
  // An https URL runs TLS over the connection (port 443 unless the URL names
  // one) before the request: the certificate must be one the trust store
  // vouches for and name the URL's host, or no request is sent.
  const QString& URL() const { return url_; }
  bool SetURL(const QString& url);
  bool Https() const { return https_; }
  // host ":" port of an HTTP proxy for http URLs ("[address]:port" for
  // IPv6); refused the same way with "Proxy port is required" without a port
  // separator. Once set, connections go to the proxy, except for the hosts
  // NoProxy names.
  const QString& Proxy() const { return proxy_.Server; }
  bool SetProxy(const QString& proxy);
  // Sent to the proxy of http URLs as Basic Proxy-Authorization.
  void SetProxyCredentials(const QString& userName, const QString& password);
  // Hosts reached directly although a proxy is set (see NoProxyMatches).
  void SetNoProxy(const QStringList& noProxy);
  // Takes the environment's proxy (for http or for https URLs, as the value
  // says), credentials and no_proxy list; nothing without a usable proxy, and
  // never an error: what the environment holds is no mistake of the user's.
  // An https URL goes through its proxy in a tunnel ("CONNECT host:port").
  void UseSystemProxy(const TSystemProxy& proxy);
  // Whether the current URL goes through a proxy.
  bool UsesProxy() const;
  // The request path of URL ("/" when it has none).
  const QString& Path() const { return path_; }

  // The header lines of the last response, the status line first and the
  // empty line that ends the header last.
  const QStringList& HeaderLines() const { return headerLines_; }
  // The raw body bytes of the last response, and the read position in them
  // (0 once Get has read them).
  const QByteArray& Body() const { return body_; }
  qint64 BodyPosition() const { return bodyPosition_; }

  // Runs one exchange and returns how it went when it is over. Errors,
  // time-outs and a cancel have been reported through OnError by then.
  TProbeOutcome Get();

  // At the start of the body phase with 0, then after every receive with the
  // number of body bytes so far (saturated at the largest 32-bit value).
  TRecvNotifyEvent OnReceiving;
  // Before the first request line is sent.
  TNotifyEvent OnSending;

 protected:
  void LineReceived(const QString&) override {}

 private:
  // A proxy and what authorizes the probe there.
  struct TProxyRoute {
    QString Server;
    QByteArray Authorization;  // base64 of "user:password"; empty for none
  };
  const TProxyRoute& Route() const { return https_ ? httpsProxy_ : proxy_; }
  static QByteArray Authorization(const QString& userName, const QString& password);
  // Server: the URL's proxy when it goes through one, else the URL's host.
  void PointServer();
  // Whether the request goes to a proxy that forwards it (http through a
  // proxy); an https request goes through a tunnel to the site itself.
  bool Forwarded() const { return UsesProxy() && !https_; }

  // The steps of Get; each returns false once the exchange has failed.
  // Through a proxy, an https exchange first asks it for a tunnel.
  bool OpenTunnel();
  bool SendRequest();
  // The request, every line ended by CR LF; it goes out in one send.
  QString RequestText() const;
  bool ReadHeader();
  // Fails with "Not an HTTP response" when the first line of a response (or
  // what arrived of it before the close) cannot start one.
  bool CheckStatusLine(const QString& line);
  // Through a proxy: fails when the status is the proxy's own refusal.
  bool CheckProxyStatus();
  bool ReadBody();

  QString url_;
  bool https_ = false;
  TProxyRoute proxy_;       // for http URLs
  TProxyRoute httpsProxy_;  // for https URLs
  QString path_;
  QString urlHost_;        // the URL's host part (ASCII), also when a proxy replaced Server
  QString tlsHost_;        // the host alone, without brackets: SNI and the certificate check
  uint16_t urlPort_ = 80;  // the port the tunnel leads to
  QStringList noProxy_;
  QStringList headerLines_;
  QByteArray body_;
  qint64 bodyPosition_ = 0;
};
