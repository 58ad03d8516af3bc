#include "collect/Export.h"
#include "collect/ExportDriver.h"
#include "collect/ExportSupport.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <readstat.h>

#include <algorithm>
#include <memory>

namespace collect {
namespace {

using namespace exportsupport;

// SPSS's limits, in bytes of UTF-8.
constexpr int VariableLabelMax = 255;
constexpr int ValueLabelMax = 120;
constexpr int FileLabelMax = 64;
// SPSS keeps texts up to 32,767 bytes (in segments of 255 that readstat names and writes as
// one very long string variable); longer texts are cut there.
constexpr int StringMax = 32767;

// The first max bytes of the text, never cutting a character in two.
QByteArray cutUtf8(const QByteArray &bytes, int max)
{
    if (bytes.size() <= max)
        return bytes;
    // Since the text is longer than max, bytes.at(end) is a valid index. Example: "Да" is the four
    // bytes D0 94 D0 B0; with max 3, byte 3 is a continuation, so end moves back to 2 and "Д"
    // remains.
    qsizetype end = max;
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80)
        --end; // bytes[end] continues a character: cut before that character begins
    return bytes.left(end);
}

QByteArray cutUtf8(const QString &text, int max)
{
    return cutUtf8(text.toUtf8(), max);
}

// "8а. Вопрос — вариант": the option's text is what tells the variables of a question apart,
// so where the label is too long the question is shortened, not the option.
QByteArray variableLabel(const Variable &v)
{
    const QString head = v.number.isEmpty() ? QString() : v.number + QStringLiteral(". ");
    const QString tail = v.item.isEmpty() ? QString() : QStringLiteral(" — ") + v.item;
    const QByteArray headBytes = head.toUtf8();
    const QByteArray tailBytes = tail.toUtf8();
    QByteArray question = v.question.toUtf8();
    // Example: a head of 4 bytes and a tail of 45 leave room for 206, so a 300-byte question is
    // cut to 203 plus the 3-byte ellipsis, 255 in all. Room can be negative when head and tail
    // alone exceed the limit; the question is then dropped and the final cut shortens the tail.
    const int room = VariableLabelMax - int(headBytes.size() + tailBytes.size());
    if (question.size() > room) {
        static const QByteArray ellipsis = QStringLiteral("…").toUtf8();
        question = room > ellipsis.size() ? cutUtf8(question, room - int(ellipsis.size())) + ellipsis : QByteArray();
    }
    return cutUtf8(headBytes + question + tailBytes, VariableLabelMax);
}

// A text in SPSS syntax: in apostrophes, each apostrophe doubled.
QString quoted(const QString &text)
{
    // replace() edits in place, hence the copy. Example: it's becomes 'it''s'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Names, a few to a line.
QString nameList(const QStringList &names)
{
    QString out;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i % 8 == 0 ? QStringLiteral("\n    ") : QStringLiteral(" ");
        out += names.at(i);
    }
    return out;
}

const char *levelWord(Measure m)
{
    switch (m) {
    case Measure::Nominal:
        return "NOMINAL";
    case Measure::Ordinal:
        return "ORDINAL";
    case Measure::Scale:
        return "SCALE";
    }
    return "NOMINAL";
}

// The syntax that sets what the SPSS file cannot carry through readstat (its sets of
// multiple responses, the themes as a variable attribute "theme") and repeats what it does
// (missing values and levels), for a reader that lost them.
QString syntaxText(const VariableTable &table, const QString &savName)
{
    QString out;
    out += QStringLiteral("* Encoding: UTF-8.\n");
    out +=
        QStringLiteral("* Пропущенные значения, шкалы, темы и наборы множественных ответов файла «%1».\n").arg(savName);
    out +=
        QStringLiteral("* Выполните в папке, где лежит файл; чтобы наборы остались в файле, сохраните его (SAVE).\n");
    out += QStringLiteral("GET FILE=%1.\n").arg(quoted(savName));

    // Missing values, one list of variables per set of values.
    std::vector<std::pair<QString, QStringList>> missing;
    for (const Variable &v : table.variables()) {
        if (v.missing.empty())
            continue;
        QStringList values;
        for (const int m : v.missing)
            values << QString::number(m);
        const QString key = values.join(QStringLiteral(", "));
        auto it = std::find_if(missing.begin(), missing.end(), [&](const auto &m) { return m.first == key; });
        if (it == missing.end())
            missing.emplace_back(key, QStringList{v.name});
        else
            it->second << v.name;
    }
    if (!missing.empty()) {
        out += QStringLiteral("MISSING VALUES");
        for (std::size_t i = 0; i < missing.size(); ++i)
            out += (i ? QStringLiteral("\n  /") : QStringLiteral(" ")) + nameList(missing[i].second)
                   + QStringLiteral(" (") + missing[i].first + QStringLiteral(")");
        out += QStringLiteral(".\n");
    }

    QString levels;
    for (const Measure m : {Measure::Nominal, Measure::Ordinal, Measure::Scale}) {
        QStringList names;
        for (const Variable &v : table.variables()) {
            if (!v.isText() && v.measure == m)
                names << v.name;
        }
        if (names.isEmpty())
            continue;
        levels += (levels.isEmpty() ? QStringLiteral("VARIABLE LEVEL ") : QStringLiteral("\n  /")) + nameList(names)
                  + QStringLiteral(" (") + QLatin1String(levelWord(m)) + QStringLiteral(")");
    }
    if (!levels.isEmpty())
        out += levels + QStringLiteral(".\n");

    // The themes, as an attribute of every variable of a themed question.
    std::vector<std::pair<QString, QStringList>> themes;
    for (const Variable &v : table.variables()) {
        if (v.theme.isEmpty())
            continue;
        if (themes.empty() || themes.back().first != v.theme)
            themes.emplace_back(v.theme, QStringList());
        themes.back().second << v.name;
    }
    if (!themes.empty()) {
        out += QStringLiteral("VARIABLE ATTRIBUTE");
        for (std::size_t i = 0; i < themes.size(); ++i)
            out += (i ? QStringLiteral("\n  /VARIABLES=") : QStringLiteral(" VARIABLES=")) + nameList(themes[i].second)
                   + QStringLiteral("\n    ATTRIBUTE=theme(%1)").arg(quoted(themes[i].first));
        out += QStringLiteral(".\n");
    }

    if (!table.responseSets().empty()) {
        out += QStringLiteral("MRSETS");
        for (const ResponseSet &set : table.responseSets()) {
            QStringList names;
            for (const int v : set.variables)
                names << table.variables()[std::size_t(v)].name;
            out +=
                QStringLiteral("\n  /MDGROUP NAME=$%1 LABEL=%2\n    CATEGORYLABELS=VARLABELS VALUE=1\n    VARIABLES=%3")
                    .arg(set.name, quoted(QString::fromUtf8(cutUtf8(set.label, VariableLabelMax))), nameList(names));
        }
        out += QStringLiteral(".\n");
    }
    // Territory sizes were given: every figure weighted by them from here on.
    if (table.indexOf(QStringLiteral("weight")) >= 0)
        out += QStringLiteral("* Веса по численности территорий (постстратификация): все расчеты ниже — взвешенные.\n"
                              "WEIGHT BY weight.\n");
    return out;
}

// readstat's writes, each checked: a failed one stops readstat, and the file's commit names why.
ssize_t writeBytes(const void *data, size_t length, void *context)
{
    auto *file = static_cast<exportsupport::OutputFile *>(context);
    return file->write(static_cast<const char *>(data), qint64(length)) ? ssize_t(length) : -1;
}

// SPSS counts dates in seconds from 14 October 1582.
double spssDate(const QDate &date)
{
    // QDate extends the Gregorian calendar backwards, so this day is valid in it. Example: 1
    // January 1970 lies 141428 days after it, which gives 12219379200 seconds. The date passed in
    // must be valid.
    static const qint64 origin = QDate(1582, 10, 14).toJulianDay();
    return double(date.toJulianDay() - origin) * 86400.0;
}

QString readstatError(readstat_error_t e)
{
    return QString::fromUtf8(readstat_error_message(e));
}

const char *displayFormat(const Variable &var)
{
    if (var.kind == Variable::Date)
        return "EDATE10";
    return var.kind == Variable::Id                                     ? "F10.0"
           : var.kind == Variable::Weight                               ? "F10.4"
           : var.kind == Variable::Wave || var.kind == Variable::School ? "F4.0"
                                                                        : "F2.0";
}

readstat_measure_t measureOf(const Variable &var)
{
    return var.measure == Measure::Scale     ? READSTAT_MEASURE_SCALE
           : var.measure == Measure::Ordinal ? READSTAT_MEASURE_ORDINAL
                                             : READSTAT_MEASURE_NOMINAL;
}

// The value labels of a file, one label set per distinct list, shared by every variable that
// has it.
class LabelSets
{
public:
    explicit LabelSets(readstat_writer_t *writer) : m_writer(writer) { }

