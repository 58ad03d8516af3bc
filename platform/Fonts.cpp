/*
 * Makes fonts from family lists in order of preference, and reads the highlight colour from the
 * application's palette. The font functions differ only in the families and styles they pass to
 * face().
 */
#include "platform/Fonts.h"

#include <QApplication>
#include <QPalette>

namespace look {
namespace {

QFont face(const QStringList &families, int pixels, bool bold, bool italic)
{
    QFont f;
    f.setFamilies(families);
    // Pixels, not points, so the size does not follow the screen's resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

} // namespace

QFont sansSerif(int pixels, bool bold, bool italic)
{
    return face({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")},
                pixels, bold, italic);
}

QFont arial(int pixels, bool italic)
{
    return face({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, pixels, false, italic);
}

QFont arialNarrow(int pixels)
{
    return face({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")}, pixels, false, false);
}

QColor buttonHighlight()
{
    return QApplication::palette().color(QPalette::Light);
}

} // namespace look
