#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

namespace collect {

struct CollectionProgress;

// The progress line on a terminal (stderr), drawn over itself a few times a second; nothing
// where stderr is not a terminal. A line still shown at the end is closed with a line break,
// unless clear() has erased it.
class ProgressLine
{
public:
    // what: the line's lead ("Выгрузка"), for steps().
    explicit ProgressLine(QString what = {});
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    bool shown() const { return m_terminal; }

    // "Подсчет файлов…" while the sources are counted.
    void counting();
    // "Файлов: 120 из 5000 · 850 в секунду · осталось 0:06".
    void files(const CollectionProgress &p);
    // "Выгрузка: 3 из 24 (12%)", as a callback the exports and the report call; empty where
    // no line is shown.
    std::function<void(qint64, qint64)> steps();

    // Erases the line.
    void clear();

private:
    bool due(bool last);

    QString m_what;
    bool m_terminal;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
};

} // namespace collect
