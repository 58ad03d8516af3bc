#include "collect/Export.h"
#include "collect/ExportSupport.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace collect {
namespace {

using namespace exportsupport;

// A field as RFC 4180 has it: quoted where it holds the delimiter, a quote or a line
// break, with every quote doubled.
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
        if (ch == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += ch;
    }
    line += QLatin1Char('"');
}

QString cellText(const Cell &cell)
{
    switch (cell.type) {
    case Cell::Empty:
        return {};
    case Cell::Number:
        // Codes are whole numbers; a weight has a fraction, with a full stop as R and SPSS read it.
        if (cell.number == std::floor(cell.number))
            return QString::number(qint64(cell.number));
        return QString::number(cell.number, 'g', 15);
    case Cell::Text:
        // A text that a spreadsheet would take for a formula (=, +, -, @, or a tab or CR
        // before one) is written behind an apostrophe, which keeps it text: a respondent's
        // "=HYPERLINK(…)" must not run when the table is opened. Numbers are Number cells and
        // stay as they are.
        if (!cell.text.isEmpty()) {
            const QChar first = cell.text.front();
            if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
                || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
                return QLatin1Char('\'') + cell.text;
        }
        return cell.text;
    case Cell::DateValue:
        return cell.text;
    }
    return {};
}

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
            appendField(m_line, fields.at(i), m_delimiter);
        }
        m_line += QLatin1String("\r\n");
        if (m_cp1251) {
            // Almost every line holds only what the results files held, all of it in the
            // code page: byte for character. A line with anything else (a folder's name)
            // goes through the platform's encoder, which normalises and writes '?'.
            m_bytes.resize(m_line.size());
            bool plain = true;
            for (qsizetype i = 0; i < m_line.size() && plain; ++i) {
                const int b = cp1251::byteFor(m_line.at(i).unicode());
                plain = b >= 0 && !m_line.at(i).isSurrogate();
                m_bytes[i] = char(b);
            }
            if (!plain) {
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
            const bool missing = std::find(v.missing.begin(), v.missing.end(), l.value) != v.missing.end();
            csv.writeRow(
                head
                + QStringList{QString::number(l.value), l.text, missing ? QStringLiteral("да") : QString(), level});
        }
    }
}

} // namespace

QString csvDictionaryName(const QString &tableName)
{
    QString base = tableName;
    if (base.endsWith(QLatin1String(".csv")))
        base.chop(4);
    return base + QStringLiteral(" (словарь).csv");
}

ExportResult exportCsv(Store &store, const ExportOptions &options)
{
    ExportResult result;
    if (options.delimiter == QLatin1Char('"') || options.delimiter == QLatin1Char('\r')
        || options.delimiter == QLatin1Char('\n') || options.delimiter.isNull()) {
        result.error = QStringLiteral("Разделитель не может быть кавычкой или переводом строки.");
        return result;
    }
    if (options.cp1251 && cp1251::byteFor(options.delimiter.unicode()) < 0) {
        result.error = QStringLiteral("Разделителя «%1» нет в кодировке Windows-1251.").arg(options.delimiter);
        return result;
    }
    std::vector<int> codes;
    qint64 total = 0;
    if (!exportedSurveys(store, options.selection, codes, &result.error)
        || !countRespondents(store, codes, options.selection, total, &result.error)
        || !prepareFolder(options.folder, &result.error))
        return result;
    TableContext context;
    if (!tableContext(store, options, codes, context, &result.error))
        return result;

    Progress progress(options.progress, total, options.cancel);
    progress.start();
    for (const int code : codes) {
        const SurveyInfo &info = *survey(code);
        const VariableTable table(info, context);
        const QString path = QDir(options.folder).filePath(tableFileName(info, QStringLiteral(".csv")));
        CsvFile csv(path, options);
        if (!csv.open(&result.error))
            return result;
        QStringList fields;
        for (const Variable &v : table.variables())
            fields << v.name;
        csv.writeRow(fields);

        std::vector<Cell> cells;
        QString why;
        qint64 doubled = 0;
        const std::vector<Variable> &variables = table.variables();
        const bool read = store.forEachRespondent(
            oneSurvey(options.selection, code),
            [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                doubled += table.fillRow(r, answers, cells);
                fields.clear();
                for (std::size_t c = 0; c < cells.size(); ++c)
                    fields << (options.labels ? cellText(labelled(variables[c], cells[c])) : cellText(cells[c]));
                csv.writeRow(fields);
                return progress.step();
            },
            &why);
        if (!read || progress.cancelled()) {
            csv.discard();
            result.error = read ? fileError(path, cancelledText()) : why;
            result.cancelled = read;
            return result;
        }
        if (!csv.commit(&result.error))
            return result;
        result.files << path;
        if (doubled > 0)
            result.notes << doubledNote(path, doubled);

        // The dictionary beside the table, in its encoding and with its delimiter.
        const QString dictionary = QDir(options.folder).filePath(csvDictionaryName(QFileInfo(path).fileName()));
        CsvFile dict(dictionary, options);
        if (!dict.open(&result.error))
            return result;
        writeDictionary(dict, table);
        if (!dict.commit(&result.error))
            return result;
        result.files << dictionary;
        if (csv.replacedRows() > 0) {
            result.notes << QStringLiteral(
                                "%1: знаки, которых нет в Windows-1251 (в именах файлов и папок), "
                                "записаны как «?» (строк с такими знаками: %2). Выгрузка в UTF-8 сохраняет их.")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(csv.replacedRows());
        }
    }
    result.ok = true;
    return result;
}

} // namespace collect
