#include "collect/Export.h"
#include "collect/ExportSupport.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <xlsxwriter.h>

#include <cerrno>

namespace collect {
namespace {

using namespace exportsupport;

// Excel keeps at most 32,767 characters in a cell.
constexpr int CellMax = 32767;

// A sheet name Excel accepts: at most 31 characters, none of []:*?/\, not beginning or
// ending with an apostrophe. The long words of the captions are shortened first so that
// the name keeps the category; the code at its start keeps it unique.
QString sheetName(const SurveyInfo &info)
{
    QString caption = info.caption;
    static const std::pair<const char16_t *, const char16_t *> shorter[] = {
        {u"Удовлетворенность качеством ", u"Удовл. "},
        {u"дополнительного образования", u"доп.обр."},
        {u"дошкольного образования", u"дошк.обр."},
        {u"общего образования", u"общ.обр."},
        {u"Социальный опыт", u"Соц.опыт"},
    };
    QString name = QStringLiteral("%1 %2").arg(info.code).arg(caption);
    for (const auto &[longer, shortForm] : shorter) {
        if (name.size() <= LXW_SHEETNAME_MAX)
            break;
        name.replace(QString::fromUtf16(longer), QString::fromUtf16(shortForm));
    }
    for (QChar &ch : name) {
        if (QStringView(u"[]:*?/\\").contains(ch))
            ch = QLatin1Char('_');
    }
    name = name.left(LXW_SHEETNAME_MAX).trimmed();
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name;
}

QString uniqueName(const QString &wanted, QSet<QString> &taken)
{
    QString name = wanted;
    for (int n = 2; taken.contains(name.toLower()); ++n) {
        const QString tail = QStringLiteral(" (%1)").arg(n);
        name = wanted.left(LXW_SHEETNAME_MAX - tail.size()) + tail;
    }
    taken.insert(name.toLower());
    return name;
}

class Workbook
{
public:
    explicit Workbook(const QString &path, const QString &tmpdir) : m_tmpdir(QFile::encodeName(tmpdir))
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!m_book)
            return;
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        format_set_text_wrap(m_bold);
        format_set_align(m_bold, LXW_ALIGN_VERTICAL_TOP);
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "dd.mm.yyyy");
        m_wrap = workbook_add_format(m_book);
        format_set_text_wrap(m_wrap);
        format_set_align(m_wrap, LXW_ALIGN_VERTICAL_TOP);
    }
    ~Workbook()
    {
        if (m_book)
            workbook_close(m_book); // only on a failure path: close() sets m_book to null
    }
    bool isOpen() const { return m_book != nullptr; }

    lxw_worksheet *addSheet(const QString &name) { return workbook_add_worksheet(m_book, name.toUtf8().constData()); }

    // The first failure of a write, kept for the message.
    bool check(lxw_error e)
    {
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
        return e == LXW_NO_ERROR;
    }

    void text(lxw_worksheet *sheet, int row, int col, const QString &value, lxw_format *format = nullptr)
    {
        if (value.isEmpty())
            return;
        QString v = value;
        if (v.size() > CellMax) {
            v.truncate(CellMax);
            if (v.back().isHighSurrogate())
                v.chop(1);
            ++m_cut;
        }
        check(worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), v.toUtf8().constData(), format));
    }
    void number(lxw_worksheet *sheet, int row, int col, double value)
    {
        check(worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), value, nullptr));
    }
    void date(lxw_worksheet *sheet, int row, int col, const QDate &d, const QString &shown)
    {
        // Excel counts days from 1900 with a 29 February 1900 that never was, so a date before
        // 1 March 1900 would come out a day off, and one before 1900 not at all: such a date
        // is written as the text it is in the results file.
        if (!d.isValid() || d < QDate(1900, 3, 1) || d.year() > 9999) {
            text(sheet, row, col, shown);
            return;
        }
        lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
        check(worksheet_write_datetime(sheet, lxw_row_t(row), lxw_col_t(col), &dt, m_date));
    }

    lxw_error close()
    {
        const lxw_error e = workbook_close(m_book);
        m_book = nullptr;
        return m_error != LXW_NO_ERROR ? m_error : e;
    }

    lxw_format *bold() const { return m_bold; }
    lxw_format *wrap() const { return m_wrap; }
    lxw_format *dateFormat() const { return m_date; }
    qint64 cutCells() const { return m_cut; }

