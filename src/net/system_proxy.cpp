#include "net/system_proxy.h"

#include <QByteArray>
#include <cstring>

#include "net/tag_http.h"
#include "platform/core/winsock.h"

namespace {

// A proxy value without a port: the port HTTP clients assume for it.
constexpr uint16_t kDefaultProxyPort = 1080;

std::optional<QString> EnvironmentValue(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name);
}

// The lower-case name, or the upper-case one when the lower-case one is not
// set at all.
std::optional<QString> Variable(const TEnvironmentReader& environment, const char* lower,
                                const char* upper, QString& usedName) {
  usedName = QString::fromLatin1(lower);
  if (auto value = environment(lower)) return value;
  usedName = QString::fromLatin1(upper);
  return environment(upper);
}

QString PercentDecoded(const QString& text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// A host text (brackets, port and a final dot removed, lower case).
QString BareHost(const QString& text) {
  QString host = TagSocket::SplitServer(text.trimmed()).Host.toLower();
  while (host.endsWith(QLatin1Char('.'))) host.chop(1);
  return host;
}

bool ParseAddress(const QString& text, platform::TInetAddress& address) {
  return platform::InetPton(text.toStdString(), address);
}

// Whether address lies in "network/bits" (IPv6 network with or without
// brackets).
bool InRange(const platform::TInetAddress& address, const QString& range) {
  const qsizetype slash = range.indexOf(QLatin1Char('/'));
  QString network = range.left(slash);
  if (network.startsWith(QLatin1Char('[')) && network.endsWith(QLatin1Char(']'))) {
    network = network.mid(1, network.size() - 2);
  }
  platform::TInetAddress base;
  bool ok = false;
  const int bits = range.mid(slash + 1).toInt(&ok, 10);
  if (!ok || !ParseAddress(network, base) || base.family != address.family) return false;
  const int width = address.family == AF_INET ? 32 : 128;
  if (bits < 0 || bits > width) return false;
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((address.bytes[i / 8] & mask) != (base.bytes[i / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

TSystemProxy ReadSystemProxy(const TEnvironmentReader& environment) {
  TSystemProxy result;
  QString name;
  QString noProxyName;
  if (const auto noProxy = Variable(environment, "no_proxy", "NO_PROXY", noProxyName)) {
    for (const QString& entry : noProxy->split(QLatin1Char(','))) {
      if (!entry.trimmed().isEmpty()) result.NoProxy.append(entry.trimmed());
    }
  }
  const std::optional<QString> value = Variable(environment, "http_proxy", "HTTP_PROXY", name);
  QString rest = value ? value->trimmed() : QString();
  if (rest.isEmpty()) return result;

  const auto unusable = [&](const QString& reason) {
    result.Problem =
        QStringLiteral("Proxy in %1 not usable (%2), pinging directly").arg(name, reason);
    return result;
  };
  const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
  if (schemeEnd >= 0) {
    const QString scheme = rest.left(schemeEnd).toLower();
    if (scheme != QLatin1String("http")) {
      return unusable(QStringLiteral("scheme \"%1\" is not http").arg(scheme));
    }
    rest = rest.mid(schemeEnd + 3);
  }
  // Whatever follows the host (a "/" or a path) means nothing for a proxy.
  QString authority = rest.left(rest.indexOf(QLatin1Char('/')));
  // Credentials never appear in a text: they are cut off before any check.
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  const QString userInfo = at < 0 ? QString() : authority.left(at);
  authority = authority.mid(at + 1);
  const TagSocket::TServerParts parts = TagSocket::SplitServer(authority);
  if (parts.Host.isEmpty()) return unusable(QStringLiteral("no host"));
  uint16_t port = kDefaultProxyPort;
  if (parts.HasPort && !parts.PortText.isEmpty() && !TagSocket::ParsePort(parts.PortText, port)) {
    return unusable(QStringLiteral("invalid port \"%1\"").arg(parts.PortText));
  }
  if (at >= 0) {
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    result.UserName = PercentDecoded(userInfo.left(colon));
    result.Password = colon < 0 ? QString() : PercentDecoded(userInfo.mid(colon + 1));
    result.HasCredentials = true;
  }
  const bool ipv6 = parts.Host.contains(QLatin1Char(':'));
  result.Proxy = (ipv6 ? QLatin1Char('[') + parts.Host + QLatin1Char(']') : parts.Host) +
                 QLatin1Char(':') + QString::number(port);
  return result;
}

TSystemProxy ReadSystemProxy() {
  return ReadSystemProxy(EnvironmentValue);
}

bool NoProxyMatches(const QStringList& noProxy, const QString& host) {
  const QString name = BareHost(host);
  platform::TInetAddress address;
  const bool isAddress = ParseAddress(name, address);
  for (const QString& raw : noProxy) {
    const QString entry = raw.trimmed().toLower();
    if (entry.isEmpty()) continue;
    if (entry == QLatin1String("*")) return true;
    if (entry.contains(QLatin1Char('/'))) {
      if (isAddress && InRange(address, entry)) return true;
      continue;
    }
    QString pattern = BareHost(entry);
    while (pattern.startsWith(QLatin1Char('.'))) pattern.remove(0, 1);
    if (pattern.isEmpty()) continue;
    platform::TInetAddress entryAddress;
    if (ParseAddress(pattern, entryAddress)) {
      if (isAddress && entryAddress == address) return true;
      continue;
    }
    if (!isAddress && (name == pattern || name.endsWith(QLatin1Char('.') + pattern))) {
      return true;
    }
  }
  return false;
}

void ApplySystemProxy(TagHTTP& http, const TSystemProxy& proxy) {
  if (proxy.Proxy.isEmpty()) return;
  http.SetNoProxy(proxy.NoProxy);
  if (proxy.HasCredentials) http.SetProxyCredentials(proxy.UserName, proxy.Password);
  http.SetProxy(proxy.Proxy);
}
