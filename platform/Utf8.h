#pragma once

#include <QtGlobal>

// Well-formed UTF-8, byte by byte: the collector reads names and files in any bytes and keeps
// what is not UTF-8 apart, so it needs to know exactly where UTF-8 stops.
namespace utf8 {

// The length (1 to 4) of the well-formed sequence at p[at] (no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0 where the bytes there are not UTF-8.
inline int sequenceLength(const unsigned char *p, qsizetype at, qsizetype size)
{
    const unsigned char b = p[at];
    if (b < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = p[at + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// The code point of a sequence that sequenceLength() accepted.
inline char32_t codePoint(const unsigned char *p, qsizetype at, int length)
{
    static const unsigned char lead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = p[at] & lead[length];
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (p[at + k] & 0x3F);
    return cp;
}

} // namespace utf8
