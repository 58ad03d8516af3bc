#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Date patterns in the letters the program's texts use: d (day), m (month), y (year),
// h (hour, 24-hour clock), n (minutes), s (seconds), z (milliseconds). A run of a letter
// gives the field padded to the run's length ("dd" 05, "yyyy" 2010, "zz" 05 or 347);
// a run of one gives the bare number; "yy" gives the last two digits of the year.
// Any other character is copied as it stands.
namespace dateformat {

QString format(const QDateTime &when, const QString &pattern);

// The date as the system's short date format writes it.
QString systemShortDate(const QDate &date);

} // namespace dateformat
