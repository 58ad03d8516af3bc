/*
 * Escapes values for the text form of PostgreSQL's COPY and parses its binary form in place. The
 * append functions add to the end of the caller's buffer and write no delimiter or line end. For
 * reading, skipHeader comes first, then readFields row by row until it sets last, both moving the
 * same pointer on. Fields point into the message, so it must outlive them.
 */
#include "collect/PgCopy.h"

#include <charconv>

namespace collect::pgcopy {

void appendTextField(QByteArray &out, const QString &text)
{
    // Most values are a digit or a few plain letters: straight in, a byte a character.
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    qsizetype plain = 0;
    while (plain < n && c[plain].unicode() < 0x80 && c[plain].unicode() != '\\' && c[plain].unicode() >= 0x20)
        ++plain;
    if (plain == n) {
        const qsizetype at = out.size();
        out.resize(at + n);
        char *to = out.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            to[i] = char(c[i].unicode());
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    // Going byte by byte is sound: UTF-8 gives every non-ASCII character bytes of 0x80 and up,
    // which match no case.
    for (char b : utf8) {
        switch (b) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += b;
        }
    }
}

void appendTextBytes(QByteArray &out, const QByteArray &bytes)
{
    if (!bytes.contains('\\')) {
        out += bytes;
        return;
    }
    // A packed \" goes out as \\" so that COPY restores the single backslash.
    for (char b : bytes) {
        if (b == '\\')
            out += '\\';
        out += b;
    }
}

void appendNumber(QByteArray &out, qint64 n)
{
    // The longest qint64 takes 20 characters with its sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end - digits);
}

bool skipHeader(const char *&at, const char *end)
{
    static const char Signature[] = "PGCOPY\n\377\r\n";
    // 19 is the signature's 11 bytes (the literal's closing zero included), 4 of flags and 4 of
    // extension length.
    if (end - at < 19 || std::memcmp(at, Signature, 11) != 0)
        return false;
    const qint32 extension = int32At(at + 15);
    if (extension < 0 || end - at < 19 + extension)
        return false;
    at += 19 + extension;
    return true;
}

bool readFields(const char *&at, const char *end, Field *fields, int count, bool *last)
{
    *last = false;
    if (end - at < 2)
        return false;
    const qint16 n = int16At(at);
    at += 2;
    if (n == -1) {
        *last = true;
        return true;
    }
    if (n != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (end - at < 4)
            return false;
        const qint32 size = int32At(at);
        at += 4;
        // -1 is NULL and gets null data; 0 is an empty value with a real pointer. On false, at may
        // already stand inside the row.
        if (size < -1 || size > end - at)
            return false;
        fields[i].size = size;
        fields[i].data = size >= 0 ? at : nullptr;
        if (size > 0)
            at += size;
    }
    return true;
}

bool integerOf(const Field &f, qint64 *n)
{
    // NULL's size of -1 falls to default, leaving n untouched.
    switch (f.size) {
    case 2:
        *n = int16At(f.data);
        return true;
    case 4:
        *n = int32At(f.data);
        return true;
    case 8:
        *n = int64At(f.data);
        return true;
    default:
        return false;
    }
}

} // namespace collect::pgcopy
