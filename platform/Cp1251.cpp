/*
 * Converts between Qt strings and Windows-1251 bytes, by arithmetic for ASCII and for А..я and by
 * a table for the bytes between. byteFor() and charFor() map one character each way and hold no
 * state. representable() and encode() both normalise first and then ask byteFor() about each code
 * point, which keeps their '?' replacements in step; a change to one needs the same change in the
 * other.
 */
#include "platform/Cp1251.h"

#include <array>

namespace cp1251 {
namespace {

// Unicode characters of bytes 0x80..0xBF; 0xC0..0xFF are А..я in order (U+0410..U+044F).
constexpr std::array<char16_t, 64> kUpper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98 (0x98 unused)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// A surrogate pair reaches the sink as one code point, so an emoji becomes one '?', not two. A
// lone surrogate is passed on by its own value, for which byteFor() gives -1.
template <typename Sink>
void forEachCodePoint(const QString &text, Sink sink)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            sink(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            sink(char32_t(c.unicode()));
        }
    }
}

} // namespace

int byteFor(char32_t cp)
{
    if (cp < 0x80)
        return int(cp);
    // For example U+0430 (а) gives 0xC0 + 0x20 = 0xE0.
    if (cp >= 0x0410 && cp <= 0x044F)
        return int(0xC0 + (cp - 0x0410));
    if (cp > 0xFFFF)
        return -1;
    for (std::size_t i = 0; i < kUpper.size(); ++i) {
        // Zero marks the unused byte and matches nothing; U+2116 (№), at index 57, gives 0xB9.
        if (kUpper[i] != 0 && kUpper[i] == cp)
            return int(0x80 + i);
    }
    return -1;
}

char32_t charFor(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return char32_t(0x0410 + (byte - 0xC0));
    const char16_t u = kUpper[byte - 0x80];
    return u ? char32_t(u) : char32_t(0xFFFD);
}

QString representable(const QString &text)
{
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(nfc.size());
    forEachCodePoint(nfc, [&out](char32_t cp) {
        if (byteFor(cp) < 0)
            out.append(QLatin1Char('?'));
        else
            out.append(QChar(char16_t(cp)));
    });
    return out;
}

bool canEncode(const QString &text)
{
    bool ok = true;
    // и followed by U+0306 fails here, though encode() composes the two into й and writes it.
    forEachCodePoint(text, [&ok](char32_t cp) {
        if (byteFor(cp) < 0)
            ok = false;
    });
    return ok;
}

QByteArray encode(const QString &text)
{
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    QByteArray out;
    out.reserve(nfc.size());
    forEachCodePoint(nfc, [&out](char32_t cp) {
        const int b = byteFor(cp);
        out.append(b < 0 ? '?' : char(b));
    });
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out.append(QChar(char16_t(charFor(static_cast<unsigned char>(b)))));
    return out;
}

} // namespace cp1251
