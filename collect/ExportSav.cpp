#include "collect/Export.h"
#include "collect/ExportSupport.h"
#include "collect/WideTable.h"

#include "setup/StartRules.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <readstat.h>

#include <memory>

namespace collect {
namespace {

using namespace exportsupport;

// SPSS's limits, in bytes of UTF-8.
constexpr int VariableLabelMax = 255;
constexpr int ValueLabelMax = 120;
constexpr int FileLabelMax = 64;
// SPSS keeps texts up to 32,767 bytes, in segments of 255 beyond 255 bytes; readstat 1.1.8
// names those segments from the first five characters of the variable's name plus a
// number, which for names like p01r09 gives the names of the page's other rows
// (p01r01, p01r02…) and a file that cannot be read back. Texts therefore stay within one
// segment; the tables in Excel and CSV keep them whole.
constexpr int StringMax = 255;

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

// "8а. Вопрос — строка": the row text is what tells the columns of a page apart, so where
// the label is too long the question is shortened, not the row.
QByteArray variableLabel(const PageInfo &page, const RowInfo &row)
{
    const QString head =
        page.label.isEmpty() ? QStringLiteral("Стр. %1. ").arg(page.page) : page.label + QStringLiteral(". ");
    const QString tail = row.text.isEmpty() ? QString() : QStringLiteral(" — ") + row.text;
    const QByteArray headBytes = head.toUtf8();
    const QByteArray tailBytes = tail.toUtf8();
    QByteArray question = page.text.toUtf8();
    const int room = VariableLabelMax - int(headBytes.size() + tailBytes.size());
    if (question.size() > room) {
        static const QByteArray ellipsis = QStringLiteral("…").toUtf8();
        question = room > ellipsis.size() ? cutUtf8(question, room - int(ellipsis.size())) + ellipsis : QByteArray();
    }
    return cutUtf8(headBytes + question + tailBytes, VariableLabelMax);
}

ssize_t writeBytes(const void *data, size_t length, void *context)
{
    QFile *file = static_cast<QFile *>(context);
    const qint64 n = file->write(static_cast<const char *>(data), qint64(length));
    return n < 0 ? -1 : ssize_t(n);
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
    std::vector<int> bytes; // per column of the wide table
};

QString readstatError(readstat_error_t e)
{
    return QString::fromUtf8(readstat_error_message(e));
}

} // namespace

ExportResult exportSav(Store &store, const ExportOptions &options)
{
    ExportResult result;
    std::vector<int> codes;
    qint64 total = 0;
    if (!exportedSurveys(store, options.selection, codes, &result.error)
        || !countRespondents(store, codes, options.selection, total, &result.error)
        || !prepareFolder(options.folder, &result.error))
        return result;

    // Two passes over each survey, the widths of the text columns and then the data: the
    // progress counts respondents, each half done after the first pass.
    std::function<void(qint64, qint64)> halves;
    if (options.progress)
        halves = [&options](qint64 done, qint64 all) { options.progress(done / 2, all / 2); };
    Progress progress(halves, 2 * total);
    progress.start();
    for (const int code : codes) {
        const SurveyInfo &info = *survey(code);
        const WideTable table(info);
        const std::vector<Column> &columns = table.columns();
        const Selection selection = oneSurvey(options.selection, code);

        Widths widths;
        widths.bytes.assign(columns.size(), 1);
        std::vector<Cell> cells;
        QString why;
        if (!store.forEachRespondent(
                selection,
                [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    table.fillRow(r, answers, cells);
                    for (std::size_t c = 0; c < cells.size(); ++c) {
                        if (cells[c].type == Cell::Text)
                            widths.bytes[c] = std::max(widths.bytes[c], int(cells[c].text.toUtf8().size()));
                    }
                    ++widths.rows;
                    widths.lastId = r.id;
                    progress.step();
                    return true;
                },
                &why)) {
            result.error = why;
            return result;
        }

        const QString path = QDir(options.folder).filePath(safeFileName(surveyTitle(info)) + QStringLiteral(".sav"));
        const QString part = partName(path);
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            result.error = fileError(part, file.errorString());
            return result;
        }
        auto fail = [&](const QString &reason) {
            file.close();
            QFile::remove(part);
            result.error = fileError(path, reason);
            return result;
        };

        Writer writer;
        readstat_set_data_writer(writer.w, &writeBytes);
        readstat_writer_set_file_label(writer.w, cutUtf8(surveyTitle(info), FileLabelMax).constData());
        readstat_writer_set_compression(writer.w, READSTAT_COMPRESS_ROWS);

        // One label set per distinct list, shared by every row that offers it.
        QHash<QStringList, readstat_label_set_t *> listSets;
        int setNumber = 0;
        auto newSet = [&]() {
            return readstat_add_label_set(writer.w, READSTAT_TYPE_DOUBLE,
                                          QByteArray("labels" + QByteArray::number(++setNumber)).constData());
        };
        auto label = [](readstat_label_set_t *set, int value, const QString &text) {
            readstat_label_double_value(set, value, cutUtf8(text, ValueLabelMax).constData());
        };
        readstat_label_set_t *tickSet = nullptr;
        int cutTexts = 0;

        // A variable per column; the names of territories and age groups are value labels.
        std::vector<readstat_variable_t *> vars(columns.size(), nullptr);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Column &col = columns[c];
            const QByteArray name = col.name.toLatin1();
            readstat_variable_t *v = nullptr;
            switch (col.kind) {
            case Column::FileName:
            case Column::Source: {
                int &width = widths.bytes[c];
                if (width > StringMax) {
                    width = StringMax;
                    ++cutTexts;
                }
                v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_STRING, std::size_t(width));
                readstat_variable_set_label(v, col.header.toUtf8().constData());
                readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
                break;
            }
            case Column::Date:
                v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_DOUBLE, 0);
                readstat_variable_set_label(v, col.header.toUtf8().constData());
                readstat_variable_set_format(v, "EDATE10");
                readstat_variable_set_measure(v, READSTAT_MEASURE_SCALE);
                break;
            case Column::Territory: {
                v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_DOUBLE, 0);
                readstat_variable_set_label(v, col.header.toUtf8().constData());
                readstat_variable_set_format(v, "F2.0");
                readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
                readstat_label_set_t *set = newSet();
                for (int t = 1; t <= int(start::territories().size()); ++t)
                    label(set, t, start::territoryName(t));
                readstat_variable_set_label_set(v, set);
                break;
            }
            case Column::AgeCode: {
                v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_DOUBLE, 0);
                readstat_variable_set_label(v, col.header.toUtf8().constData());
                readstat_variable_set_format(v, "F2.0");
                readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
                readstat_label_set_t *set = newSet();
                for (const AgeGroupInfo &g : info.ageGroups)
                    label(set, g.code, g.label.isEmpty() ? QStringLiteral("возраст не спрашивается") : g.label);
                readstat_variable_set_label_set(v, set);
                break;
            }
            case Column::TerritoryName:
            case Column::AgeLabel:
                break;
            case Column::Answer: {
                const QByteArray text = variableLabel(*col.page, *col.row);
                if (col.row->kind == results::RowShape::FreeText) {
                    int &width = widths.bytes[c];
                    if (width > StringMax) {
                        width = StringMax;
                        ++cutTexts;
                    }
                    v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_STRING, std::size_t(width));
                    readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
                } else {
                    v = readstat_add_variable(writer.w, name.constData(), READSTAT_TYPE_DOUBLE, 0);
                    readstat_variable_set_format(v, "F2.0");
                    readstat_label_set_t *set = nullptr;
                    if (col.row->kind == results::RowShape::Tick) {
                        if (!tickSet) {
                            tickSet = newSet();
                            label(tickSet, 1, QStringLiteral("отмечено"));
                        }
                        set = tickSet;
                        readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
                    } else {
                        set = listSets.value(col.page->scaleItems);
                        if (!set) {
                            set = newSet();
                            for (qsizetype i = 0; i < col.page->scaleItems.size(); ++i)
                                label(set, int(i + 1), col.page->scaleItems.at(i));
                            listSets.insert(col.page->scaleItems, set);
                        }
                        readstat_variable_set_measure(v, READSTAT_MEASURE_ORDINAL);
                    }
                    readstat_variable_set_label_set(v, set);
                }
                readstat_variable_set_label(v, text.constData());
                break;
            }
            }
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
                    if (!v)
                        continue;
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
                progress.step();
                return e == READSTAT_OK;
            },
            &why);
        if (e != READSTAT_OK)
            return fail(readstatError(e));
        if (!read)
            return fail(why);
        if (written < widths.rows)
            return fail(
                QStringLiteral("респондентов в базе данных стало меньше, чем при подсчете (%1 из %2)").arg(written).arg(widths.rows));
        e = readstat_end_writing(writer.w);
        if (e != READSTAT_OK)
            return fail(readstatError(e));
        file.close();
        if (file.error() != QFileDevice::NoError)
            return fail(file.errorString());
        if (!publish(part, path, &result.error))
            return result;
        result.files << path;
        if (cutTexts > 0)
            result.notes << QStringLiteral("%1: тексты длиннее 255 байт (около 125 русских букв) обрезаны; "
                                           "целиком они есть в выгрузке в Excel и CSV.")
                                .arg(QDir::toNativeSeparators(path));
    }
    result.ok = true;
    return result;
}

} // namespace collect
