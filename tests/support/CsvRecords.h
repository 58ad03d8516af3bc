#pragma once

// CSV as the tests read it back: RFC 4180 records (quoted fields, doubled quotes, CR LF or LF),
// as the exports and readstat write them.

#include <QList>
#include <QString>
#include <QStringList>

// The records of text, fields split at delimiter.
inline QList<QStringList> parseCsv(const QString &text, QChar delimiter = QLatin1Char(','))
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (ch == delimiter) {
            row << field;
            field.clear();
            any = true;
        } else if (ch == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            any = false;
        } else if (ch != QLatin1Char('\r')) {
            field += ch;
            any = true;
        }
    }
    if (any || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}
