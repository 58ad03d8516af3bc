/*
 * Makes one CSV field in two steps whose order matters: guarded() puts the apostrophe before a
 * formula's first character, then appendField() quotes the result, so the apostrophe lands inside
 * the quotes.
 */
#include "collect/Csv.h"

namespace collect::csv {

void appendField(QString &line, const QString &field, QChar delimiter)
{
    const bool quote = field.contains(delimiter) || field.contains(QLatin1Char('"'))
                       || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!quote) {
        line += field;
        return;
    }
    line += QLatin1Char('"');
    for (const QChar ch : field) {
        // With a comma as delimiter, the text a"b,c goes out as "a""b,c".
        if (ch == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += ch;
    }
    line += QLatin1Char('"');
}

QString guarded(const QString &text)
{
    // An empty text has no front() to look at.
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') || first == QLatin1Char('@')
        || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
        return QLatin1Char('\'') + text;
    return text;
}

QString textField(const QString &text, QChar delimiter)
{
    QString out;
    appendField(out, guarded(text), delimiter);
    return out;
}

} // namespace collect::csv
