#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An ordered list of text lines, saved in Windows-1251 with CR LF after every line
// (the last one too) and no byte-order mark. The line ends are ours, never a text-mode
// device's, so the bytes are the same on every system.
class LineList
{
public:
    qsizetype count() const { return m_lines.size(); }
    const QString &at(qsizetype i) const { return m_lines.at(i); }
    void insert(qsizetype i, const QString &line) { m_lines.insert(i, line); }
    void append(const QString &line) { m_lines.append(line); }
    void removeAt(qsizetype i) { m_lines.removeAt(i); }
    const QStringList &lines() const { return m_lines; }

    QByteArray toBytes() const;

private:
    QStringList m_lines;
};