    readstat_label_set_t *of(const Variable &var)
    {
        QString key;
        for (const ValueLabel &l : var.values)
            key += QString::number(l.value) + QLatin1Char('=') + l.text + QLatin1Char('\n');
        readstat_label_set_t *set = m_sets.value(key);
        if (set)
            return set;
        set = readstat_add_label_set(m_writer, READSTAT_TYPE_DOUBLE,
                                     QByteArray("labels" + QByteArray::number(++m_count)).constData());
        for (const ValueLabel &l : var.values)
            readstat_label_double_value(set, l.value, cutUtf8(l.text, ValueLabelMax).constData());
        m_sets.insert(key, set);
        return set;
    }

private:
    readstat_writer_t *m_writer;
    QHash<QString, readstat_label_set_t *> m_sets;
    int m_count = 0;
};

// A variable of the file; width: the bytes of a text variable's widest value.
readstat_variable_t *addVariable(readstat_writer_t *writer, const Variable &var, int width, LabelSets &labels)
{
    const QByteArray name = var.name.toLatin1();
    readstat_variable_t *v = nullptr;
    if (var.isText()) {
        v = readstat_add_variable(writer, name.constData(), READSTAT_TYPE_STRING, std::size_t(width));
    } else {
        v = readstat_add_variable(writer, name.constData(), READSTAT_TYPE_DOUBLE, 0);
        readstat_variable_set_format(v, displayFormat(var));
        for (const int m : var.missing)
            readstat_variable_add_missing_double_value(v, m);
        if (!var.values.empty())
            readstat_variable_set_label_set(v, labels.of(var));
    }
    readstat_variable_set_measure(v, measureOf(var));
    readstat_variable_set_label(v, variableLabel(var).constData());
    return v;
}

// A cell into the row being written; width: its text variable's bytes.
readstat_error_t insertCell(readstat_writer_t *writer, readstat_variable_t *v, const Cell &cell, int width)
{
    if (readstat_variable_get_type(v) == READSTAT_TYPE_STRING) {
        // Cut to the width the variable was given: readstat copies no more.
        const QByteArray bytes = cell.type == Cell::Text ? cutUtf8(cell.text, width) : QByteArray();
        return readstat_insert_string_value(writer, v, bytes.constData());
    }
    if (cell.type == Cell::Number)
        return readstat_insert_double_value(writer, v, cell.number);
    if (cell.type == Cell::DateValue)
        return readstat_insert_double_value(writer, v, spssDate(cell.date));
    return readstat_insert_missing_value(writer, v);
}

// The syntax file beside a survey's SPSS file.
bool writeSyntaxFile(const VariableTable &table, const QString &folder, const QString &savPath, ExportResult &result)
{
    const QString syntax = QDir(folder).filePath(spssSyntaxName(QFileInfo(savPath).fileName()));
    OutputFile sps(syntax);
    if (!sps.open(&result.error))
        return false;
    QByteArray text = "\xEF\xBB\xBF" + syntaxText(table, QFileInfo(savPath).fileName()).toUtf8();
    text.replace("\n", "\r\n");
    sps.write(text);
    if (!sps.commit(&result.error))
        return false;
    result.files << syntax;
    return true;
}

// An SPSS file per survey, with its syntax file beside it. Each survey is read twice: the first
// pass finds how many respondents and the widest text of each text variable (the file's header
// holds both), the second writes the rows.
class SavSink : public TableSink
{
public:
    explicit SavSink(const ExportOptions &options) : m_options(options) { }
    ~SavSink() override { freeWriter(); }

