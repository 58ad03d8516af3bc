#include "collect/PackedAnswers.h"

#include "collect/Utf8Writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace collect::packed {
namespace {

// The packed form is written through a pointer into room made beforehand (Room tells how
// much a value may take at most): no check of the buffer's size for each character.
char *putNumber(char *to, int n)
{
    return std::to_chars(to, to + 11, n).ptr; // "-2147483648" at most
}

// The most a value takes with its quotes: each UTF-16 unit three bytes of UTF-8 at most, or six
// as \u00XX.
qsizetype room(const QString &text)
{
    return 2 + 6 * text.size();
}

// A JSON string: the quote and the backslash escaped, control characters as \u00XX, the rest
// as UTF-8.
char *putString(char *to, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    *to++ = '"';
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    while (c < end) {
        const char16_t u = c->unicode();
        if (u >= 0x80) {
            to = utf8writer::put(to, c, end);
            continue;
        }
        ++c;
        if (u == '"' || u == '\\') {
            *to++ = '\\';
            *to++ = char(u);
        } else if (u < 0x20) {
            *to++ = '\\';
            *to++ = 'u';
            *to++ = '0';
            *to++ = '0';
            *to++ = hex[u >> 4];
            *to++ = hex[u & 15];
        } else {
            *to++ = char(u);
        }
    }
    *to++ = '"';
    return to;
}

// The strict reading of the shape this program writes (and of the same with JSON's white
// space, as PostgreSQL's json functions write it); anything else goes to QJsonDocument.
class Reader
{
public:
    Reader(const char *text, qsizetype size) : m_at(text), m_end(text + size) { }

    bool answers(std::vector<results::Answer> &out)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return atEnd();
        // A comma promises another triple, so "[[1,3,"1"],]" fails at the next '['.
        do {
            results::Answer a;
            if (!take('[') || !number(a.page) || !take(',') || !number(a.row) || !take(',') || !string(a.value)
                || !take(']'))
                return false;
            out.push_back(std::move(a));
        } while (take(','));
        return take(']') && atEnd();
    }

private:
    void space()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool take(char c)
    {
        space();
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        space();
        return m_at == m_end;
    }
    bool number(int &n)
    {
        space();
        // from_chars stops at the first character that is no digit: of "1.0" it takes the 1, the
        // caller's take(',') then meets the dot, and the text goes to the general reader.
        const auto [end, ec] = std::from_chars(m_at, m_end, n);
        if (ec != std::errc() || end == m_at)
            return false;
        m_at = end;
        return true;
    }
    bool string(QString &value)
    {
        if (!take('"'))
            return false;
        const char *start = m_at;
        while (m_at < m_end && *m_at != '"' && *m_at != '\\')
            ++m_at;
        if (m_at < m_end && *m_at == '"') {
            value = QString::fromUtf8(start, m_at - start);
            ++m_at;
            return true;
        }
        return false; // an escape: the general reader takes it
    }

    const char *m_at;
    const char *m_end;
};

bool decodeGeneral(const char *text, qsizetype size, std::vector<results::Answer> &answers)
{
    QJsonParseError error;
    // fromRawData copies nothing, so the caller's text must stay in place until the parse is over.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text, size), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    for (const QJsonValue &item : document.array()) {
        const QJsonArray triple = item.toArray();
        if (!item.isArray() || triple.size() != 3 || !triple[0].isDouble() || !triple[1].isDouble()
            || !triple[2].isString())
            return false;
        answers.push_back(results::Answer{triple[0].toInt(), triple[1].toInt(), triple[2].toString()});
    }
    return true;
}

} // namespace

bool encode(const std::vector<results::Answer> &answers, QByteArray &out)
{
    const auto before = [](const results::Answer &a, const results::Answer &b) {
        return a.page < b.page || (a.page == b.page && a.row < b.row);
    };
    // The reader hands them over in order; anything else is put in order here.
    std::vector<const results::Answer *> order;
    const bool sorted = std::is_sorted(answers.begin(), answers.end(), before);
    if (!sorted) {
        order.reserve(answers.size());
        for (const results::Answer &a : answers)
            order.push_back(&a);
        std::stable_sort(order.begin(), order.end(), [&](auto *a, auto *b) { return before(*a, *b); });
    }
    const auto at = [&](std::size_t i) -> const results::Answer & { return sorted ? answers[i] : *order[i]; };
    qsizetype most = 2;
    for (const results::Answer &a : answers)
        most += 1 + 2 + 11 + 1 + 11 + 1 + room(a.value);
    // Written into room of this thread's own, kept from file to file, then copied at its size:
    // one allocation for the result, and no more room held than it needs.
    thread_local std::vector<char> scratch;
    if (scratch.size() < std::size_t(most))
        scratch.resize(std::size_t(most));
    char *const start = scratch.data();
    char *to = start;
    *to++ = '[';
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const results::Answer &a = at(i);
        if (i) {
            if (!before(at(i - 1), a)) {
                out.clear();
                return false; // a page and row twice
            }
            *to++ = ',';
        }
        *to++ = '[';
        to = putNumber(to, a.page);
        *to++ = ',';
        to = putNumber(to, a.row);
        *to++ = ',';
        to = putString(to, a.value);
        *to++ = ']';
    }
    *to++ = ']';
    out.resize(to - start);
    std::memcpy(out.data(), start, std::size_t(to - start));
    return true;
}

bool decode(const char *text, qsizetype size, std::vector<results::Answer> &answers)
{
    answers.clear();
    if (Reader(text, size).answers(answers))
        return true;
    // Reader may have stored some triples before it refused; left in, they would come twice.
    answers.clear();
    return decodeGeneral(text, size, answers);
}

} // namespace collect::packed
