/*
 * Writes a survey's table as a CSV file, with a dictionary of its variables and value labels
 * beside it. exportCsv() refuses unusable options, then gives exportThrough() a CsvSink to receive
 * the data: beginPass() opens the file and writes the heading, row() turns cells into text,
 * endPass() commits the table and then writes the dictionary. Table and dictionary both go through
 * CsvFile, so they share delimiter, encoding and quoting. The sink holds one table file at a time,
 * replaced by the next beginPass().
 */
#include "collect/Csv.h"
#include "collect/Export.h"
#include "collect/ExportDriver.h"
#include "collect/ExportSupport.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace collect {
namespace {

using namespace exportsupport;

QString cellText(const Cell &cell)
{
    switch (cell.type) {
    // Still a field of its own in the row, so the columns after it keep their places.
    case Cell::Empty:
        return {};
    case Cell::Number:
        // Codes are whole numbers; a weight has a fraction, with a full stop as R and SPSS read it.
        if (cell.number == std::floor(cell.number))
            return QString::number(qint64(cell.number));
        // Fifteen significant digits hide the rounding noise of a double: 0.1 + 0.2 gives 0.3, not
        // 0.30000000000000004.
        return QString::number(cell.number, 'g', 15);
    case Cell::Text:
        // Numbers are Number cells and stay as they are; a text is kept from running as a formula.
        return csv::guarded(cell.text);
    case Cell::DateValue:
        return cell.text;
    }
    return {};
}

// One file written row by row: open() has to succeed before the first row, and commit() or
// discard() ends it. writeRow() returns nothing, so a caller learns of failure from open() and
// commit() alone.
class CsvFile
{
public:
    CsvFile(const QString &path, const ExportOptions &options)
        : m_file(path), m_cp1251(options.cp1251), m_delimiter(options.delimiter)
    { }

    bool open(QString *error)
    {
        if (!m_file.open(error))
            return false;
        // The mark has to be the first bytes of the file, ahead of the heading; Windows-1251 has
        // none.
        if (!m_cp1251)
            m_file.write("\xEF\xBB\xBF");
        return true;
    }

    void writeRow(const QStringList &fields)
    {
        m_line.clear();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                m_line += m_delimiter;
            csv::appendField(m_line, fields.at(i), m_delimiter);
        }
        // Added after the fields are quoted, so this line break ends the row while one inside a
        // field stays within its quotes.
        m_line += QLatin1String("\r\n");
        if (m_cp1251) {
            // Almost every line holds only what the results files held, all of it in the
            // code page: byte for character. A line with anything else (a folder's name)
            // goes through the platform's encoder, which normalises and writes '?'.
            m_bytes.resize(m_line.size());
            bool plain = true;
            for (qsizetype i = 0; i < m_line.size() && plain; ++i) {
                // The first unit without a byte ends the loop. The buffer is then only partly
                // filled, with a meaningless byte at that place, and encode() below replaces it
                // whole.
                const int b = cp1251::byteFor(m_line.at(i).unicode());
                plain = b >= 0 && !m_line.at(i).isSurrogate();
                m_bytes[i] = char(b);
            }
            if (!plain) {
                // Question marks the row held already are not losses: a row with one of its own
                // counts only where the encoded form would show two or more. A row counts once
                // however many characters it lost.
                const QString shown = cp1251::representable(m_line);
                if (shown.count(QLatin1Char('?')) > m_line.count(QLatin1Char('?')))
                    ++m_replacedRows;
                m_bytes = cp1251::encode(m_line);
            }
            m_file.write(m_bytes);
        } else {
            m_file.write(m_line.toUtf8());
        }
    }

    bool commit(QString *error) { return m_file.commit(error); }
    void discard() { m_file.discard(); }
    const QString &path() const { return m_file.path(); }
    qint64 replacedRows() const { return m_replacedRows; }

private:
    OutputFile m_file;
    bool m_cp1251;
    QChar m_delimiter;
    QString m_line;
    QByteArray m_bytes;
    qint64 m_replacedRows = 0;
};

// A row per value label of every variable, a row of its own for a variable without them.
void writeDictionary(CsvFile &csv, const VariableTable &table)
{
    // Eight columns; the rows below fill them as the four of head and four more, so a column added
    // here needs its field in both kinds of row.
    csv.writeRow({QStringLiteral("Переменная"), QStringLiteral("Номер вопроса"), QStringLiteral("Тема"),
                  QStringLiteral("Метка"), QStringLiteral("Значение"), QStringLiteral("Метка значения"),
                  QStringLiteral("Пропущенное значение"), QStringLiteral("Шкала")});
    for (const Variable &v : table.variables()) {
        const QStringList head{v.name, v.number, v.theme, v.label()};
        const QString level = v.isText() ? QString() : measureText(v.measure);
        if (v.values.empty()) {
            csv.writeRow(head + QStringList{QString(), QString(), QString(), level});
            continue;
        }
        for (const ValueLabel &l : v.values) {
            // A label is marked missing where its code is also in the variable's missing list:
            // with labels 1, 2, 99 and missing 99, three rows are written and only the last says
            // "да".
            const bool missing = std::find(v.missing.begin(), v.missing.end(), l.value) != v.missing.end();
            csv.writeRow(
                head
                + QStringList{QString::number(l.value), l.text, missing ? QStringLiteral("да") : QString(), level});
        }
    }
}

