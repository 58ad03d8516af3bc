/*
 * Builds a description of what a survey's pages accept, and checks a saved answers file against
 * it. A single Reader makes one pass over the bytes: it cuts them into lines, checks the four
 * header lines, then checks the answer lines one by one. The survey code on the second line picks
 * the SurveyShape that the age code and the answers are judged by, so the steps can't be
 * reordered. The first fault ends the reading, and the caller gets its line number and a Russian
 * sentence instead of any parsed data.
 */
#include "runner/ResultsReader.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace results {

// Both ends of the page range count: lastQuestion 4 gives five pages, and page p of a file is
// later looked up at index p - 1. A negative lastQuestion gives a shape with no pages.
SurveyShape shapeOf(int code, const QuestionTable &table, int lastQuestion, std::vector<int> ageCodes)
{
    SurveyShape shape;
    shape.code = code;
    shape.ageCodes = std::move(ageCodes);
    for (int r = 0; r <= lastQuestion; ++r) {
        const QuestionRecord &record = table.row(r);
        PageShape page;
        // The new rows start out Absent, so the Absent case below has nothing to set.
        page.rows.resize(QuestionRecord::RowCount);
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            RowShape &row = page.rows[std::size_t(n - 1)];
            switch (rowMode(record, n)) {
            case RowMode::Absent:
                break;
            case RowMode::Tick:
                // Tick mode covers free-text rows as well. They are told apart by the answer's own
                // text, because one holds the value 1 and the other holds whatever was typed.
                row.kind = convention::isFreeText(record.answerText(n)) ? RowShape::FreeText : RowShape::Tick;
                break;
            case RowMode::DropDown:
                row.kind = RowShape::List;
                // The list comes from the page's scale, not from the row, so the list rows of one
                // page get the same upper limit.
                row.items = int(convention::scaleItemList(record.scaleItems()).size());
                break;
            }
        }
        shape.pages.push_back(std::move(page));
    }
    return shape;
}

