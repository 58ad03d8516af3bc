#include "collect/cli/Arguments.h"

namespace collect {

QString argumentText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b < 0x80) {
            length = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k)
            valid = p[i + k] >= (k == 1 ? low : 0x80) && p[i + k] <= (k == 1 ? high : 0xBF);
        if (!valid) {
            out += QChar(char16_t(0xDC00 + b));
            ++i;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + i, length);
        i += length;
    }
    return out;
}

QByteArray nativeArgument(const QString &arg)
{
    QByteArray out;
    out.reserve(arg.size());
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        if (to > from)
            out += QStringView(arg).mid(from, to - from).toUtf8();
    };
    for (qsizetype i = 0; i < arg.size(); ++i) {
        const char16_t u = arg.at(i).unicode();
        // A lone low surrogate of the escape range: one byte of the argument. A surrogate
        // pair is a character of its own and stays as it is.
        const bool paired = i > 0 && QChar::isHighSurrogate(arg.at(i - 1).unicode());
        if (u >= 0xDC80 && u <= 0xDCFF && !paired) {
            flush(i);
            out += char(u - 0xDC00);
            from = i + 1;
        }
    }
    flush(arg.size());
    return out;
}

} // namespace collect