private:
    QByteArray m_tmpdir;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_bold = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_wrap = nullptr;
    lxw_error m_error = LXW_NO_ERROR;
    qint64 m_cut = 0;
};

QString missingText(const Variable &v)
{
    QStringList parts;
    for (const int m : v.missing)
        parts << QString::number(m);
    return parts.join(QStringLiteral(", "));
}

// The sheet that says what every column of the survey sheets holds: a row per variable.
void writeQuestions(Workbook &book, lxw_worksheet *sheet,
                    const std::vector<std::pair<QString, const SurveyInfo *>> &sheets, const TableContext &context)
{
    const QStringList headers{
        QStringLiteral("Лист"),           QStringLiteral("Переменная"),     QStringLiteral("Страница"),
        QStringLiteral("Номер вопроса"),  QStringLiteral("Тема"),           QStringLiteral("Вопрос"),
        QStringLiteral("Вариант ответа"), QStringLiteral("Метки значений"), QStringLiteral("Пропущенные значения"),
        QStringLiteral("Шкала")};
    const double widths[] = {28, 12, 9, 9, 24, 60, 40, 50, 12, 14};
    for (int c = 0; c < int(headers.size()); ++c) {
        book.check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c],
                                        c == 5 || c == 6 || c == 7 ? book.wrap() : nullptr));
        book.text(sheet, 0, c, headers.at(c), book.bold());
    }
    worksheet_freeze_panes(sheet, 1, 0);

    int row = 1;
    for (const auto &[name, info] : sheets) {
        const VariableTable table(*info, context);
        for (const Variable &v : table.variables()) {
            book.text(sheet, row, 0, name);
            book.text(sheet, row, 1, v.name);
            if (v.page > 0)
                book.number(sheet, row, 2, v.page);
            book.text(sheet, row, 3, v.number);
            book.text(sheet, row, 4, v.theme);
            book.text(sheet, row, 5, v.question, book.wrap());
            book.text(sheet, row, 6, v.item, book.wrap());
            book.text(sheet, row, 7, valueLabelsText(v), book.wrap());
            book.text(sheet, row, 8, missingText(v));
            if (!v.isText())
                book.text(sheet, row, 9, measureText(v.measure));
            ++row;
        }
    }
    book.check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(row - 1), lxw_col_t(headers.size() - 1)));
}

} // namespace

