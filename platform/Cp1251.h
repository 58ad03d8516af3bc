#pragma once

#include <QByteArray>
#include <QString>

// Windows-1251, the single-byte code page of every text the program shows and writes.
// The table is our own: Qt's codec for it comes from ICU, which Qt's Windows builds lack.
namespace cp1251 {

// The byte for a Unicode code point, or -1 where the code page has no character for it.
int byteFor(char32_t codePoint);

// The Unicode character of a byte; bytes 0x00..0x7F are ASCII, 0x98 (unused) gives U+FFFD.
char32_t charFor(unsigned char byte);

// Text normalised to NFC (so a letter typed as base + combining mark is one letter), with
// every character that the code page cannot hold replaced by '?'. What this returns is
// exactly what encode() will write.
QString representable(const QString &text);

// True when every character of the text (as it stands, not normalised) has a byte.
bool canEncode(const QString &text);

// The bytes of representable(text).
QByteArray encode(const QString &text);

QString decode(const QByteArray &bytes);

} // namespace cp1251
