/*
 * Classifies one line of the site list and turns an entry into the URL a ping fetches. SchemeOf
 * decides whether an entry carries its own scheme, and SiteUrl and ServesNoHttps both build on it,
 * so a bare host is the only entry either one changes or flags.
 */
#include "pinger/site_entry.h"

#include <QStringView>

namespace site_entry {

namespace {

bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool IsAsciiLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool IsSchemeChar(QChar c) {
  return IsAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
         c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

}  // namespace

bool IsComment(const QString& line) {
  for (const QChar c : line) {
    if (!IsBlank(c)) return c == QLatin1Char('#');
  }
  // An empty or all-blank line is no comment.
  return false;
}

TScheme SchemeOf(const QString& entry) {
  const qsizetype end = entry.indexOf(QLatin1String("://"));
  if (end <= 0 || !IsAsciiLetter(entry.at(0))) return TScheme::None;
  const QStringView scheme = QStringView(entry).left(end);
  for (const QChar c : scheme) {
    if (!IsSchemeChar(c)) return TScheme::None;
  }
  if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) return TScheme::Http;
  if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) return TScheme::Https;
  return TScheme::Other;
}

QString SiteUrl(const QString& entry, bool https) {
  if (SchemeOf(entry) != TScheme::None) return entry;
  return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + entry +
         QStringLiteral("/index.html");
}

bool ServesNoHttps(const QString& entry) {
  if (SchemeOf(entry) != TScheme::None) return false;
  // The host part: up to a port or a path.
  qsizetype end = entry.size();
  // The earlier of the two stops wins: in "neverssl.com:80/x" the ':' at index 12 ends the host.
  for (const QChar stop : {QLatin1Char(':'), QLatin1Char('/')}) {
    const qsizetype at = entry.indexOf(stop);
    if (at >= 0 && at < end) end = at;
  }
  return QStringView(entry).left(end).compare(QLatin1String("neverssl.com"), Qt::CaseInsensitive) ==
         0;
}

}  // namespace site_entry