ExportResult exportXlsx(Store &store, const ExportOptions &options)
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
    if (codes.empty()) {
        result.ok = true; // nothing to write, as for the other formats
        return result;
    }

    const QString path = QDir(options.folder).filePath(WorkbookName);
    // libxlsxwriter opens the file itself, by name.
    OutputFile file(path, OutputFile::ByName);
    if (!file.open(&result.error))
        return result;
    // libxlsxwriter's temporary files (a sheet's rows until the workbook is put together) go to
    // the system's temporary folder: it writes them unchecked, and a full export folder would
    // otherwise cut a sheet short without a word.
    Workbook book(file.temporaryPath(), QDir::tempPath());
    if (!book.isOpen()) {
        result.error = fileError(file.temporaryPath(), QStringLiteral("не удается создать файл"));
        return result;
    }

    QSet<QString> taken{QStringLiteral("вопросы")};
    std::vector<std::pair<QString, const SurveyInfo *>> sheets;
    for (const int code : codes) {
        const SurveyInfo *info = survey(code);
        sheets.emplace_back(uniqueName(sheetName(*info), taken), info);
    }

    // In constant-memory mode every row goes to disk as it is written, so each sheet is
    // written whole, one after another, rows in order.
    lxw_worksheet *questions = book.addSheet(QStringLiteral("Вопросы"));
    if (!questions) {
        book.close();
        file.discard();
        result.error = fileError(path, QStringLiteral("лист «Вопросы» не создается"));
        return result;
    }
    writeQuestions(book, questions, sheets, context);

    Progress progress(options.progress, total, options.cancel);
    progress.start();
    for (const auto &[name, info] : sheets) {
        lxw_worksheet *sheet = book.addSheet(name);
        if (!sheet) {
            book.close();
            file.discard();
            result.error = fileError(path, QStringLiteral("лист «%1» не создается").arg(name));
            return result;
        }
        const VariableTable table(*info, context);
        const std::vector<Variable> &variables = table.variables();
        for (int c = 0; c < int(variables.size()); ++c) {
            const Variable &v = variables[std::size_t(c)];
            const double width = v.kind == Variable::Source                                 ? 40
                                 : v.kind == Variable::Text                                 ? 30
                                 : v.kind == Variable::Date || v.kind == Variable::FileName ? 13
                                 : options.labels && !v.values.empty()                      ? 20
                                                                                            : 9;
            book.check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr));
            book.text(sheet, 0, c, v.name, book.bold());
        }
        worksheet_freeze_panes(sheet, 1, 0);

        int row = 1;
        std::vector<Cell> cells;
        QString why;
        qint64 doubled = 0;
        const bool read = store.forEachRespondent(
            oneSurvey(options.selection, info->code),
            [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                doubled += table.fillRow(r, answers, cells);
                for (int c = 0; c < int(cells.size()); ++c) {
                    Cell label;
                    if (options.labels)
                        label = labelled(variables[std::size_t(c)], cells[std::size_t(c)]);
                    const Cell &cell = options.labels ? label : cells[std::size_t(c)];
                    switch (cell.type) {
                    case Cell::Empty:
                        break;
                    case Cell::Number:
                        book.number(sheet, row, c, cell.number);
                        break;
                    case Cell::Text:
                        book.text(sheet, row, c, cell.text);
                        break;
                    case Cell::DateValue:
                        book.date(sheet, row, c, cell.date, cell.text);
                        break;
                    }
                }
                ++row;
                // Excel's sheet ends at row 1,048,576.
                return progress.step() && row < 1048576;
            },
            &why);
        if (doubled > 0)
            result.notes << doubledNote(path, doubled);
        if (!read || progress.cancelled()) {
            book.close();
            file.discard();
            result.error = read ? fileError(path, cancelledText()) : why;
            result.cancelled = read;
            return result;
        }
        if (row >= 1048576)
            result.notes << QStringLiteral("Лист «%1»: Excel вмещает не больше 1 048 575 строк, остальные респонденты "
                                           "этого листа не выгружены; выгрузите их в CSV или SPSS.")
                                .arg(name);
        book.check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(std::max(row - 1, 1)), lxw_col_t(variables.size() - 1)));
    }

    errno = 0;
    const lxw_error e = book.close();
    const int system = errno;
    if (e != LXW_NO_ERROR) {
        file.discard();
        // The library words its own errors in English; a full disk is said as such.
        const bool written = system == ENOSPC || system == EIO || system == EFBIG || system == EROFS
#ifdef EDQUOT
                             || system == EDQUOT
#endif
            ;
        result.error = fileError(path, written ? QStringLiteral("файл не записан: ") + systemReason(system)
                                               : QString::fromUtf8(lxw_strerror(e)));
        return result;
    }
    if (!file.commit(&result.error))
        return result;
    result.files << path;
    if (book.cutCells() > 0)
        result.notes << QStringLiteral("%1: Excel вмещает в ячейку не больше 32 767 знаков; длинные тексты "
                                       "обрезаны (ячеек: %2).")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(book.cutCells());
    result.ok = true;
    return result;
}

} // namespace collect
