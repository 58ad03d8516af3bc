#pragma once

#include <QByteArray>
#include <QChar>
#include <QStringView>

// UTF-8 written straight into a buffer, for the texts the collection makes for every file: no
// QByteArray of its own for each text, no second pass. The same bytes as QString::toUtf8 for
// any well-formed text (a lone surrogate is written as U+FFFD).
namespace collect::utf8writer {

// The most bytes a text of that many UTF-16 units takes.
constexpr qsizetype most(qsizetype units)
{
    return 3 * units;
}

// One character from c, a surrogate pair taken whole; c moves past it.
inline char *put(char *to, const QChar *&c, const QChar *end)
{
    char32_t u = c->unicode();
    ++c;
    if (u < 0x80) {
        *to++ = char(u);
        return to;
    }
    if (QChar::isHighSurrogate(u) && c < end && c->isLowSurrogate()) {
        u = QChar::surrogateToUcs4(char16_t(u), c->unicode());
        ++c;
    } else if (QChar::isSurrogate(u)) {
        u = 0xFFFD;
    }
    if (u < 0x800) {
        *to++ = char(0xC0 | (u >> 6));
    } else if (u < 0x10000) {
        *to++ = char(0xE0 | (u >> 12));
        *to++ = char(0x80 | ((u >> 6) & 0x3F));
    } else {
        *to++ = char(0xF0 | (u >> 18));
        *to++ = char(0x80 | ((u >> 12) & 0x3F));
        *to++ = char(0x80 | ((u >> 6) & 0x3F));
    }
    *to++ = char(0x80 | (u & 0x3F));
    return to;
}

// The text's UTF-8 after what out holds.
inline void append(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + most(text.size()));
    char *to = out.data() + at;
    const QChar *c = text.data();
    const QChar *const end = c + text.size();
    while (c < end)
        to = put(to, c, end);
    out.resize(to - out.constData());
}

} // namespace collect::utf8writer
