/*
 * Splits an http or https URL into its scheme, authority, host, port and request target. A host
 * outside ASCII is converted to its IDNA form.
 */
#include "net/site_url.h"

#include <QUrl>

#include "net/tag_socket.h"

bool IsAsciiText(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() > 0x7F) return false;
  }
  return true;
}

namespace {

// The ASCII form of a host name; a name IDNA cannot convert stays as it is
// (no lookup finds it then, as with any other host that does not exist).
QString AsciiHost(const QString& host) {
  if (IsAsciiText(host)) return host;
  const QByteArray ace = QUrl::toAce(host);
  // toAce gives an empty result on failure, and then the name is kept unchanged.
  return ace.isEmpty() ? host : QString::fromLatin1(ace);
}

}  // namespace

TSiteUrl ParseSiteUrl(const QString& url) {
  TSiteUrl result;
  static const QString kHttp = QStringLiteral("http://");
  static const QString kHttps = QStringLiteral("https://");
  qsizetype start = 0;
  if (url.startsWith(kHttps, Qt::CaseInsensitive)) {
    result.Https = true;
    start = kHttps.size();
  } else if (url.startsWith(kHttp, Qt::CaseInsensitive)) {
    start = kHttp.size();
  } else {
    // For any other scheme the result is left with Valid false and all its fields empty.
    return result;
  }
  result.Valid = true;
  qsizetype end = start;
  while (end < url.size() && url.at(end) != QLatin1Char('/') && url.at(end) != QLatin1Char('?') &&
         url.at(end) != QLatin1Char('#')) {
    ++end;
  }
  const QString authority = url.mid(start, end - start);
  QString target = url.mid(end);
  // With no '#' the index is -1, and left(-1) keeps the whole text.
  target = target.left(target.indexOf(QLatin1Char('#')));
  // "?a=1" becomes "/?a=1", and an empty target becomes "/".
  if (!target.startsWith(QLatin1Char('/'))) target.prepend(QLatin1Char('/'));
  result.Target = target;

  const TagSocket::TServerParts parts = TagSocket::SplitServer(authority);
  result.Bracketed = parts.Bracketed;
  result.Host = AsciiHost(parts.Host);
  // Port text that is no port counts as none, so the scheme's own port serves.
  if (parts.HasPort && !TagSocket::ParsePort(parts.PortText, result.Port)) result.Port = 0;
  // When IDNA changed the host, the authority is rebuilt from the ASCII host and the port text as
  // written.
  if (result.Host == parts.Host) {
    result.Authority = authority;
  } else {
    result.Authority = result.Host;
    if (parts.HasPort) result.Authority += QLatin1Char(':') + parts.PortText;
  }
  return result;
}
