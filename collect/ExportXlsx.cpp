#include "collect/Export.h"
#include "collect/ExportDriver.h"
#include "collect/ExportSupport.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <xlsxwriter.h>

#include <cerrno>
#include <memory>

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

// Excel compares sheet names without regard to case, so taken holds them in lower case. A repeat
// gets " (2)", then " (3)" and so on, and the wanted name is cut to make room: with 31 characters
// wanted, the 4 of " (2)" leave 27 of them, 31 again in all.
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

// Owns the library's book from the constructor to close(). Check isOpen() before anything else:
// the other methods hand m_book to the library without testing it.
class Workbook
{
public:
    explicit Workbook(const QString &path, const QString &tmpdir) : m_tmpdir(QFile::encodeName(tmpdir))
    {
        lxw_workbook_options options{};
        // Keeps memory use flat however many respondents there are, at the price of strict row
        // order within a sheet.
        options.constant_memory = LXW_TRUE;
        // The library's own temporary files go to the export folder. The bytes live in a member so
        // that the pointer stays valid as long as this object.
        options.tmpdir = m_tmpdir.data();
        // Lets the parts of the packed file pass the 4 GB limit of plain zip.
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
        // Later errors are often a consequence of the first, so they do not replace it; the return
        // value still tells about this one call.
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
        return e == LXW_NO_ERROR;
    }

    void text(lxw_worksheet *sheet, int row, int col, const QString &value, lxw_format *format = nullptr)
    {
        // An empty value leaves the cell absent, not holding an empty string.
        if (value.isEmpty())
            return;
        QString v = value;
        if (v.size() > CellMax) {
            // Both the limit and the cut count UTF-16 units. A character outside the basic plane
            // takes two, and a cut between them would leave half a character, so the lone first
            // half is dropped too: such a text ends at 32,766 units.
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
        // The library frees the book even when closing fails, so the pointer is cleared in either
        // case and the destructor does not close it again. A write error kept earlier wins over
        // the result of closing, so a book with a failed cell is not taken for a good one.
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

// A survey sheet's column widths and its header row.
void writeHeader(Workbook &book, lxw_worksheet *sheet, const std::vector<Variable> &variables, bool labels)
{
    for (int c = 0; c < int(variables.size()); ++c) {
        const Variable &v = variables[std::size_t(c)];
        const double width = v.kind == Variable::Source                                 ? 40
                             : v.kind == Variable::Text                                 ? 30
                             : v.kind == Variable::Date || v.kind == Variable::FileName ? 13
                             : labels && !v.values.empty()                              ? 20
                                                                                        : 9;
        book.check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr));
        book.text(sheet, 0, c, v.name, book.bold());
    }
    worksheet_freeze_panes(sheet, 1, 0);
}

void writeCell(Workbook &book, lxw_worksheet *sheet, int row, int column, const Cell &cell)
{
    switch (cell.type) {
    case Cell::Empty:
        break;
    case Cell::Number:
        book.number(sheet, row, column, cell.number);
        break;
    case Cell::Text:
        book.text(sheet, row, column, cell.text);
        break;
    case Cell::DateValue:
        book.date(sheet, row, column, cell.date, cell.text);
        break;
    }
}

// The message for a workbook that libxlsxwriter could not put together; system: errno then.
QString closeError(lxw_error e, int system)
{
    // The library words its own errors in English; a full disk is said as such.
    const bool written = system == ENOSPC || system == EIO || system == EFBIG || system == EROFS
#ifdef EDQUOT
                         || system == EDQUOT
#endif
        ;
    return written ? QStringLiteral("файл не записан: ") + systemReason(system) : QString::fromUtf8(lxw_strerror(e));
}

// Excel's sheet ends at row 1,048,576.
constexpr int RowMax = 1048576;

// One workbook: the sheet of questions, then a sheet per survey.
class XlsxSink : public TableSink
{
public:
    explicit XlsxSink(const ExportOptions &options)
        : m_options(options), m_path(QDir(options.folder).filePath(WorkbookName)), m_file(m_path, OutputFile::ByName)
    { }

