#include "platform/controls/Look.h"

#include "platform/controls/ChoiceList.h"

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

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
// On Windows "MS Sans Serif" is a bitmap face with a 13 px strike for 11 px (under Wine too):
// its TrueType successor scales. Arial Narrow comes with Office, not with every Windows; where it
// is missing the Liberation face drawn to its measure is taken where installed, else Arial.
#ifdef Q_OS_WIN
const QStringList kSansSerif = {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial")};
const QStringList kArial = {QStringLiteral("Arial")};
const QStringList kArialNarrow = {QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                                  QStringLiteral("Arial")};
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
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : roles)
        pal.setColor(role, colour);
    w->setPalette(pal);
}

void fill(QWidget *w, const QColor &colour)
{
    w->setAutoFillBackground(true);
    paint(w, {QPalette::Window}, colour);
}

namespace {

const char kScale[] = "vespraScale";
const char kDesignedGeometry[] = "vespraDesignedGeometry";
const char kDesignedFont[] = "vespraDesignedFontPixels";
const char kDesignedItemHeight[] = "vespraDesignedItemHeight";

int scaled(int v, double f)
{
    return int(std::lround(v * f));
}

QRect availableFor(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Gives a widget its designed font, geometry and item height times f, keeping what was
// designed the first time.
void scaleOne(QWidget *w, double f, bool geometry)
{
    if (geometry) {
        if (!w->property(kDesignedGeometry).isValid())
            w->setProperty(kDesignedGeometry, w->geometry());
        const QRect g = w->property(kDesignedGeometry).toRect();
        w->setGeometry(scaled(g.x(), f), scaled(g.y(), f), std::max(1, scaled(g.width(), f)),
                       std::max(1, scaled(g.height(), f)));
    }
    if (w->testAttribute(Qt::WA_SetFont) || w->isWindow()) {
        if (!w->property(kDesignedFont).isValid())
            w->setProperty(kDesignedFont, w->font().pixelSize());
        const int pixels = w->property(kDesignedFont).toInt();
        if (pixels > 0) {
            QFont font = w->font();
            font.setPixelSize(std::max(6, scaled(pixels, f)));
            w->setFont(font);
        }
    }
    if (auto *list = qobject_cast<ChoiceList *>(w)) {
        if (!list->property(kDesignedItemHeight).isValid())
            list->setProperty(kDesignedItemHeight, list->itemHeight());
        list->setItemHeight(scaled(list->property(kDesignedItemHeight).toInt(), f));
    }
}

} // namespace

double fitToScreen(QWidget *window, const QSize &designed)
{
    const QRect room = availableFor(window);
    double f = 1.0;
    if (room.isValid() && designed.width() > 0 && designed.height() > 0)
        f = std::min(
            {1.0, double(room.width()) / designed.width(), double(room.height() - FrameAllowance) / designed.height()});
    // Smaller than half would be unreadable: such a screen gets the window as large as that.
    f = std::max(f, 0.5);
    const double applied = window->property(kScale).isValid() ? window->property(kScale).toDouble() : 1.0;
    if (std::abs(f - applied) < 1e-6)
        return f;
    window->setProperty(kScale, f);
    scaleOne(window, f, false);
    for (QWidget *w : window->findChildren<QWidget *>())
        if (!w->isWindow() && w->window() == window)
            scaleOne(w, f, true);
    window->setFixedSize(std::max(1, scaled(designed.width(), f)), std::max(1, scaled(designed.height(), f)));
    return f;
}

void centreOnScreen(QWidget *window)
{
    const QRect room = availableFor(window);
    if (!room.isValid())
        return;
    // The window is placed by its frame, title bar and all: the frame is what is centred.
    const int framed = window->height() + FrameAllowance;
    window->move(room.left() + std::max(0, (room.width() - window->width()) / 2),
                 room.top() + std::max(0, (room.height() - framed) / 2));
}

} // namespace look
