#include "collect/Export.h"
#include "collect/ExportSupport.h"
#include "collect/WideTable.h"

#include "setup/StartRules.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <xlsxwriter.h>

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
        {u"Социальный опыт", u"Соц. опыт"},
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
    void date(lxw_worksheet *sheet, int row, int col, const QDate &d)
    {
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

QString listText(const QStringList &items)
{
    QStringList parts;
    for (qsizetype i = 0; i < items.size(); ++i)
        parts << QStringLiteral("%1 = %2").arg(i + 1).arg(items.at(i));
    return parts.join(QStringLiteral("; "));
}

// The sheet that says what every column of the survey sheets holds.
void writeQuestions(Workbook &book, lxw_worksheet *sheet,
                    const std::vector<std::pair<QString, const SurveyInfo *>> &sheets)
{
    const QStringList headers{QStringLiteral("Лист"),         QStringLiteral("Столбец"),
                              QStringLiteral("Страница"),     QStringLiteral("Номер вопроса"),
                              QStringLiteral("Вопрос"),         QStringLiteral("Вариант ответа"),
                              QStringLiteral("Текст варианта"), QStringLiteral("Значение в столбце"),
                              QStringLiteral("Пункты списка")};
    const double widths[] = {28, 12, 9, 9, 60, 16, 50, 24, 60};
    for (int c = 0; c < int(headers.size()); ++c) {
        book.check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c],
                                        c == 4 || c == 6 || c == 8 ? book.wrap() : nullptr));
        book.text(sheet, 0, c, headers.at(c), book.bold());
    }
    worksheet_freeze_panes(sheet, 1, 0);

    int row = 1;
    // The columns every survey sheet begins with.
    const SurveyInfo &any = *sheets.front().second;
    const WideTable sample(any);
    for (const Column &c : sample.columns()) {
        if (c.kind == Column::Answer)
            break;
        book.text(sheet, row, 0, QStringLiteral("все листы"));
        book.text(sheet, row, 1, c.header);
        QString what;
        switch (c.kind) {
        case Column::FileName:
            what = QStringLiteral("имя файла результатов");
            break;
        case Column::Source:
            what = QStringLiteral("где файл найден впервые (папка или архив!путь внутри архива)");
            break;
        case Column::Date:
            what = QStringLiteral("дата анкетирования");
            break;
        case Column::Territory:
            what = QStringLiteral("номер территории, 1–40");
            break;
        case Column::TerritoryName:
            what = QStringLiteral("название территории");
            break;
        case Column::AgeCode:
            what = QStringLiteral("код возрастной группы (1, где возраст не спрашивается)");
            break;
        case Column::AgeLabel:
            what = QStringLiteral("возрастная группа; для 1 класса — с ответом о детском саде");
            break;
        case Column::Answer:
            break;
        }
        book.text(sheet, row, 7, what);
        ++row;
    }
    for (const auto &[name, info] : sheets) {
        const WideTable table(*info);
        for (const Column &c : table.columns()) {
            if (c.kind != Column::Answer)
                continue;
            book.text(sheet, row, 0, name);
            book.text(sheet, row, 1, c.name);
            book.number(sheet, row, 2, c.page->page);
            book.text(sheet, row, 3, c.page->label);
            book.text(sheet, row, 4, c.page->text, book.wrap());
            book.number(sheet, row, 5, c.row->row);
            book.text(sheet, row, 6, c.row->text, book.wrap());
            book.text(sheet, row, 7, columnKindText(c));
            if (c.row->kind == results::RowShape::List)
                book.text(sheet, row, 8, listText(c.page->scaleItems), book.wrap());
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
    if (codes.empty()) {
        result.ok = true; // nothing to write, as for the other formats
        return result;
    }

    const QString path = QDir(options.folder).filePath(WorkbookName);
    const QString part = partName(path);
    Workbook book(part, options.folder);
    if (!book.isOpen()) {
        result.error = fileError(part, QStringLiteral("не удается создать файл"));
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
        QFile::remove(part);
        result.error = fileError(path, QStringLiteral("лист «Вопросы» не создается"));
        return result;
    }
    writeQuestions(book, questions, sheets);

    Progress progress(options.progress, total);
    progress.start();
    for (const auto &[name, info] : sheets) {
        lxw_worksheet *sheet = book.addSheet(name);
        if (!sheet) {
            book.close();
            QFile::remove(part);
            result.error = fileError(path, QStringLiteral("лист «%1» не создается").arg(name));
            return result;
        }
        const WideTable table(*info);
        const std::vector<Column> &columns = table.columns();
        for (int c = 0; c < int(columns.size()); ++c) {
            const Column &col = columns[std::size_t(c)];
            const double width = col.kind == Column::Source                                                   ? 40
                                 : col.kind == Column::TerritoryName || col.kind == Column::AgeLabel          ? 26
                                 : col.kind == Column::Date || col.kind == Column::FileName                   ? 13
                                 : col.kind == Column::Answer && col.row->kind == results::RowShape::FreeText ? 30
                                                                                                              : 9;
            book.check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr));
            book.text(sheet, 0, c, col.header, book.bold());
        }
        worksheet_freeze_panes(sheet, 1, 0);

        int row = 1;
        std::vector<Cell> cells;
        QString why;
        const bool read = store.forEachRespondent(
            oneSurvey(options.selection, info->code),
            [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                table.fillRow(r, answers, cells);
                for (int c = 0; c < int(cells.size()); ++c) {
                    const Cell &cell = cells[std::size_t(c)];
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
                        book.date(sheet, row, c, cell.date);
                        break;
                    }
                }
                ++row;
                progress.step();
                // Excel's sheet ends at row 1,048,576.
                return row < 1048576;
            },
            &why);
        if (!read) {
            book.close();
            QFile::remove(part);
            result.error = why;
            return result;
        }
        if (row >= 1048576)
            result.notes << QStringLiteral("Лист «%1»: Excel вмещает не больше 1 048 575 строк, остальные респонденты "
                                           "этого листа не выгружены; выгрузите их в CSV или SPSS.")
                                .arg(name);
        book.check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(std::max(row - 1, 1)), lxw_col_t(columns.size() - 1)));
    }

    const lxw_error e = book.close();
    if (e != LXW_NO_ERROR) {
        QFile::remove(part);
        result.error = fileError(path, QString::fromUtf8(lxw_strerror(e)));
        return result;
    }
    if (!publish(part, path, &result.error))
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