    int passes() const override { return 2; }

    bool beginPass(const VariableTable &table, int pass, ExportResult &result) override
    {
        if (pass == 0) {
            m_rows = 0;
            m_lastId = 0;
            m_widths.assign(table.variables().size(), 1);
            return true;
        }
        return beginFile(table, result);
    }

    bool takes(const StoredRespondent &r, int pass) override
    {
        // Respondents collected since the first pass (ids ascend) are left for the next export:
        // the file's header already holds the count.
        return pass == 0 || (r.id <= m_lastId && m_written < m_rows);
    }

    bool row(const StoredRespondent &r, const std::vector<Cell> &cells, int pass) override
    {
        if (pass == 0) {
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c].type == Cell::Text)
                    m_widths[c] = std::max(m_widths[c], int(cells[c].text.toUtf8().size()));
            }
            ++m_rows;
            m_lastId = r.id;
            return true;
        }
        m_e = readstat_begin_row(m_writer);
        for (std::size_t c = 0; c < cells.size() && m_e == READSTAT_OK; ++c)
            m_e = insertCell(m_writer, m_vars[c], cells[c], m_widths[c]);
        if (m_e == READSTAT_OK)
            m_e = readstat_end_row(m_writer);
        ++m_written;
        return m_e == READSTAT_OK;
    }

    bool endPass(const VariableTable &table, int pass, qint64 doubled, ExportResult &result) override
    {
        if (pass == 0) {
            m_doubled = doubled;
            return true;
        }
        if (m_e != READSTAT_OK)
            return fail(readstatError(m_e), result);
        if (m_written < m_rows)
            return fail(QStringLiteral("респондентов в базе данных стало меньше, чем при подсчете (%1 из %2)")
                            .arg(m_written)
                            .arg(m_rows),
                        result);
        m_e = readstat_end_writing(m_writer);
        if (m_e != READSTAT_OK)
            return fail(readstatError(m_e), result);
        freeWriter();
        const QString path = m_file->path();
        if (!m_file->commit(&result.error))
            return false;
        m_file.reset();
        result.files << path;
        if (!writeSyntaxFile(table, m_options.folder, path, result))
            return false;
        if (m_doubled > 0)
            result.notes << doubledNote(path, m_doubled);
        if (m_cutTexts > 0)
            result.notes << QStringLiteral("%1: тексты длиннее 32 767 байт обрезаны; "
                                           "целиком они есть в выгрузке в CSV.")
                                .arg(QDir::toNativeSeparators(path));
        return true;
    }

    void abandon() override
    {
        freeWriter();
        m_file.reset();
    }

    QString path() const override { return m_file ? m_file->path() : QString(); }

