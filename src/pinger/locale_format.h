#pragma once

#include <QDateTime>
#include <QString>

// Date, time and number texts in the user's locale.

// The short date, a blank and the long time (without a time zone), as the log
// and the error status show them.
QString FormatLogDateTime(const QDateTime& when);

// "mm/dd/yy hh:nn" with the locale's date and time separators.
QString FormatStatsDateTime(const QDateTime& when);

// A number with two decimals and thousands grouping.
QString FormatStatsNumber(double value);
