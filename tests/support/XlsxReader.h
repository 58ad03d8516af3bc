/*
 * Unpacks a zip file into a map from member path to bytes, and parses one worksheet's XML into
 * cells keyed by row and column numbers. The two steps share no state: the caller picks the
 * sheet's bytes out of the map and passes them on. No other member is consulted while parsing, so
 * a style or a shared string stays the index text written in the cell.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

// Reading a written workbook back for the tests: its zip members through libarchive, a
// sheet's cells from its XML.
namespace xlsxreader {

// error must point to a string; it is written only on failure and never cleared here. A file that
// can't be opened gives an empty map.
inline QMap<QString, QByteArray> unzip(const QString &path, QString *error)
{
    QMap<QString, QByteArray> out;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
        *error = QString::fromUtf8(archive_error_string(a));
        archive_read_free(a);
        return out;
    }
    archive_entry *entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        QByteArray data;
        char buffer[1 << 16];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            data.append(buffer, qsizetype(n));
        if (n < 0)
            *error = QString::fromUtf8(archive_error_string(a));
        out.insert(QString::fromUtf8(archive_entry_pathname_utf8(entry)), data);
    }
    archive_read_free(a);
    return out;
}

struct Cell
{
    QString type;  // the t attribute: "" for a number, "inlineStr", "s"
    QString style; // the s attribute
    QString value; // <v> or the inline string's text
};

struct Sheet
{
    QMap<QPair<int, int>, Cell> cells; // (row, column) from 1
    QString paneYSplit;
    QString paneState;
    QString autoFilter;
    int lastRow = 0;
};

// "A" -> 1, "HF" -> 214
inline int columnNumber(const QString &letters)
{
    int n = 0;
    for (const QChar ch : letters)
        n = n * 26 + (ch.unicode() - 'A' + 1);
    return n;
}

inline QString columnLetters(int n)
{
    QString out;
    while (n > 0) {
        // The letters have no zero, so 1 comes off before each division: 214 gives r = 5, "F",
        // then n = 8 gives r = 7, "H", and n = 0 ends it with "HF".
        const int r = (n - 1) % 26;
        out.prepend(QChar(u'A' + r));
        n = (n - 1) / 26;
    }
    return out;
}

inline Sheet readSheet(const QByteArray &xml)
{
    Sheet sheet;
    QXmlStreamReader r(xml);
    QString ref;
    Cell cell;
    bool inCell = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto name = r.name();
            if (name == QLatin1String("pane")) {
                sheet.paneYSplit = r.attributes().value(QLatin1String("ySplit")).toString();
                sheet.paneState = r.attributes().value(QLatin1String("state")).toString();
            } else if (name == QLatin1String("autoFilter")) {
                sheet.autoFilter = r.attributes().value(QLatin1String("ref")).toString();
            } else if (name == QLatin1String("c")) {
                inCell = true;
                ref = r.attributes().value(QLatin1String("r")).toString();
                cell = Cell{r.attributes().value(QLatin1String("t")).toString(),
                            r.attributes().value(QLatin1String("s")).toString(),
                            {}};
            } else if (inCell && (name == QLatin1String("v") || name == QLatin1String("t"))) {
                // Appended, since inline rich text may spread over several t elements.
                cell.value += r.readElementText();
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("c")) {
            // The cell is stored at its end tag, once its text is complete. An empty c element
            // gets here too, so a styled blank cell counts towards lastRow.
            inCell = false;
            // "HF12" splits at 2: column 214, row 12.
            qsizetype split = 0;
            while (split < ref.size() && ref.at(split).isLetter())
                ++split;
            const int row = ref.mid(split).toInt();
            sheet.cells.insert({row, columnNumber(ref.left(split))}, cell);
            sheet.lastRow = std::max(sheet.lastRow, row);
        }
    }
    return sheet;
}

} // namespace xlsxreader