    bool begin(const std::vector<const SurveyInfo *> &surveys, const TableContext &context,
               ExportResult &result) override
    {
        // libxlsxwriter opens the file itself, by name.
        if (!m_file.open(&result.error))
            return false;
        // libxlsxwriter's temporary files (a sheet's rows until the workbook is put together) go
        // to the system's temporary folder: it writes them unchecked, and a full export folder
        // would otherwise cut a sheet short without a word.
        m_book = std::make_unique<Workbook>(m_file.temporaryPath(), QDir::tempPath());
        if (!m_book->isOpen()) {
            result.error = fileError(m_file.temporaryPath(), QStringLiteral("не удается создать файл"));
            return false;
        }
        QSet<QString> taken{QStringLiteral("вопросы")};
        std::vector<std::pair<QString, const SurveyInfo *>> sheets;
        for (const SurveyInfo *info : surveys) {
            sheets.emplace_back(uniqueName(sheetName(*info), taken), info);
            m_names.push_back(sheets.back().first);
        }
        // In constant-memory mode every row goes to disk as it is written, so each sheet is
        // written whole, one after another, rows in order.
        lxw_worksheet *questions = m_book->addSheet(QStringLiteral("Вопросы"));
        if (!questions) {
            abandon();
            result.error = fileError(m_path, QStringLiteral("лист «Вопросы» не создается"));
            return false;
        }
        writeQuestions(*m_book, questions, sheets, context);
        return true;
    }

    bool beginPass(const VariableTable &table, int, ExportResult &result) override
    {
        const QString &name = m_names.at(m_surveys);
        m_sheet = m_book->addSheet(name);
        if (!m_sheet) {
            abandon();
            result.error = fileError(m_path, QStringLiteral("лист «%1» не создается").arg(name));
            return false;
        }
        m_variables = &table.variables();
        writeHeader(*m_book, m_sheet, *m_variables, m_options.labels);
        m_row = 1;
        return true;
    }

    bool row(const StoredRespondent &, const std::vector<Cell> &cells, int) override
    {
        for (int c = 0; c < int(cells.size()); ++c) {
            const Cell &cell = cells[std::size_t(c)];
            if (m_options.labels)
                writeCell(*m_book, m_sheet, m_row, c, labelled((*m_variables)[std::size_t(c)], cell));
            else
                writeCell(*m_book, m_sheet, m_row, c, cell);
        }
        ++m_row;
        return m_row < RowMax;
    }

    bool endPass(const VariableTable &, int, qint64 doubled, ExportResult &result) override
    {
        if (doubled > 0)
            result.notes << doubledNote(m_path, doubled);
        if (m_row >= RowMax)
            result.notes << QStringLiteral("Лист «%1»: Excel вмещает не больше 1 048 575 строк, остальные респонденты "
                                           "этого листа не выгружены; выгрузите их в CSV или SPSS.")
                                .arg(m_names.at(m_surveys));
        m_book->check(
            worksheet_autofilter(m_sheet, 0, 0, lxw_row_t(std::max(m_row - 1, 1)), lxw_col_t(m_variables->size() - 1)));
        ++m_surveys;
        return true;
    }

    void abandon() override
    {
        m_book->close();
        m_file.discard();
    }

    QString path() const override { return m_path; }

    bool finish(ExportResult &result) override
    {
        errno = 0;
        const lxw_error e = m_book->close();
        const int system = errno;
        if (e != LXW_NO_ERROR) {
            m_file.discard();
            result.error = fileError(m_path, closeError(e, system));
            return false;
        }
        if (!m_file.commit(&result.error))
            return false;
        result.files << m_path;
        if (m_book->cutCells() > 0)
            result.notes << QStringLiteral("%1: Excel вмещает в ячейку не больше 32 767 знаков; длинные тексты "
                                           "обрезаны (ячеек: %2).")
                                .arg(QDir::toNativeSeparators(m_path))
                                .arg(m_book->cutCells());
        return true;
    }

private:
    const ExportOptions &m_options;
    QString m_path;
    OutputFile m_file;
    // Destroyed before the file: a workbook left open is closed into it, then the file discarded.
    std::unique_ptr<Workbook> m_book;
    std::vector<QString> m_names; // the survey sheets'
    std::size_t m_surveys = 0;    // sheets written
    lxw_worksheet *m_sheet = nullptr;
    const std::vector<Variable> *m_variables = nullptr;
    int m_row = 1;
};

} // namespace

ExportResult exportXlsx(Store &store, const ExportOptions &options)
{
    XlsxSink sink(options);
    return exportThrough(store, options, sink);
}

} // namespace collect
