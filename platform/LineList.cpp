/*
 * Joins the lines into Windows-1251 bytes; an empty list gives none.
 */
#include "platform/LineList.h"

#include "platform/Cp1251.h"

QByteArray LineList::toBytes() const
{
    QByteArray out;
    for (const QString &line : m_lines) {
        out += cp1251::encode(line);
        out += "\r\n";
    }
    return out;
}
