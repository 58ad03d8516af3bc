#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <cstring>

// PostgreSQL's COPY data as the collector writes and reads it: the text form (the catalogue,
// the upgrades' tables) and the binary form (the respondents, both ways). Nothing here talks
// to a server.
namespace collect::pgcopy {

// The binary form's signature, no flags, no header extension.
constexpr char BinaryHeader[] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0', 0, 0, 0, 0, 0, 0, 0, 0};

// The server's dates count days, its times microseconds, from 2000-01-01 (UTC): as a day of
// the Julian calendar's count that QDate keeps, and in seconds from 1970.
constexpr qint64 EpochJulianDay = 2451545;
constexpr qint64 EpochUnixSeconds = 946684800;

// --- the text form ---------------------------------------------------------------------------

// One field: the delimiter, line ends and the escape character itself escaped, everything
// else as UTF-8 bytes.
void appendTextField(QByteArray &out, const QString &text);
// UTF-8 bytes as one field; for bytes with no control character (the packed answers), where
// only the escape character needs escaping.
void appendTextBytes(QByteArray &out, const QByteArray &bytes);
// A number in decimal digits.
void appendNumber(QByteArray &out, qint64 n);

// --- the binary form, written ----------------------------------------------------------------

// Writes one row's fields into room made beforehand (rowSize tells how much): a count of
// fields, then each field its length and its bytes, integers big-endian.
class RowWriter
{
public:
    explicit RowWriter(char *at) : m_at(at) { }

    template <typename T>
    void put(T value)
    {
        const T be = qToBigEndian(value);
        std::memcpy(m_at, &be, sizeof be);
        m_at += sizeof be;
    }
    void fields(qint16 count) { put(count); }
    void null() { put(qint32(-1)); }
    void int16(qint64 n) { put(qint32(2)), put(qint16(n)); }
    void int64(qint64 n) { put(qint32(8)), put(qint64(n)); }
    // A date as the server's count of days; the caller writes null() for no date.
    void date(qint64 julianDay) { put(qint32(4)), put(qint32(julianDay - EpochJulianDay)); }
    void bytes(QByteArrayView b)
    {
        put(qint32(b.size()));
        if (!b.empty())
            std::memcpy(m_at, b.data(), std::size_t(b.size()));
        m_at += b.size();
    }
    // A text of Latin-1 characters (digits, a hash) written a byte each, no conversion.
    void latin1(const QString &text)
    {
        put(qint32(text.size()));
        for (const QChar c : text)
            *m_at++ = char(c.unicode());
    }
    char *end() const { return m_at; }

private:
    char *m_at;
};

// The row's end: a count of -1 fields.
inline void appendTrailer(QByteArray &out)
{
    const qint16 be = qToBigEndian(qint16(-1));
    out.append(reinterpret_cast<const char *>(&be), sizeof be);
}

// --- the binary form, read -------------------------------------------------------------------

inline qint16 int16At(const char *p)
{
    return qint16((uchar(p[0]) << 8) | uchar(p[1]));
}

inline qint32 int32At(const char *p)
{
    return qint32((quint32(uchar(p[0])) << 24) | (quint32(uchar(p[1])) << 16) | (quint32(uchar(p[2])) << 8)
                  | quint32(uchar(p[3])));
}

inline qint64 int64At(const char *p)
{
    return qint64((quint64(quint32(int32At(p))) << 32) | quint32(int32At(p + 4)));
}

struct Field
{
    const char *data = nullptr;
    qint32 size = -1; // -1: NULL
};

// The header, at the start of the first message; false if it is not one.
bool skipHeader(const char *&at, const char *end);

// One row's fields from at; false if the row is not whole within end or not of `count`
// fields. The trailer (a count of -1) gives *last.
bool readFields(const char *&at, const char *end, Field *fields, int count, bool *last);

// A field of a fixed width: an integer of that many bytes, or false for a NULL or any other
// width.
bool integerOf(const Field &f, qint64 *n);

} // namespace collect::pgcopy
