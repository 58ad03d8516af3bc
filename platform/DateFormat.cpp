/*
 * Writes a date and time by a pattern, walking it run by run: each stretch of one repeated letter,
 * in either case, becomes one field or is copied. An m is the month wherever it stands, even after
 * hours; minutes are n. systemShortDate() leaves the pattern to the system's locale.
 */
#include "platform/DateFormat.h"

#include <QLocale>

namespace dateformat {
namespace {

QString padded(int value, qsizetype width)
{
    // rightJustified() pads but never cuts, so 347 milliseconds under "z" stay 347.
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString format(const QDateTime &when, const QString &pattern)
{
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i).toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run).toLower() == c)
            ++run;
        switch (c.unicode()) {
        case 'd':
            out += padded(d.day(), qMin<qsizetype>(run, 2));
            break;
        case 'm':
            out += padded(d.month(), qMin<qsizetype>(run, 2));
            break;
        case 'y':
            // For 2010, "y" and "yy" both give 10; three or more letters give 2010.
            out += run <= 2 ? padded(d.year() % 100, 2) : padded(d.year(), 4);
            break;
        case 'h':
            out += padded(t.hour(), qMin<qsizetype>(run, 2));
            break;
        case 'n':
            out += padded(t.minute(), qMin<qsizetype>(run, 2));
            break;
        case 's':
            out += padded(t.second(), qMin<qsizetype>(run, 2));
            break;
        case 'z':
            out += padded(t.msec(), qMin<qsizetype>(run, 3));
            break;
        default:
            // Copied from the pattern itself, not from c, which is lower case.
            out += pattern.mid(i, run);
            break;
        }
        i += run;
    }
    return out;
}

QString systemShortDate(const QDate &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

} // namespace dateformat
