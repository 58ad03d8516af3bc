/*
 * Supplies fonts and colours, and sets colours on widgets through their palettes. The font
 * functions pass the current system's family list to face(); fill() goes through paint(), which
 * changes only the roles it is given.
 */
#include "platform/Look.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace look {
namespace {

QFont face(const QStringList &families, int pixels, bool bold, bool italic)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Asking for a face the system lacks costs a round of font substitution for every font, so
// each system asks for its own faces first.
#ifdef Q_OS_WIN
const QStringList kSansSerif = {QStringLiteral("MS Sans Serif"), QStringLiteral("Arial")};
const QStringList kArial = {QStringLiteral("Arial")};
// Arial stands in at its normal width where the narrow face is lacking, so text then runs wider.
const QStringList kArialNarrow = {QStringLiteral("Arial Narrow"), QStringLiteral("Arial")};
#else
const QStringList kSansSerif = {QStringLiteral("Liberation Sans")};
const QStringList kArial = {QStringLiteral("Liberation Sans")};
const QStringList kArialNarrow = {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans")};
#endif

} // namespace

QFont sansSerif(int pixels, bool bold, bool italic)
{
    return face(kSansSerif, pixels, bold, italic);
}

QFont arial(int pixels, bool italic)
{
    return face(kArial, pixels, false, italic);
}

QFont arialNarrow(int pixels)
{
    return face(kArialNarrow, pixels, false, false);
}

QColor buttonHighlight()
{
    return QApplication::palette().color(QPalette::Light);
}

void paint(QWidget *w, std::initializer_list<QPalette::ColorRole> roles, const QColor &colour)
{
    // Starting from a copy of the widget's own palette keeps its other roles, so calls for
    // different roles add up.
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : roles)
        pal.setColor(role, colour);
    w->setPalette(pal);
}

void fill(QWidget *w, const QColor &colour)
{
    // Without this a plain child widget leaves its background unpainted and the colour does not
    // show.
    w->setAutoFillBackground(true);
    paint(w, {QPalette::Window}, colour);
}

} // namespace look
