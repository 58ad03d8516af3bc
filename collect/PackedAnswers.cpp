/*
 * Turns a respondent's answers into compact JSON text and back. encode orders pointers to the
 * answers and writes the triples into one buffer through appendNumber and appendString. decode
 * first lets Reader scan the text, which builds no JSON tree, and where Reader refuses it starts
 * again with QJsonDocument. Nothing is kept between calls, and both public functions clear their
 * output before they fill it.
 */
#include "collect/PackedAnswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <charconv>

namespace collect::packed {
namespace {

void appendNumber(QByteArray &out, int n)
{
    // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room and
    // its error code needs no check.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end - digits);
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    qsizetype plain = 0;
    // Counts the leading characters that JSON takes as they are; the text qualifies for the quick
    // way only if the count reaches its end.
    while (plain < n && c[plain].unicode() >= 0x20 && c[plain].unicode() < 0x80 && c[plain] != u'"'
           && c[plain] != u'\\')
        ++plain;
    if (plain == n) {
        // Most values are a digit or two: straight in, with no conversion.
        const qsizetype at = out.size();
        out.resize(at + n);
        for (qsizetype i = 0; i < n; ++i)
            out[at + i] = char(c[i].unicode());
    } else {
        static const char hex[] = "0123456789abcdef";
        // Starts again from the first character, on UTF-8 bytes. Every byte of a multi-byte
        // character is 0x80 or more, so none can be taken for a quote, a backslash or a control
        // character.
        for (char b : text.toUtf8()) {
            const auto u = static_cast<unsigned char>(b);
            if (b == '"' || b == '\\') {
                out += '\\';
                out += b;
            } else if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += b;
            }
        }
    }
    out += '"';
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
    order.reserve(answers.size());
    for (const results::Answer &a : answers)
        order.push_back(&a);
    // Answers already in order cost one linear pass and no sort.
    if (!std::is_sorted(order.begin(), order.end(), [&](auto *a, auto *b) { return before(*a, *b); }))
        std::stable_sort(order.begin(), order.end(), [&](auto *a, auto *b) { return before(*a, *b); });
    out.clear();
    out.reserve(qsizetype(answers.size()) * 12 + 2);
    out += '[';
    for (std::size_t i = 0; i < order.size(); ++i) {
        const results::Answer &a = *order[i];
        if (i) {
            // Once sorted, equal page and row stand side by side, so a neighbour that is not
            // strictly before this one is a duplicate: (2,1) followed by (2,1) empties out and
            // fails.
            if (!before(*order[i - 1], a)) {
                out.clear();
                return false;
            }
            out += ',';
        }
        out += '[';
        appendNumber(out, a.page);
        out += ',';
        appendNumber(out, a.row);
        out += ',';
        appendString(out, a.value);
        out += ']';
    }
    out += ']';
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
