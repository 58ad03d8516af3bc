#include "collect/cli/ProgressLine.h"

#include "collect/Collection.h"

#include <cmath>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace collect {
namespace {

// How often the line is drawn again, at most.
constexpr qint64 RedrawMs = 250;

void draw(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// "0:42", "12:05", "1:02:03".
QString duration(double seconds)
{
    const qint64 s = qint64(std::ceil(std::max(0.0, seconds)));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ProgressLine::ProgressLine(QString what) : m_what(std::move(what)), m_terminal(isatty(fileno(stderr)) != 0)
{
    m_clock.start();
}

ProgressLine::~ProgressLine()
{
    if (m_shown)
        std::fputc('\n', stderr);
}

bool ProgressLine::due(bool last)
{
    if (!m_terminal)
        return false;
    const qint64 now = m_clock.elapsed();
    if (!last && m_last >= 0 && now - m_last < RedrawMs)
        return false;
    m_last = now;
    m_shown = true;
    return true;
}

void ProgressLine::counting()
{
    if (!m_terminal)
        return;
    m_last = m_clock.elapsed();
    draw(QStringLiteral("\rПодсчет файлов…\x1b[K"));
}

void ProgressLine::files(const CollectionProgress &p)
{
    if (!due(p.done >= p.total))
        return;
    QString line = QStringLiteral("\rОбработано файлов: %1 из %2").arg(p.done).arg(p.total);
    if (p.rate > 0) {
        line += QStringLiteral(", %1 в секунду").arg(qRound64(p.rate));
        if (p.total > p.done)
            line += QStringLiteral(", осталось около %1").arg(duration(double(p.total - p.done) / p.rate));
    }
    draw(line + QStringLiteral("\x1b[K"));
}

std::function<void(qint64, qint64)> ProgressLine::steps()
{
    if (!m_terminal)
        return {};
    return [this](qint64 done, qint64 total) {
        if (!due(done == total))
            return;
        const int percent = total > 0 ? int(100 * done / total) : 100;
        draw(QStringLiteral("\r%1: %2 из %3 (%4%)").arg(m_what).arg(done).arg(total).arg(percent));
    };
}

void ProgressLine::clear()
{
    if (m_terminal)
        draw(QStringLiteral("\r\x1b[K"));
    m_shown = false;
}

} // namespace collect