namespace {

// "1 страница", "2 страницы", "5 страниц".
QString counted(qsizetype n, const char16_t *one, const char16_t *few, const char16_t *many)
{
    // The last two digits are tested first because 11 to 14 take the "many" form whatever their
    // last digit is: 21 gives "21 строка" and 22 gives "22 строки", but 11 and 112 give "строк".
    // Zero also falls through to "many".
    const qsizetype tens = n % 100;
    const qsizetype units = n % 10;
    const char16_t *word = (tens >= 11 && tens <= 14)   ? many
                           : units == 1                 ? one
                           : (units >= 2 && units <= 4) ? few
                                                        : many;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf16(word);
}

// A piece of the file as the reason quotes it: short, on one line.
QString quoted(QStringView text)
{
    constexpr qsizetype kMax = 40;
    QString shown;
    for (QChar c : text.left(kMax)) {
        const char16_t u = c.unicode();
        // Control characters, tabs among them, become question marks so that a damaged line can't
        // break up the message.
        shown += (u < 0x20 || u == 0x7F) ? QChar(u'?') : c;
    }
    // Tests the full length, not the cut one: a text of 40 characters is shown whole, one of 41
    // loses its last character and gains the ellipsis.
    if (text.size() > kMax)
        shown += QChar(u'…');
    return QStringLiteral("«%1»").arg(shown);
}

// A number as the program writes it: decimal digits, no sign, no leading zero, no spaces.
// -1 for anything else.
int strictNumber(QStringView text)
{
    // Six digits at most keep the value within 999999, so the sum below can't overflow an int. A
    // lone "0" passes and "07" does not. Callers therefore check for zero themselves, where it is
    // out of range.
    if (text.isEmpty() || text.size() > 6 || (text.size() > 1 && text.at(0) == QLatin1Char('0')))
        return -1;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Codes for a message, in the order given: 1, 2, 3 becomes "1–3", while 1, 2, 4 becomes "1, 2, 4".
// A single code stands alone, and an empty list gives an empty string.
QString ageCodeList(const std::vector<int> &codes)
{
    if (codes.size() == 1)
        return QString::number(codes.front());
    bool consecutive = true;
    for (std::size_t i = 1; i < codes.size(); ++i)
        consecutive = consecutive && codes[i] == codes[i - 1] + 1;
    if (consecutive && !codes.empty())
        return QStringLiteral("%1–%2").arg(codes.front()).arg(codes.back());
    QStringList parts;
    for (int c : codes)
        parts << QString::number(c);
    return parts.join(QStringLiteral(", "));
}

struct Fault
{
    int line = 0;
    QString reason;
};

// One line of the file: where its bytes are, and how it was ended.
struct RawLine
{
    qsizetype begin = 0;
    qsizetype end = 0; // past the last byte of the text
};

constexpr int kHeaderLines = 4;
// The highest territory number, itself allowed.
constexpr int kTerritories = 40;

// Good for one run: the lines pile up in m_lines and the result is moved out of m_file at the end.
// It keeps references to the bytes and the lookup, so both must outlive it.
class Reader
{
public:
    Reader(const QByteArray &bytes, const ShapeLookup &shapes) : m_bytes(bytes), m_shapes(shapes) { }

    ReadOutcome run()
    {
        ReadOutcome out;
        // The order matters: header() needs the lines from split(), and answers() needs the shape
        // that header() finds. The short circuit stops at the first step that fails, so m_fault is
        // never overwritten by a later one.
        if (!split() || !header() || !answers()) {
            out.line = m_fault.line;
            out.reason = m_fault.reason;
            // out.file is still empty here. What was parsed before the fault stays behind in
            // m_file.
            return out;
        }
        out.ok = true;
        out.file = std::move(m_file);
        return out;
    }

private:
    // Always returns false, so a check can record its fault and leave in one statement.
    bool fail(int line, QString reason)
    {
        m_fault = Fault{line, std::move(reason)};
        return false;
    }

    // Cuts the bytes into lines: every line ended by CR LF, or every line by LF alone.
    bool split()
    {
        if (m_bytes.isEmpty())
            return fail(0, QStringLiteral("файл пуст"));
        enum End { Unknown, CrLf, Lf } ending = Unknown;
        const char *data = m_bytes.constData();
        const qsizetype size = m_bytes.size();
        qsizetype begin = 0;
        int lineNo = 1;
        for (qsizetype i = 0; i < size; ++i) {
            const unsigned char b = static_cast<unsigned char>(data[i]);
            if (b == '\n') {
                // The i > begin test keeps the look back inside the current line, and at the very
                // first byte inside the buffer.
                const bool crlf = i > begin && data[i - 1] == '\r';
                const End here = crlf ? CrLf : Lf;
                if (ending == Unknown) {
                    ending = here;
                } else if (here != ending) {
                    return fail(
                        lineNo,
                        here == Lf
                            ? QStringLiteral("строка кончается переводом строки LF без CR, а строки выше — CR LF")
                            : QStringLiteral("строка кончается CR LF, а строки выше — одним переводом строки LF"));
                }
                // The CR is left out of the text along with the LF, so later comparisons such as
                // the one with "1" see only the value.
                m_lines.push_back(RawLine{begin, crlf ? i - 1 : i});
                begin = i + 1;
                ++lineNo;
            } else if (b == '\r') {
                // A CR passes only directly before an LF. The pair is then handled at the LF, on
                // the next turn of the loop.
                if (i + 1 >= size || data[i + 1] != '\n')
                    return fail(lineNo, QStringLiteral("символ возврата каретки (CR) без перевода строки"));
            } else if (b == 0x98) {
                // Checked on the raw bytes, before any decoding, while the line number is at hand.
                return fail(lineNo, QStringLiteral("байт 0x98, которого нет в кодировке Windows-1251"));
            } else if (b == 0) {
                return fail(lineNo, QStringLiteral("нулевой байт: файл поврежден"));
            }
        }
        // When the last byte is a line feed, begin equals size. Anything left over is a line cut
        // short, which is refused even if its text would parse.
        if (begin < size)
            return fail(lineNo,
                        QStringLiteral("последняя строка не закончена переводом строки: файл записан не до конца"));
        m_file.lfOnly = ending == Lf;
        return true;
    }

    // Decodes one line on demand. The byte array only wraps a stretch of m_bytes without copying
    // it, and lives just until the decoding is done.
    QString text(std::size_t index) const
    {
        const RawLine &l = m_lines[index];
        return cp1251::decode(QByteArray::fromRawData(m_bytes.constData() + l.begin, l.end - l.begin));
    }

    bool header()
    {
        if (m_lines.size() < std::size_t(kHeaderLines))
            return fail(int(m_lines.size()) + 1,
                        QStringLiteral("файл кончается в заголовке: в нем %1 из четырех")
                            .arg(counted(qsizetype(m_lines.size()), u"строка", u"строки", u"строк")));
        Header &h = m_file.header;

        const QString date = text(0);
        // The length is tested first, so the fixed positions read here and in the lambda below are
        // within the string.
        bool dateForm = date.size() == 10 && date.at(2) == QLatin1Char('.') && date.at(5) == QLatin1Char('.');
        int day = 0, month = 0, year = 0;
        if (dateForm) {
            auto digits = [&](qsizetype from, qsizetype n, int &value) {
                for (qsizetype i = from; i < from + n; ++i) {
                    const QChar c = date.at(i);
                    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                        return false;
                    value = value * 10 + (c.unicode() - u'0');
                }
                return true;
            };
            dateForm = digits(0, 2, day) && digits(3, 2, month) && digits(6, 4, year);
        }
        if (!dateForm)
            return fail(1, QStringLiteral("%1 — не дата вида дд.мм.гггг").arg(quoted(date)));
        // The form alone lets 31.02.2020 through. QDate finds it invalid, which gets a message of
        // its own.
        h.date = QDate(year, month, day);
        if (!h.date.isValid())
            return fail(1, QStringLiteral("даты %1 не бывает").arg(date));

        const QString code = text(1);
        h.surveyCode = strictNumber(code);
        if (h.surveyCode < 0)
            return fail(2, QStringLiteral("%1 — не код анкеты").arg(quoted(code)));
        // An empty lookup counts as knowing no survey, since calling an empty std::function would
        // throw. The shape is kept by pointer and must stay alive until answers() has finished.
        m_shape = m_shapes ? m_shapes(h.surveyCode) : nullptr;
        if (!m_shape)
            return fail(2, QStringLiteral("анкеты с кодом %1 нет").arg(h.surveyCode));

        const QString age = text(2);
        h.ageCode = strictNumber(age);
        if (h.ageCode < 0)
            return fail(3, QStringLiteral("%1 — не код возраста").arg(quoted(age)));
        // A shape with exactly one age code belongs to a survey that doesn't ask the age, so the
        // message says that instead of listing choices.
        if (std::find(m_shape->ageCodes.begin(), m_shape->ageCodes.end(), h.ageCode) == m_shape->ageCodes.end()) {
            if (m_shape->ageCodes.size() == 1)
                return fail(3, QStringLiteral("код возраста %1, а анкета %2 возраст не спрашивает (ее код возраста %3)")
                                   .arg(h.ageCode)
                                   .arg(h.surveyCode)
                                   .arg(ageCodeList(m_shape->ageCodes)));
            return fail(3, QStringLiteral("кода возраста %1 нет в анкете %2 (в ней коды %3)")
                               .arg(h.ageCode)
                               .arg(h.surveyCode)
                               .arg(ageCodeList(m_shape->ageCodes)));
        }

        const QString territory = text(3);
        h.territory = strictNumber(territory);
        if (h.territory < 0)
            return fail(4, QStringLiteral("%1 — не номер территории").arg(quoted(territory)));
        if (h.territory < 1 || h.territory > kTerritories)
            return fail(4,
                        QStringLiteral("территории %1 нет (их номера от 1 до %2)").arg(h.territory).arg(kTerritories));
        return true;
    }

    // Pages may be skipped but not go backwards, and rows may come in any order within a page,
    // each once. A file with no lines after the header passes with no answers.
    bool answers()
    {
        const int pageCount = int(m_shape->pages.size());
        int lastPage = 0;
        // One slot more than there are rows, so that row numbers index directly and slot 0 stays
        // unused.
        std::bitset<QuestionRecord::RowCount + 1> rowsSeen;
        std::array<int, QuestionRecord::RowCount + 1> rowLine{};
        bool previousFreeText = false;
        m_file.answers.reserve(m_lines.size() - kHeaderLines);
        for (std::size_t i = kHeaderLines; i < m_lines.size(); ++i) {
            const int lineNo = int(i) + 1;
            const QString line = text(i);
            // Only the first two commas divide the line, so the value may hold more: "3,5,да, нет"
            // is page 3, row 5, value "да, нет".
            const qsizetype first = line.indexOf(QLatin1Char(','));
            const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
            if (second < 0) {
                QString reason = line.isEmpty()
                                     ? QStringLiteral("пустая строка, а ждется ответ «страница,вариант,значение»")
                                     : QStringLiteral("%1 — не ответ «страница,вариант,значение»").arg(quoted(line));
                // A line break inside a typed answer would leave its tail as a line of its own,
                // usually without two commas. The hint is added only when the line just above was
                // a free-text answer.
                if (previousFreeText)
                    reason += QStringLiteral("; возможно, текст ответа в строке %1 разорван переводом строки")
                                  .arg(lineNo - 1);
                return fail(lineNo, reason);
            }
            const QStringView pageField = QStringView(line).left(first);
            const QStringView rowField = QStringView(line).mid(first + 1, second - first - 1);
            Answer answer;
            answer.value = line.mid(second + 1);

            answer.page = strictNumber(pageField);
            if (answer.page < 0)
                return fail(lineNo, QStringLiteral("%1 — не номер страницы").arg(quoted(pageField)));
            if (answer.page < 1 || answer.page > pageCount)
                return fail(lineNo, QStringLiteral("страница %1 вне анкеты (в анкете %2)")
                                        .arg(answer.page)
                                        .arg(counted(pageCount, u"страница", u"страницы", u"страниц")));
            if (answer.page < lastPage)
                return fail(lineNo, QStringLiteral("страница %1 после страницы %2: страницы должны идти по возрастанию")
                                        .arg(answer.page)
                                        .arg(lastPage));
            // Page numbers start at 1 and lastPage at 0, so the first answer comes through here
            // too. rowLine needs no reset, as an entry is read only when its bit in rowsSeen is
            // set, and the two are written together.
            if (answer.page != lastPage) {
                rowsSeen.reset();
                lastPage = answer.page;
            }

            const PageShape &page = m_shape->pages[std::size_t(answer.page - 1)];
            answer.row = strictNumber(rowField);
            if (answer.row < 0)
                return fail(lineNo, QStringLiteral("%1 — не номер варианта ответа").arg(quoted(rowField)));
            const RowShape *row = answer.row >= 1 && answer.row <= QuestionRecord::RowCount
                                      ? &page.rows[std::size_t(answer.row - 1)]
                                      : nullptr;
            // A row number outside the page and a row the page doesn't use get the same message,
            // which counts the rows that do exist.
            if (!row || row->kind == RowShape::Absent) {
                int present = 0;
                for (const RowShape &r : page.rows)
                    present += r.kind != RowShape::Absent;
                return fail(lineNo, QStringLiteral("на странице %1 нет варианта ответа %2 (на ней %3)")
                                        .arg(answer.page)
                                        .arg(answer.row)
                                        .arg(counted(present, u"вариант", u"варианта", u"вариантов")));
            }
            if (rowsSeen.test(std::size_t(answer.row)))
                return fail(lineNo, QStringLiteral("вариант %1 страницы %2 уже записан в строке %3")
                                        .arg(answer.row)
                                        .arg(answer.page)
                                        .arg(rowLine[std::size_t(answer.row)]));
            rowsSeen.set(std::size_t(answer.row));
            rowLine[std::size_t(answer.row)] = lineNo;

            switch (row->kind) {
            case RowShape::Tick:
                if (answer.value != QLatin1String("1"))
                    return fail(lineNo, QStringLiteral("вариант %1 страницы %2 отмечается значением 1, а записано %3")
                                            .arg(answer.row)
                                            .arg(answer.page)
                                            .arg(quoted(answer.value)));
                break;
            case RowShape::List: {
                const int item = strictNumber(answer.value);
                if (item < 0)
                    return fail(lineNo,
                                QStringLiteral(
                                    "для варианта %1 страницы %2 записано %3, а нужен номер пункта списка (от 1 до %4)")
                                    .arg(answer.row)
                                    .arg(answer.page)
                                    .arg(quoted(answer.value))
                                    .arg(row->items));
                // Catches 0 as well, which strictNumber accepts as a number. Items are numbered
                // from 1.
                if (item < 1 || item > row->items)
                    return fail(lineNo, QStringLiteral("пункта %1 нет в списке варианта %2 страницы %3 (в списке %4)")
                                            .arg(item)
                                            .arg(answer.row)
                                            .arg(answer.page)
                                            .arg(counted(row->items, u"пункт", u"пункта", u"пунктов")));
                break;
            }
            // Free text is taken as it stands, empty included. Absent rows were refused above and
            // are listed only to complete the switch.
            case RowShape::FreeText:
            case RowShape::Absent:
                break;
            }
            previousFreeText = row->kind == RowShape::FreeText;
            m_file.answers.push_back(std::move(answer));
        }
        return true;
    }

    const QByteArray &m_bytes;
    const ShapeLookup &m_shapes;
    const SurveyShape *m_shape = nullptr;
    std::vector<RawLine> m_lines;
    ParsedFile m_file;
    Fault m_fault;
};

} // namespace

ReadOutcome readResults(const QByteArray &bytes, const ShapeLookup &shapes)
{
    return Reader(bytes, shapes).run();
}

} // namespace results
