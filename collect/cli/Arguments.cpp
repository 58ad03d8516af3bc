#include "collect/cli/Arguments.h"

#include "platform/Utf8.h"

namespace collect {

QString argumentText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int length = utf8::sequenceLength(p, i, n);
        if (length == 0) {
            out += QChar(char16_t(0xDC00 + p[i]));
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
