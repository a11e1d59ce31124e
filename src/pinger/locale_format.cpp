#include "pinger/locale_format.h"

#include <QLocale>

namespace {

// The first character of a format pattern that is neither a letter nor a
// quote: the separator the locale puts between the fields.
QChar SeparatorOf(const QString& pattern, QChar fallback) {
  for (QChar c : pattern) {
    if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace()) return c;
  }
  return fallback;
}

QString TwoDigits(int n) {
  return QStringLiteral("%1").arg(n % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString FormatLogDateTime(const QDateTime& when) {
  const QLocale locale;
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // Qt's long time format carries the time zone; the log shows the time only.
  timeFormat.remove(QLatin1Char('t'));
  timeFormat = timeFormat.trimmed();
  return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(when.time(), timeFormat);
}

QString FormatStatsDateTime(const QDateTime& when) {
  const QLocale locale;
  const QChar dateSep = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
  const QChar timeSep = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
  const QDate d = when.date();
  const QTime t = when.time();
  return TwoDigits(d.month()) + dateSep + TwoDigits(d.day()) + dateSep + TwoDigits(d.year()) +
         QLatin1Char(' ') + TwoDigits(t.hour()) + timeSep + TwoDigits(t.minute());
}

QString FormatStatsNumber(double value) {
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2);
}