// A CSV file per survey, with its dictionary beside it.
class CsvSink : public TableSink
{
public:
    explicit CsvSink(const ExportOptions &options) : m_options(options) { }

    bool beginPass(const VariableTable &table, int, ExportResult &result) override
    {
        const QString path = QDir(m_options.folder).filePath(tableFileName(table.survey(), QStringLiteral(".csv")));
        // Set before open() is tried, so path() names the file even where opening fails.
        m_csv = std::make_unique<CsvFile>(path, m_options);
        if (!m_csv->open(&result.error))
            return false;
        QStringList names;
        for (const Variable &v : table.variables())
            names << v.name;
        m_csv->writeRow(names);
        // Kept for row(), which looks up labels by column; the table has to outlive the pass.
        m_variables = &table.variables();
        return true;
    }

    bool row(const StoredRespondent &, const std::vector<Cell> &cells, int) override
    {
        m_fields.clear();
        // Cells stand in the order of the variables, the same as the heading: cell c belongs to
        // variable c.
        for (std::size_t c = 0; c < cells.size(); ++c)
            m_fields << (m_options.labels ? cellText(labelled((*m_variables)[c], cells[c])) : cellText(cells[c]));
        m_csv->writeRow(m_fields);
        return true;
    }

    bool endPass(const VariableTable &table, int, qint64 doubled, ExportResult &result) override
    {
        // Files are listed in the result only once committed. The table comes first, so where its
        // dictionary fails the table is already in place and listed.
        const QString path = m_csv->path();
        if (!m_csv->commit(&result.error))
            return false;
        result.files << path;
        if (doubled > 0)
            result.notes << doubledNote(path, doubled);
        if (!writeDictionaryFile(table, path, result))
            return false;
        // Counts the table's rows only; the dictionary is a CsvFile with a count of its own.
        if (m_csv->replacedRows() > 0) {
            result.notes << QStringLiteral(
                                "%1: знаки, которых нет в Windows-1251 (в именах файлов и папок), "
                                "записаны как «?» (строк с такими знаками: %2). Выгрузка в UTF-8 сохраняет их.")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(m_csv->replacedRows());
        }
        return true;
    }

    void abandon() override { m_csv->discard(); }
    // Empty before the first pass, when there is no file yet.
    QString path() const override { return m_csv ? m_csv->path() : QString(); }

private:
    // The dictionary beside the table, in its encoding and with its delimiter.
    bool writeDictionaryFile(const VariableTable &table, const QString &tablePath, ExportResult &result)
    {
        const QString path = QDir(m_options.folder).filePath(csvDictionaryName(QFileInfo(tablePath).fileName()));
        CsvFile dictionary(path, m_options);
        if (!dictionary.open(&result.error))
            return false;
        writeDictionary(dictionary, table);
        if (!dictionary.commit(&result.error))
            return false;
        result.files << path;
        return true;
    }

    // A reference, so the options have to outlive the sink.
    const ExportOptions &m_options;
    std::unique_ptr<CsvFile> m_csv;
    const std::vector<Variable> *m_variables = nullptr;
    QStringList m_fields;
};

} // namespace

QString csvDictionaryName(const QString &tableName)
{
    QString base = tableName;
    // "34 X.csv" becomes "34 X (словарь).csv"; a name without that ending keeps all of itself
    // before the suffix.
    if (base.endsWith(QLatin1String(".csv")))
        base.chop(4);
    return base + QStringLiteral(" (словарь).csv");
}

bool checkCsvOptions(const ExportOptions &options, QString *error)
{
    QString why;
    // These would be confused with the quoting and row ends that writeRow() produces. A null
    // character, an unset delimiter, is refused with the same message.
    if (options.delimiter == QLatin1Char('"') || options.delimiter == QLatin1Char('\r')
        || options.delimiter == QLatin1Char('\n') || options.delimiter.isNull())
        why = QStringLiteral("Разделитель не может быть кавычкой или переводом строки.");
    else if (options.cp1251 && cp1251::byteFor(options.delimiter.unicode()) < 0)
        why = QStringLiteral("Разделителя «%1» нет в кодировке Windows-1251.").arg(options.delimiter);
    if (why.isEmpty())
        return true;
    // The message is optional: a caller that wants only the answer may pass nullptr.
    if (error)
        *error = why;
    return false;
}

ExportResult exportCsv(Store &store, const ExportOptions &options)
{
    ExportResult result;
    // Checked before the store is read or a file made; the result then carries the message, with
    // ok still false.
    if (!checkCsvOptions(options, &result.error))
        return result;
    CsvSink sink(options);
    return exportThrough(store, options, sink);
}

} // namespace collect
