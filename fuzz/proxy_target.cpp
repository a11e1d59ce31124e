#include <QByteArray>
#include <QString>
#include <cstring>
#include <optional>

#include "fuzz_targets.h"
#include "net/system_proxy.h"
#include "net/tag_http.h"

namespace fuzz {

namespace {

// The words a notice is made of besides the value: a user-info text found
// among them proves nothing.
const QString kNoticeWords = QStringLiteral(
    "Proxy in http_proxy not usable (malformed value \"...\", scheme \"\" is not http, invalid "
    "port \"\", no host), pinging directly");

// What may be a password: the text after the first ':' of everything before
// the last '@' (a scheme and its "://" left out), when it is long enough to
// tell apart and appears nowhere else in the value (a notice may show the
// scheme and what follows the '@').
QString PasswordLike(const QString& value) {
  QString rest = value.trimmed();
  QString scheme;
  const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
  const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return QString();
  if (schemeEnd >= 0 && schemeEnd < at) {
    scheme = rest.left(schemeEnd);
    rest = rest.mid(schemeEnd + 3);
  }
  const QString userInfo = rest.left(rest.lastIndexOf(QLatin1Char('@')));
  const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
  if (colon < 0) return QString();
  const QString password = userInfo.mid(colon + 1);
  const QString after = rest.mid(rest.lastIndexOf(QLatin1Char('@')));
  if (password.size() < 4 || after.contains(password) ||
      scheme.contains(password, Qt::CaseInsensitive) || kNoticeWords.contains(password)) {
    return QString();
  }
  return password;
}

}  // namespace

int Proxy(const uint8_t* data, size_t size) {
  // The http_proxy value, then, after a zero byte, the no_proxy value.
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype split = bytes.indexOf('\0');
  const QString value = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
  const std::optional<QString> noProxy =
      split < 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(bytes.mid(split + 1)));
  const TSystemProxy proxy = ReadSystemProxy([&](const char* name) -> std::optional<QString> {
    if (std::strcmp(name, "http_proxy") == 0) return value;
    if (std::strcmp(name, "no_proxy") == 0) return noProxy;
    return std::nullopt;
  });

  const bool set = !value.trimmed().isEmpty();
  Check(proxy.Proxy.isEmpty() || proxy.Problem.isEmpty(), "a proxy or a notice, never both");
  Check(!set || !proxy.Proxy.isEmpty() || !proxy.Problem.isEmpty(),
        "a value gives a proxy or a notice");
  Check(set || (proxy.Proxy.isEmpty() && proxy.Problem.isEmpty()), "no value, no proxy");
  Check(!proxy.HasCredentials || !proxy.Proxy.isEmpty(), "credentials only with a proxy");
  if (!proxy.Proxy.isEmpty()) {
    const TagSocket::TServerParts parts = TagSocket::SplitServer(proxy.Proxy);
    uint16_t port = 0;
    Check(!parts.Host.isEmpty(), "a usable proxy has a host");
    Check(parts.HasPort && TagSocket::ParsePort(parts.PortText, port),
          "a usable proxy has a valid port");
    Check(!parts.Host.contains(QLatin1Char(' ')) && !parts.Host.contains(QLatin1Char('[')) &&
              (parts.Bracketed || !parts.Host.contains(QLatin1Char(':'))),
          "a usable proxy's host is a name or an address");
  }
  if (!proxy.Problem.isEmpty()) {
    Check(proxy.Problem.size() < 400, "a notice stays short");
    for (const QChar c : proxy.Problem) Check(c.isPrint(), "a notice holds no control character");
    const QString password = PasswordLike(value);
    Check(password.isEmpty() || !proxy.Problem.contains(password),
          "a notice never shows what may be a password");
  }

  // Taken by the probe without an error, whatever the environment held.
  TagHTTP probe;
  bool reported = false;
  probe.OnError = [&](QObject*, QString&) { reported = true; };
  probe.UseSystemProxy(proxy);
  Check(!reported, "the environment's proxy reports no error");
  Check(probe.Proxy() == proxy.Proxy, "the probe takes the proxy as read");
  for (const char* host : {"www.example.org", "127.0.0.1", "[::1]:8080", "::1", "example.org:81"}) {
    const QString site = QString::fromLatin1(host);
    probe.SetURL(QStringLiteral("http://") + site + QStringLiteral("/index.html"));
    const bool direct = NoProxyMatches(proxy.NoProxy, site);
    Check(probe.UsesProxy() == (!proxy.Proxy.isEmpty() && !direct),
          "a site goes through the proxy unless no_proxy names it");
    Check(probe.Server() == (probe.UsesProxy() ? proxy.Proxy : site),
          "the probe connects to the proxy or to the site");
  }
  return 0;
}

}  // namespace fuzz
