#include "net/system_proxy.h"

#include <QByteArray>
#include <cstring>

#include "net/tag_socket.h"
#include "platform/core/winsock.h"

namespace {

// A proxy value without a port: the port HTTP clients assume for it.
constexpr uint16_t kDefaultProxyPort = 1080;

// The most of a value a notice shows.
constexpr qsizetype kShownLength = 80;

bool IsAsciiLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool IsAsciiDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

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

// A URL scheme: a letter, then letters, digits, '+', '-' or '.'.
bool IsScheme(const QString& text) {
  if (text.isEmpty() || !IsAsciiLetter(text.at(0))) return false;
  for (const QChar c : text) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
        c != QLatin1Char('.')) {
      return false;
    }
  }
  return true;
}

// A host name or dotted address as a proxy value may give it: letters,
// digits, '-', '.' and '_' only (a blank, a colon or a bracket there means the
// value was mistyped).
bool IsHostName(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('-') && c != QLatin1Char('.') &&
        c != QLatin1Char('_')) {
      return false;
    }
  }
  return true;
}

// A text fit for the status bar: control characters as '?', at most
// `most` characters (then "...").
QString ShownText(const QString& text, qsizetype most) {
  QString shown = text.left(most);
  for (QChar& c : shown) {
    if (!c.isPrint()) c = QLatin1Char('?');
  }
  if (text.size() > most) shown += QStringLiteral("...");
  return shown;
}

}  // namespace

TSystemProxy ReadSystemProxy(const TEnvironmentReader& environment, TProxyScheme scheme) {
  TSystemProxy result;
  result.ForHttps = scheme == TProxyScheme::Https;
  QString name;
  QString noProxyName;
  if (const auto noProxy = Variable(environment, "no_proxy", "NO_PROXY", noProxyName)) {
    for (const QString& entry : noProxy->split(QLatin1Char(','))) {
      if (!entry.trimmed().isEmpty()) result.NoProxy.append(entry.trimmed());
    }
  }
  const std::optional<QString> value =
      result.ForHttps ? Variable(environment, "https_proxy", "HTTPS_PROXY", name)
                      : Variable(environment, "http_proxy", "HTTP_PROXY", name);
  const QString whole = value ? value->trimmed() : QString();
  if (whole.isEmpty()) return result;
  QString rest = whole;

  const auto unusable = [&](const QString& reason) {
    result.Problem =
        QStringLiteral("Proxy in %1 not usable (%2), pinging directly").arg(name, reason);
    return result;
  };
  const auto malformed = [&] {
    return unusable(QStringLiteral("malformed value \"%1\"").arg(ShownProxyValue(whole)));
  };
  const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
  if (schemeEnd >= 0) {
    if (!IsScheme(rest.left(schemeEnd))) return malformed();
    const QString scheme = rest.left(schemeEnd).toLower();
    if (scheme != QLatin1String("http")) {
      return unusable(QStringLiteral("scheme \"%1\" is not http").arg(scheme));
    }
    rest = rest.mid(schemeEnd + 3);
  } else {
    // "http:/host": a scheme that lost a slash is no host named "http".
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon > 0 && IsScheme(rest.left(colon)) &&
        rest.mid(colon + 1).startsWith(QLatin1Char('/'))) {
      return malformed();
    }
  }
  // Credentials never appear in a text: they are cut off before any check.
  // They end at the last '@', so an '@' of a password needs no escape.
  const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
  const QString userInfo = at < 0 ? QString() : rest.left(at);
  // Unescaped, these end the authority: what follows is no host.
  for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    if (userInfo.contains(c)) return malformed();
  }
  // Whatever follows the host (a "/" or a path) means nothing for a proxy.
  QString authority = rest.mid(at + 1);
  authority = authority.left(authority.indexOf(QLatin1Char('/')));
  const TagSocket::TServerParts parts = TagSocket::SplitServer(authority);
  if (parts.Host.isEmpty()) return unusable(QStringLiteral("no host"));
  platform::TInetAddress address;
  const bool validHost = parts.Bracketed
                             ? ParseAddress(parts.Host, address) && address.family == AF_INET6
                             : IsHostName(parts.Host);
  if (!validHost) return malformed();
  uint16_t port = kDefaultProxyPort;
  if (parts.HasPort && !parts.PortText.isEmpty() && !TagSocket::ParsePort(parts.PortText, port)) {
    return unusable(
        QStringLiteral("invalid port \"%1\"").arg(ShownText(parts.PortText, kShownLength)));
  }
  if (at >= 0) {
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    result.UserName = PercentDecoded(userInfo.left(colon));
    result.Password = colon < 0 ? QString() : PercentDecoded(userInfo.mid(colon + 1));
    result.HasCredentials = true;
  }
  result.Proxy = (parts.Bracketed ? QLatin1Char('[') + parts.Host + QLatin1Char(']') : parts.Host) +
                 QLatin1Char(':') + QString::number(port);
  return result;
}

QString ShownProxyValue(const QString& value) {
  QString head;
  QString rest = value;
  const qsizetype schemeEnd = value.indexOf(QLatin1String("://"));
  if (schemeEnd >= 0 && IsScheme(value.left(schemeEnd))) {
    head = value.left(schemeEnd + 3);
    rest = value.mid(schemeEnd + 3);
  }
  // Everything up to the last '@' may be a user name and a password.
  const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) rest = QStringLiteral("...") + rest.mid(at);
  return ShownText(head + rest, kShownLength);
}

TSystemProxy ReadSystemProxy(TProxyScheme scheme) {
  return ReadSystemProxy(EnvironmentValue, scheme);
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
