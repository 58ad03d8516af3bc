/*
 * Checks the bytes of a results file against the shape of its survey and gives back either the
 * parsed answers with an identity, or the first fault with its line and a reason in Russian. A
 * Reader does this in five stages (split, decode, header, answers, complete) that hand their
 * findings on through its members, so their order is fixed and the first failing stage ends the
 * reading. shapeOf builds the shapes these stages test against, with page p + 1 coming from table
 * row p. canonicalForm and identityOf give files with the same header and answers the same SHA-256
 * even where their encoding, line ends or row order differ. rereadAsUtf8 works apart from the
 * reader, on values already parsed.
 */
#include "results/ResultsReader.h"

#include "platform/Cp1251.h"
#include "platform/Utf8.h"
#include "results/PageRules.h"
#include "results/ResultCodes.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>

namespace results {

// Turns table rows 0 to lastQuestion into pages in the same order. complete() later asks the rules
// about table row p for page index p, so a row left out here would shift every page after it onto
// the wrong rules.
SurveyShape shapeOf(int code, const QuestionTable &table, int lastQuestion, std::vector<int> ageCodes)
{
    SurveyShape shape;
    shape.code = code;
    shape.ageCodes = std::move(ageCodes);
    shape.table = table;
    // The last question is included: lastQuestion 4 gives five pages, which the file numbers 1 to
    // 5.
    for (int r = 0; r <= lastQuestion; ++r) {
        const QuestionRecord &record = table.row(r);
        PageShape page;
        // Row n stands at index n - 1, and absent rows keep their slot too, so answers() can index
        // by the row number from the file without a search.
        page.rows.resize(QuestionRecord::RowCount);
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            RowShape &row = page.rows[std::size_t(n - 1)];
            switch (rowMode(record, n)) {
            // The slot stays as it was default-built.
            case RowMode::Absent:
                break;
            case RowMode::Tick:
                // Both kinds are rows that get ticked; the answer text decides whether the file
                // holds a 1 for the row or what the respondent typed.
                row.kind = convention::isFreeText(record.answerText(n)) ? RowShape::FreeText : RowShape::Tick;
                break;
            case RowMode::DropDown:
                row.kind = RowShape::List;
                // This count is the highest item number answers() accepts for the row, counting
                // from 1.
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
    // The word follows the last digit, except that 11 to 14 take the third form whatever digit
    // they end in: 21 gives «страница», 22 «страницы», 25 and 0 «страниц», while 112 has tens 12
    // and gives «страниц» too.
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
    // Counted in UTF-16 units. A text of exactly 40 is shown whole; from 41 on it is cut and an
    // ellipsis tells that more follows.
    constexpr qsizetype kMax = 40;
    QString shown;
    for (QChar c : text.left(kMax)) {
        const char16_t u = c.unicode();
        // Control characters become question marks, so a tab or another such byte from a damaged
        // file can't upset the message.
        shown += (u < 0x20 || u == 0x7F) ? QChar(u'?') : c;
    }
    if (text.size() > kMax)
        shown += QChar(u'…');
    return QStringLiteral("«%1»").arg(shown);
}

// A number as the program writes it: decimal digits, no sign, no leading zero, no spaces.
// -1 for anything else.
int strictNumber(QStringView text)
{
    // Six digits at most keep the value within 999999, so the sum below can't overflow an int. "0"
    // passes while "05" and "00" do not; whether zero makes sense is left to the caller's range
    // check.
    if (text.isEmpty() || text.size() > 6 || (text.size() > 1 && text.at(0) == QLatin1Char('0')))
        return -1;
    int value = 0;
    for (QChar c : text) {
        // The comparison is with ASCII digits alone; digits of other scripts are refused, which
        // QChar::isDigit would let through.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Joins the codes for a message: 1, 2, 3 become "1–3", and 1, 3, 4 become "1, 3, 4". A single code
// is handled first, or it would come out as a range from itself to itself; an empty list passes
// both shortcuts and gives an empty string.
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

// Whether a character is one a respondent types into the program: ASCII, a Russian letter, or
// one of the signs of Windows-1251 a keyboard or a text's autocorrection gives (quotes, dashes,
// the ellipsis, «№», the degree, the bullet).
bool typeable(char32_t c)
{
    // Control characters count as typeable here as well, since the question is only which encoding
    // the bytes are in.
    if (c < 0x80)
        return true;
    // The range runs from А to я; Ё (U+0401) and ё (U+0451) lie outside it and need their own
    // tests.
    if ((c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451)
        return true;
    switch (c) {
    case 0xAB: case 0xBB: case 0xB0: case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201C:
    case 0x201D: case 0x201E: case 0x2026: case 0x2116: case 0x2022:
        return true;
    default:
        return false;
    }
}

// Whether valid UTF-8 bytes beyond ASCII are a UTF-8 text rather than the program's own
// Windows-1251: only where the Windows-1251 reading is not text a respondent could type, and the
// UTF-8 reading is (or holds Russian letters: a UTF-8 text with a sign Windows-1251 lacks, which
// the reading then refuses by name). A copy re-saved as UTF-8 reads in Windows-1251 as «Р» and
// «С» each followed by a sign or a rare letter («РѕР±С‹С‡РЅРѕ»). «Р°», which reads «а» as UTF-8,
// is as likely typed as it stands, and stays Windows-1251, as do «Т°» (UTF-8 «Ұ») and «Р… В«».
bool typedAsUtf8(const char *data, qsizetype size)
{
    // The Windows-1251 reading is tried first and wins if it is plausible. For «Р°», bytes D0 B0,
    // both characters are typeable, so the function returns false although the same bytes are a
    // valid UTF-8 «а».
    bool cp1251Typeable = true;
    for (qsizetype i = 0; i < size && cp1251Typeable; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        // 0x98 is ruled out before the lookup because Windows-1251 has no character for it.
        cp1251Typeable = b < 0x80 || (b != 0x98 && typeable(cp1251::charFor(b)));
    }
    if (cp1251Typeable)
        return false;
    // The bytes must already be known as valid UTF-8. Composing first lets и followed by a
    // combining breve (U+0438 U+0306) count as the typeable й (U+0439).
    const QString text = QString::fromUtf8(data, size).normalized(QString::NormalizationForm_C);
    bool all = true, russian = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        all = all && !text.at(i).isSurrogate() && typeable(c);
        russian = russian || (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
    }
    return all || russian;
}

// The offset of the first byte that breaks UTF-8 (overlong forms and surrogates
// included), or -1 where all of it is valid.
qsizetype firstInvalidUtf8(const char *data, qsizetype size)
{
    // Steps from sequence to sequence, so the offset returned is that of the lead byte of a bad
    // sequence. It counts from data, not from the start of the file; split() adds the length of
    // the byte-order mark back.
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size;) {
        const int length = utf8::sequenceLength(p, i, size);
        if (length == 0)
            return i;
        i += length;
    }
    return -1;
}

// "0A", "00AB": upper-case hex digits, at least width of them.
QString hex(uint value, int width)
{
    // Padding never shortens: U+1F600 asked for with width 4 still shows all five digits.
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// Lets callers skip normalizing and encoding for plain ASCII, which both leave as it is.
bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The first character of the text that Windows-1251 has no byte for, or 0.
char32_t firstUnencodable(const QString &text)
{
    // Goes by code points, not UTF-16 units, so a character beyond U+FFFF is reported whole and
    // not as half of a surrogate pair.
    for (char32_t cp : text.toUcs4()) {
        if (cp1251::byteFor(cp) < 0)
            return cp;
    }
    return 0;
}

// Text as it stands in the program's own files: every character has its Windows-1251 byte.
void appendCp1251(QByteArray &out, const QString &text)
{
    // ASCII has the same bytes in Windows-1251, so each character can be narrowed directly.
    if (isAscii(text)) {
        for (QChar c : text)
            out += char(c.unicode());
        return;
    }
    out += cp1251::encode(text);
}

// The answers of one page as the window's controls held them when it was left.
void putAnswer(PageAnswers &a, const RowShape &row, const Answer &answer)
{
    // Does no checks of its own: answers() has already refused absent rows, ticks other than 1 and
    // list items out of range.
    switch (row.kind) {
    case RowShape::Tick:
        a.setTicked(answer.row, true);
        break;
    case RowShape::FreeText:
        // The row counts as ticked even where its text is empty; the page rules then judge the
        // pair of tick and memo.
        a.setTicked(answer.row, true);
        a.memo = answer.value;
        break;
    case RowShape::List:
        // The file counts list items from 1 and the page from 0, so "3" selects index 2. toInt
        // can't fail here, as answers() has passed the value through strictNumber.
        a.setSelection(answer.row, answer.value.toInt() - 1);
        break;
    case RowShape::Absent:
        break;
    }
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

// Also the index of the first answer line, as lines are indexed from 0.
constexpr int kHeaderLines = 4;

// Serves one reading: run() moves the parsed file out at the end, and the members are not reset.
// It keeps references to the bytes and to the lookup, so both must outlive it.
class Reader
{
public:
    Reader(const QByteArray &bytes, const ShapeLookup &shapes) : m_bytes(bytes), m_shapes(shapes) { }

    ReadOutcome run()
    {
        ReadOutcome out;
        // Each stage needs what the one before it left: decode() the line bounds and the encoding,
        // header() the texts, answers() the shape, complete() the answers with their line numbers.
        // The short circuit keeps a later stage from running on state that was never filled.
        if (!split() || !decode() || !header() || !answers() || !complete()) {
            out.line = m_fault.line;
            out.reason = m_fault.reason;
            return out;
        }
        out.ok = true;
        // A file in the program's own form is its canonical form already.
        const bool own = !m_file.otherForm() && m_inOrder;
        // Must come before the move below, which empties m_file. Hashing the bytes as they stand
        // spares a rebuild, and is right only if canonicalForm would give these very bytes; hence
        // the test for both form and order.
        out.sha256 = identityOf(own ? m_bytes : canonicalForm(m_file.header, m_file.answers));
        out.file = std::move(m_file);
        return out;
    }

private:
    // The false it returns lets a stage record its fault and stop in one statement.
    bool fail(int line, QString reason)
    {
        m_fault = Fault{line, std::move(reason)};
        return false;
    }

    // Cuts the bytes into lines, each ended by CR LF or by LF alone, and tells the text's
    // encoding: UTF-8 after a byte-order mark, or where the bytes are valid UTF-8 and that is
    // the only reading that gives text a respondent could type (typedAsUtf8); Windows-1251
    // otherwise, as the program writes.
    bool split()
    {
        if (m_bytes.isEmpty())
            return fail(0, QStringLiteral("файл пуст"));
        const char *data = m_bytes.constData();
        const qsizetype size = m_bytes.size();
        const bool mark = m_bytes.startsWith("\xEF\xBB\xBF");
        qsizetype begin = mark ? 3 : 0;
        const qsizetype textStart = begin;
        int lineNo = 1;
        bool beyondAscii = false;
        // A 0x98 byte is only noted at first: in UTF-8 it is an ordinary continuation byte (И is
        // D0 98). It becomes a fault once the text turns out to be Windows-1251.
        int line98 = 0;
        for (qsizetype i = begin; i < size; ++i) {
            const unsigned char b = static_cast<unsigned char>(data[i]);
            if (b == '\n') {
                // The test i > begin keeps an empty line from looking at a byte before its own
                // start. For "ab\r\n" at offset 0 the line feed is at 3 and the line's end is 2.
                const bool crlf = i > begin && data[i - 1] == '\r';
                if (!crlf)
                    m_file.otherLineEnds = true;
                m_lines.push_back(RawLine{begin, crlf ? i - 1 : i});
                begin = i + 1;
                ++lineNo;
            } else if (b == '\r') {
                // A CR is accepted just before a line feed and nowhere else, so no line's text
                // holds one.
                if (i + 1 >= size || data[i + 1] != '\n')
                    return fail(lineNo, QStringLiteral("символ возврата каретки (CR) без перевода строки"));
            } else if (b == 0) {
                return fail(lineNo, QStringLiteral("нулевой байт: файл поврежден"));
            } else if (b >= 0x80) {
                beyondAscii = true;
                if (b == 0x98 && line98 == 0)
                    line98 = lineNo;
            }
        }
        // After a closing line feed begin equals size. Bytes left over mean the last line was cut,
        // and it is refused rather than read, because a shortened value could still look valid.
        if (begin < size)
            return fail(lineNo,
                        QStringLiteral("последняя строка не закончена переводом строки: файл записан не до конца"));
        // Pure ASCII skips the check, being valid in both encodings. The result counts from
        // textStart, so the mark's length is added wherever it is used as a file offset.
        const qsizetype invalid = beyondAscii ? firstInvalidUtf8(data + textStart, size - textStart) : -1;
        if (mark && invalid >= 0)
            return fail(lineAt(textStart + invalid),
                        QStringLiteral("в начале файла метка UTF-8, а байт 0x%1 не из текста UTF-8")
                            .arg(hex(static_cast<unsigned char>(data[textStart + invalid]), 2)));
        // A mark settles the matter by itself. Unmarked ASCII stays Windows-1251, which gives the
        // same text.
        m_file.utf8 = mark || (beyondAscii && invalid < 0 && typedAsUtf8(data + textStart, size - textStart));
        if (!m_file.utf8 && line98 > 0)
            return fail(line98, QStringLiteral("байт 0x98, которого нет в кодировке Windows-1251"));
        return true;
    }

    // The line (from 1) that holds the byte at an offset.
    int lineAt(qsizetype offset) const
    {
        int line = 1;
        for (const RawLine &l : m_lines) {
            if (offset <= l.end)
                return line;
            ++line;
        }
        return line;
    }

    // The text of every line. A UTF-8 file may hold only what Windows-1251 can: the
    // program writes nothing else.
    bool decode()
    {
        m_texts.reserve(m_lines.size());
        for (const RawLine &l : m_lines) {
            // Wraps the line's bytes without copying them, which holds because m_bytes outlives
            // the loop.
            const QByteArray raw = QByteArray::fromRawData(m_bytes.constData() + l.begin, l.end - l.begin);
            if (!m_file.utf8) {
                m_texts.push_back(cp1251::decode(raw));
                continue;
            }
            QString text = QString::fromUtf8(raw);
            if (!isAscii(text)) {
                // Without composing, a й stored as и and a combining breve would be refused below,
                // since Windows-1251 has the composed letter only. It also brings both spellings
                // to the same identity.
                text = text.normalized(QString::NormalizationForm_C);
                if (const char32_t cp = firstUnencodable(text)) {
                    const char32_t one[1] = {cp};
                    // m_texts holds the lines decoded so far, so its size plus one is the number
                    // of this line.
                    return fail(
                        int(m_texts.size()) + 1,
                        QStringLiteral("знак «%1» (U+%2) не из кодировки Windows-1251: программа таких не пишет")
                            .arg(cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? QStringLiteral("?")
                                                                        : QString::fromUcs4(one, 1))
                            .arg(hex(uint(cp), 4)));
                }
            }
            m_texts.push_back(std::move(text));
        }
        return true;
    }

    const QString &text(std::size_t index) const { return m_texts[index]; }

    bool header()
    {
        if (m_lines.size() < std::size_t(kHeaderLines))
            return fail(int(m_lines.size()) + 1,
                        QStringLiteral("файл кончается в заголовке: в нем %1 из четырех")
                            .arg(counted(qsizetype(m_lines.size()), u"строка", u"строки", u"строк")));
        Header &h = m_file.header;

        const QString date = text(0);
        // The length is tested first, so the fixed positions read here and below exist.
        bool dateForm = date.size() == 10 && date.at(2) == QLatin1Char('.') && date.at(5) == QLatin1Char('.');
        int day = 0, month = 0, year = 0;
        if (dateForm) {
            // Reads a fixed width and allows leading zeros, which strictNumber would refuse: "05"
            // must give 5 here.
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
        // The form alone lets 31.02.2020 through; QDate finds that there is no such day.
        h.date = QDate(year, month, day);
        if (!h.date.isValid())
            return fail(1, QStringLiteral("даты %1 не бывает").arg(date));

        const QString code = text(1);
        h.surveyCode = strictNumber(code);
        if (h.surveyCode < 0)
            return fail(2, QStringLiteral("%1 — не код анкеты").arg(quoted(code)));
        // An empty lookup ends in the same refusal as an unknown code. The shape is not copied, so
        // what the lookup returns must stay in place until run() ends.
        m_shape = m_shapes ? m_shapes(h.surveyCode) : nullptr;
        if (!m_shape)
            return fail(2, QStringLiteral("анкеты с кодом %1 нет").arg(h.surveyCode));

        const QString age = text(2);
        h.ageCode = strictNumber(age);
        if (h.ageCode < 0)
            return fail(3, QStringLiteral("%1 — не код возраста").arg(quoted(age)));
        // The codes need not be consecutive, so this is a search in the list and not a range test.
        if (std::find(m_shape->ageCodes.begin(), m_shape->ageCodes.end(), h.ageCode) == m_shape->ageCodes.end()) {
            // A survey with a single age code does not ask the age, so the message says that
            // instead of listing codes.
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
        // Text that is no number was refused above; a well-formed 0 gets here and is reported as
        // out of range.
        if (h.territory < 1 || h.territory > codes::TerritoryCount)
            return fail(
                4,
                QStringLiteral("территории %1 нет (их номера от 1 до %2)").arg(h.territory).arg(codes::TerritoryCount));
        return true;
    }

    bool answers()
    {
        const int pageCount = int(m_shape->pages.size());
        int lastPage = 0;
        // One element more than there are rows lets both tables be indexed by the row number
        // itself, from 1.
        std::bitset<QuestionRecord::RowCount + 1> rowsSeen;
        std::array<int, QuestionRecord::RowCount + 1> rowLine{};
        bool previousFreeText = false;
        m_file.answers.reserve(m_lines.size() - kHeaderLines);
        for (std::size_t i = kHeaderLines; i < m_lines.size(); ++i) {
            const int lineNo = int(i) + 1;
            const QString line = text(i);
            // The first two commas divide the line, and later ones belong to the value: "3,2,да,
            // нет" is page 3, row 2, value "да, нет".
            const qsizetype first = line.indexOf(QLatin1Char(','));
            const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
            if (second < 0) {
                QString reason = line.isEmpty()
                                     ? QStringLiteral("пустая строка, а ожидается ответ «страница,вариант,значение»")
                                     : QStringLiteral("%1 — не ответ «страница,вариант,значение»").arg(quoted(line));
                // A line break inside a typed text leaves its rest as a line of its own, which
                // usually has no two commas; the hint sends the reader to the line above.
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
            // Pages may repeat but not go back. complete() walks the answers once and depends on
            // each page's answers standing together in ascending order.
            if (answer.page < lastPage)
                return fail(lineNo, QStringLiteral("страница %1 после страницы %2: страницы должны идти по возрастанию")
                                        .arg(answer.page)
                                        .arg(lastPage));
            // lastPage starts at 0, which is no valid page, so the first answer takes this branch
            // as well. rowLine needs no reset: it is read only for rows marked since the page
            // began.
            if (answer.page != lastPage) {
                rowsSeen.reset();
                lastPage = answer.page;
            }

            const PageShape &page = m_shape->pages[std::size_t(answer.page - 1)];
            answer.row = strictNumber(rowField);
            if (answer.row < 0)
                return fail(lineNo, QStringLiteral("%1 — не номер варианта ответа").arg(quoted(rowField)));
            // The range is tested before indexing. Row 0 and rows past RowCount give null and
            // share the message for absent rows.
            const RowShape *row = answer.row >= 1 && answer.row <= QuestionRecord::RowCount
                                      ? &page.rows[std::size_t(answer.row - 1)]
                                      : nullptr;
            if (!row || row->kind == RowShape::Absent) {
                int present = 0;
                for (const RowShape &r : page.rows)
                    present += r.kind != RowShape::Absent;
                return fail(lineNo, QStringLiteral("на странице %1 нет варианта ответа %2 (на ней %3)")
                                        .arg(answer.page)
                                        .arg(answer.row)
                                        .arg(counted(present, u"вариант", u"варианта", u"вариантов")));
            }
            // A second line for the same row is refused even if its value is the same, as the page
            // can hold one state for a row.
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
                // Malformed text gives -1 and its own message; 0 or a number past the list's end
                // is well formed and gets the message about the missing item.
                const int item = strictNumber(answer.value);
                if (item < 0)
                    return fail(lineNo,
                                QStringLiteral(
                                    "для варианта %1 страницы %2 записано %3, а нужен номер пункта списка (от 1 до %4)")
                                    .arg(answer.row)
                                    .arg(answer.page)
                                    .arg(quoted(answer.value))
                                    .arg(row->items));
                if (item < 1 || item > row->items)
                    return fail(lineNo, QStringLiteral("пункта %1 нет в списке варианта %2 страницы %3 (в списке %4)")
                                            .arg(item)
                                            .arg(answer.row)
                                            .arg(answer.page)
                                            .arg(counted(row->items, u"пункт", u"пункта", u"пунктов")));
                break;
            }
            // A free text takes any value, an empty one included.
            case RowShape::FreeText:
            case RowShape::Absent:
                break;
            }
            previousFreeText = row->kind == RowShape::FreeText;
            // Order within a page is noted, not demanded: row 3 followed by row 1 is accepted, but
            // the identity is then taken from the sorted canonical form.
            if (!m_file.answers.empty() && answer.page == m_file.answers.back().page
                && answer.row < m_file.answers.back().row)
                m_inOrder = false;
            m_file.answers.push_back(std::move(answer));
            // Kept in step with m_file.answers, so one index serves both; complete() finds the
            // line for its messages this way.
            m_answerLines.push_back(lineNo);
        }
        return true;
    }

    // Every page as the window would have let it go: the file is written only once the last
    // page is confirmed, and each page before it passed its rules on the way there. A page
    // the rules refuse, answered or left without an answer, means the file is not whole.
    bool complete()
    {
        const std::vector<Answer> &answers = m_file.answers;
        const int pageCount = int(m_shape->pages.size());
        const int lastAnswered = answers.empty() ? 0 : answers.back().page;
        std::size_t at = 0;
        bool previousAnswered = false;
        for (int p = 0; p < pageCount; ++p) {
            const PageShape &shape = m_shape->pages[std::size_t(p)];
            const std::size_t first = at;
            PageAnswers page;
            // Takes the answers of page p + 1 and leaves at on the first one of a later page.
            // Since answers() held page numbers within the survey and ascending, none is left over
            // after the last page.
            for (; at < answers.size() && answers[at].page == p + 1; ++at)
                putAnswer(page, shape.rows[std::size_t(answers[at].row - 1)], answers[at]);
            const bool answered = at > first;
            int ticks = 0;
            // Asked before the general rules so that several ticks on a one-answer page are
            // reported with their number.
            if (!rules::ticksPossible(m_shape->table.row(p), page, &ticks))
                return fail(m_answerLines[first], QStringLiteral("на странице %1 выбирается один ответ, а отмечено %2")
                                                      .arg(p + 1)
                                                      .arg(counted(ticks, u"вариант", u"варианта", u"вариантов")));
            // The verdict may depend on the page just before, so whether that page had an answer
            // goes along; for the first page this is false.
            const rules::Verdict verdict = rules::checkAnswers(m_shape->table, p, page, previousAnswered);
            // A page without answers is a fault only if the rules refuse it. The reasons go from
            // the narrowest to the widest case: answers refused, no answers in the file at all, a
            // break after the last answered page, a gap between answered pages. With pages 1 to 3
            // answered and page 4 refused, 4 > 3 tells a cut file from a gap.
            if (verdict.outcome == rules::Verdict::Refuse) {
                if (answered)
                    return fail(m_answerLines[first], QStringLiteral("ответы страницы %1 анкета не приняла бы: «%2»")
                                                          .arg(p + 1)
                                                          .arg(verdict.message));
                if (answers.empty())
                    return fail(0, QStringLiteral("в файле только заголовок, ответов нет: файл обрезан или "
                                                  "записан не до конца"));
                if (p + 1 > lastAnswered)
                    return fail(0, QStringLiteral("файл обрывается после страницы %1 из %2: на странице %3 нет "
                                                  "ответа, а без него анкету нельзя продолжить («%4»)")
                                       .arg(lastAnswered)
                                       .arg(pageCount)
                                       .arg(p + 1)
                                       .arg(verdict.message));
                return fail(0, QStringLiteral("на странице %1 нет ответа, а без него анкету нельзя продолжить («%2»)")
                                   .arg(p + 1)
                                   .arg(verdict.message));
            }
            // Set for skipped pages too, so it describes the page directly before and not the last
            // one answered.
            previousAnswered = answered;
        }
        return true;
    }

    const QByteArray &m_bytes;
    const ShapeLookup &m_shapes;
    // Null until header() finds the survey; answers() and complete() use it without a test.
    const SurveyShape *m_shape = nullptr;
    std::vector<RawLine> m_lines;
    // Has the same indexes as m_lines: text(i) is line i + 1 of the file.
    std::vector<QString> m_texts;
    std::vector<int> m_answerLines; // the line of each answer, from 1
    bool m_inOrder = true;          // the answers in page and row order, as the program writes them
    ParsedFile m_file;
    Fault m_fault;
};

} // namespace

ReadOutcome readResults(const QByteArray &bytes, const ShapeLookup &shapes)
{
    return Reader(bytes, shapes).run();
}

// Writes the header and answers as the program would: Windows-1251, CR LF, ordered by page and
// then row. It sorts pointers, so the caller's answers keep their order and no texts are copied.
// The values must be encodable in Windows-1251, as decode() ensures for parsed files.
QByteArray canonicalForm(const Header &header, const std::vector<Answer> &answers)
{
    std::vector<const Answer *> order;
    order.reserve(answers.size());
    for (const Answer &a : answers)
        order.push_back(&a);
    std::stable_sort(order.begin(), order.end(), [](const Answer *a, const Answer *b) {
        return a->page != b->page ? a->page < b->page : a->row < b->row;
    });
    QByteArray out;
    // Only an estimate for short answers; the array grows by itself when typed texts are longer.
    out.reserve(40 + qsizetype(answers.size()) * 8);
    char date[16];
    // Day and month keep their leading zeros, since header() accepts a date of exactly ten
    // characters.
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", header.date.day(), header.date.month(), header.date.year());
    out += date;
    out += "\r\n";
    for (int n : {header.surveyCode, header.ageCode, header.territory}) {
        out += QByteArray::number(n);
        out += "\r\n";
    }
    for (const Answer *a : order) {
        out += QByteArray::number(a->page);
        out += ',';
        out += QByteArray::number(a->row);
        out += ',';
        appendCp1251(out, a->value);
        out += "\r\n";
    }
    return out;
}

// Gives 64 lower-case hex digits. Comparing identities is meaningful only if the bytes passed in
// are in canonical form.
QString identityOf(const QByteArray &canonical)
{
    return QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

// Turns the values back into their Windows-1251 bytes and reads those as UTF-8: «Р°» becomes D0 B0
// and then «а». It is all or nothing: new texts are gathered aside, and on false the answers are
// unchanged.
bool rereadAsUtf8(std::vector<Answer> &answers)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(answers.size());
    bool beyondAscii = false;
    for (const Answer &a : answers) {
        QByteArray b;
        appendCp1251(b, a.value);
        for (char c : b)
            beyondAscii = beyondAscii || static_cast<unsigned char>(c) >= 0x80;
        // One value that is not valid UTF-8 rules out this reading for the whole set, as a file
        // has a single encoding.
        if (firstInvalidUtf8(b.constData(), b.size()) >= 0)
            return false;
        bytes.push_back(std::move(b));
    }
    // Plain ASCII reads the same either way, so false here means there was nothing to reread.
    if (!beyondAscii)
        return false;
    std::vector<QString> texts;
    texts.reserve(answers.size());
    for (const QByteArray &b : bytes) {
        QString text = QString::fromUtf8(b).normalized(QString::NormalizationForm_C);
        // The new text must still have Windows-1251 bytes, or canonicalForm could not write it.
        if (firstUnencodable(text))
            return false;
        texts.push_back(std::move(text));
    }
    // Reached once every value has passed, so no answer is replaced while another could still
    // fail.
    for (std::size_t i = 0; i < answers.size(); ++i)
        answers[i].value = std::move(texts[i]);
    return true;
}

} // namespace results
