#pragma once

#include <QByteArray>
#include <QString>

namespace collect {

// Arguments as the system gives them, for paths whose names are not UTF-8. main hands the
// verbs each argument as argumentText() of its bytes: UTF-8 decoded, and every byte that is
// not part of UTF-8 kept as a code point of its own (U+DC80..U+DCFF, which no UTF-8 text
// holds), so that nativeArgument() gives back exactly the bytes, with no table between.
QString argumentText(const QByteArray &bytes);
QByteArray nativeArgument(const QString &arg);

} // namespace collect
