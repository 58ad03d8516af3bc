#include "collect/Export.h"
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
    static const qint64 origin = QDate(1582, 10, 14).toJulianDay();
    return double(date.toJulianDay() - origin) * 86400.0;
}

struct Writer
{
    readstat_writer_t *w = readstat_writer_init();
    ~Writer() { readstat_writer_free(w); }
};

// What the first pass over a survey finds: how many respondents, the widest text of each
// string column.
struct Widths
{
    qint64 rows = 0;
    qint64 lastId = 0;
    std::vector<int> bytes; // per variable
};

QString readstatError(readstat_error_t e)
{
    return QString::fromUtf8(readstat_error_message(e));
}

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
    ExportResult result;
    std::vector<int> codes;
    qint64 total = 0;
    if (!exportedSurveys(store, options.selection, codes, &result.error)
        || !countRespondents(store, codes, options.selection, total, &result.error)
        || !prepareFolder(options.folder, &result.error))
        return result;
    TableContext context;
    if (!tableContext(store, options, codes, context, &result.error))
        return result;

    // Two passes over each survey, the widths of the text variables and then the data: the
    // progress counts respondents, each half done after the first pass.
    std::function<void(qint64, qint64)> halves;
    if (options.progress)
        halves = [&options](qint64 done, qint64 all) { options.progress(done / 2, all / 2); };
    Progress progress(halves, 2 * total, options.cancel);
    progress.start();
    for (const int code : codes) {
        const SurveyInfo &info = *survey(code);
        const VariableTable table(info, context);
        const std::vector<Variable> &variables = table.variables();
        const Selection selection = oneSurvey(options.selection, code);

        Widths widths;
        widths.bytes.assign(variables.size(), 1);
        std::vector<Cell> cells;
        QString why;
        qint64 doubled = 0;
        if (!store.forEachRespondent(
                selection,
                [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    doubled += table.fillRow(r, answers, cells);
                    for (std::size_t c = 0; c < cells.size(); ++c) {
                        if (cells[c].type == Cell::Text)
                            widths.bytes[c] = std::max(widths.bytes[c], int(cells[c].text.toUtf8().size()));
                    }
                    ++widths.rows;
                    widths.lastId = r.id;
                    return progress.step();
                },
                &why)) {
            result.error = why;
            return result;
        }
        if (progress.cancelled()) {
            result.cancelled = true;
            result.error = cancelledText();
            return result;
        }

        const QString path = QDir(options.folder).filePath(tableFileName(info, QStringLiteral(".sav")));
        OutputFile file(path);
        if (!file.open(&result.error))
            return result;
        auto fail = [&](const QString &reason) {
            result.error = fileError(path, file.failed() ? QStringLiteral("файл не записан: ") + file.failureReason()
                                                         : reason);
            file.discard();
            return result;
        };

        Writer writer;
        readstat_set_data_writer(writer.w, &writeBytes);
        readstat_writer_set_file_label(writer.w, cutUtf8(surveyTitle(info), FileLabelMax).constData());
        readstat_writer_set_compression(writer.w, READSTAT_COMPRESS_ROWS);

        // One label set per distinct list of value labels, shared by every variable that has it.
        QHash<QString, readstat_label_set_t *> labelSets;
        int setNumber = 0;
        int cutTexts = 0;
        std::vector<readstat_variable_t *> vars(variables.size(), nullptr);
        for (std::size_t c = 0; c < variables.size(); ++c) {
            const Variable &var = variables[c];
            const QByteArray name = var.name.toLatin1();
            readstat_variable_t *v = nullptr;
            if (var.isText()) {
                int &width = widths.bytes[c];
                if (width > StringMax) {
                    width = StringMax;
                    ++cutTexts;
                }
                v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_STRING, std::size_t(width));
            } else {
                v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_DOUBLE, 0);
                if (var.kind == Variable::Date)
                    readstat_variable_set_format(v, "EDATE10");
                else
                    readstat_variable_set_format(v, var.kind == Variable::Id       ? "F10.0"
                                                    : var.kind == Variable::Weight ? "F10.4"
                                                    : var.kind == Variable::Wave || var.kind == Variable::School
                                                        ? "F4.0"
                                                        : "F2.0");
                for (const int m : var.missing)
                    readstat_variable_add_missing_double_value(v, m);
                if (!var.values.empty()) {
                    QString key;
                    for (const ValueLabel &l : var.values)
                        key += QString::number(l.value) + QLatin1Char('=') + l.text + QLatin1Char('\n');
                    readstat_label_set_t *set = labelSets.value(key);
                    if (!set) {
                        set =
                            readstat_add_label_set(writer.w, READSTAT_TYPE_DOUBLE,
                                                   QByteArray("labels" + QByteArray::number(++setNumber)).constData());
                        for (const ValueLabel &l : var.values)
                            readstat_label_double_value(set, l.value, cutUtf8(l.text, ValueLabelMax).constData());
                        labelSets.insert(key, set);
                    }
                    readstat_variable_set_label_set(v, set);
                }
            }
            readstat_variable_set_measure(v, var.measure == Measure::Scale     ? READSTAT_MEASURE_SCALE
                                             : var.measure == Measure::Ordinal ? READSTAT_MEASURE_ORDINAL
                                                                               : READSTAT_MEASURE_NOMINAL);
            readstat_variable_set_label(v, variableLabel(var).constData());
            vars[c] = v;
        }

        readstat_error_t e = readstat_begin_writing_sav(writer.w, &file, long(widths.rows));
        if (e != READSTAT_OK)
            return fail(readstatError(e));

        qint64 written = 0;
        const bool read = store.forEachRespondent(
            selection,
            [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                // Respondents collected since the first pass (ids ascend) are left for the
                // next export: the file's header already holds the count.
                if (r.id > widths.lastId || written == widths.rows)
                    return false;
                table.fillRow(r, answers, cells);
                e = readstat_begin_row(writer.w);
                for (std::size_t c = 0; c < cells.size() && e == READSTAT_OK; ++c) {
                    readstat_variable_t *v = vars[c];
                    const Cell &cell = cells[c];
                    if (readstat_variable_get_type(v) == READSTAT_TYPE_STRING) {
                        // Cut to the width the variable was given: readstat copies no more.
                        const QByteArray bytes =
                            cell.type == Cell::Text ? cutUtf8(cell.text, widths.bytes[c]) : QByteArray();
                        e = readstat_insert_string_value(writer.w, v, bytes.constData());
                    } else if (cell.type == Cell::Number) {
                        e = readstat_insert_double_value(writer.w, v, cell.number);
                    } else if (cell.type == Cell::DateValue) {
                        e = readstat_insert_double_value(writer.w, v, spssDate(cell.date));
                    } else {
                        e = readstat_insert_missing_value(writer.w, v);
                    }
                }
                if (e == READSTAT_OK)
                    e = readstat_end_row(writer.w);
                ++written;
                return progress.step() && e == READSTAT_OK;
            },
            &why);
        if (e != READSTAT_OK)
            return fail(readstatError(e));
        if (!read)
            return fail(why);
        if (progress.cancelled()) {
            result.cancelled = true;
            return fail(cancelledText());
        }
        if (written < widths.rows)
            return fail(
                QStringLiteral("респондентов в базе данных стало меньше, чем при подсчете (%1 из %2)").arg(written).arg(widths.rows));
        e = readstat_end_writing(writer.w);
        if (e != READSTAT_OK)
            return fail(readstatError(e));
        if (!file.commit(&result.error))
            return result;
        result.files << path;

        // The syntax file beside it.
        const QString syntax = QDir(options.folder).filePath(spssSyntaxName(QFileInfo(path).fileName()));
        OutputFile sps(syntax);
        if (!sps.open(&result.error))
            return result;
        QByteArray text = "\xEF\xBB\xBF" + syntaxText(table, QFileInfo(path).fileName()).toUtf8();
        text.replace("\n", "\r\n");
        sps.write(text);
        if (!sps.commit(&result.error))
            return result;
        result.files << syntax;

        if (doubled > 0)
            result.notes << doubledNote(path, doubled);
        if (cutTexts > 0)
            result.notes << QStringLiteral("%1: тексты длиннее 32 767 байт обрезаны; "
                                           "целиком они есть в выгрузке в CSV.")
                                .arg(QDir::toNativeSeparators(path));
    }
    result.ok = true;
    return result;
}

} // namespace collect