private:
    // The file of a survey, its variables declared, its header written.
    bool beginFile(const VariableTable &table, ExportResult &result)
    {
        const SurveyInfo &info = table.survey();
        m_file =
            std::make_unique<OutputFile>(QDir(m_options.folder).filePath(tableFileName(info, QStringLiteral(".sav"))));
        if (!m_file->open(&result.error)) {
            m_file.reset();
            return false;
        }
        m_writer = readstat_writer_init();
        readstat_set_data_writer(m_writer, &writeBytes);
        readstat_writer_set_file_label(m_writer, cutUtf8(surveyTitle(info), FileLabelMax).constData());
        readstat_writer_set_compression(m_writer, READSTAT_COMPRESS_ROWS);
        declareVariables(table.variables());
        m_written = 0;
        m_e = readstat_begin_writing_sav(m_writer, m_file.get(), long(m_rows));
        if (m_e != READSTAT_OK)
            return fail(readstatError(m_e), result);
        return true;
    }

    void declareVariables(const std::vector<Variable> &variables)
    {
        LabelSets labels(m_writer);
        m_cutTexts = 0;
        m_vars.assign(variables.size(), nullptr);
        for (std::size_t c = 0; c < variables.size(); ++c) {
            if (variables[c].isText() && m_widths[c] > StringMax) {
                m_widths[c] = StringMax;
                ++m_cutTexts;
            }
            m_vars[c] = addVariable(m_writer, variables[c], m_widths[c], labels);
        }
    }

    // The file discarded, and the reason: a failed write's where one failed.
    bool fail(const QString &reason, ExportResult &result)
    {
        result.error = fileError(
            m_file->path(), m_file->failed() ? QStringLiteral("файл не записан: ") + m_file->failureReason() : reason);
        abandon();
        return false;
    }

    void freeWriter()
    {
        if (m_writer)
            readstat_writer_free(m_writer);
        m_writer = nullptr;
    }

    const ExportOptions &m_options;
    // The first pass's findings.
    qint64 m_rows = 0;
    qint64 m_lastId = 0;
    std::vector<int> m_widths; // bytes, per variable
    qint64 m_doubled = 0;
    // The file being written.
    std::unique_ptr<OutputFile> m_file;
    readstat_writer_t *m_writer = nullptr;
    std::vector<readstat_variable_t *> m_vars;
    readstat_error_t m_e = READSTAT_OK;
    qint64 m_written = 0;
    int m_cutTexts = 0;
};

} // namespace

QString spssSyntaxName(const QString &savName)
{
    QString base = savName;
    if (base.endsWith(QLatin1String(".sav")))
        base.chop(4);
    return base + QStringLiteral(".sps");
}

ExportResult exportSav(Store &store, const ExportOptions &options)
{
    SavSink sink(options);
    return exportThrough(store, options, sink);
}

} // namespace collect
