#include "setup/Program.h"

#include "content/Catalogue.h"
#include "platform/AppInfo.h"
#include "platform/controls/MessageBox.h"
#include "results/ResultsFile.h"
#include "results/ResultsReader.h"
#include "setup/StartRules.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

// What a survey's results files may hold, built from its bank the first time a leftover asks.
const results::SurveyShape *surveyShape(int code)
{
    static std::map<int, results::SurveyShape> shapes;
    auto it = shapes.find(code);
    if (it == shapes.end()) {
        const std::optional<Survey> survey = catalogue::load(code);
        if (!survey)
            return nullptr;
        std::vector<int> ages;
        for (const start::AgeGroup &g : start::ageGroups(quint8(code)))
            ages.push_back(g.code);
        it = shapes.emplace(code, results::shapeOf(code, survey->table, survey->lastQuestion, ages)).first;
    }
    return &it->second;
}

bool holdsRespondent(const QByteArray &bytes)
{
    return results::readResults(bytes, &surveyShape).ok;
}

// Watches the window's first paint; lives as the window's child, so a window gone takes the
// task with it.
class FirstDrawn : public QObject
{
public:
    FirstDrawn(QWidget *window, std::function<void()> task, int latestMs)
        : QObject(window), m_window(window), m_task(std::move(task))
    {
        window->installEventFilter(this);
        QTimer::singleShot(latestMs, this, &FirstDrawn::run);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The paint is delivered while the whole window is drawn; the task runs once that
        // drawing has gone to the screen and the event loop is back.
        if (watched == m_window && event->type() == QEvent::Paint && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(this, &FirstDrawn::run, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run()
    {
        if (!m_task)
            return;
        m_window->removeEventFilter(this);
        const std::function<void()> task = std::move(m_task);
        m_task = nullptr;
        deleteLater();
        task();
    }

    QWidget *m_window;
    std::function<void()> m_task;
    bool m_queued = false;
};

} // namespace

void whenFirstDrawn(QWidget *window, std::function<void()> task, int latestMs)
{
    new FirstDrawn(window, std::move(task), latestMs);
}

void openStartWindow(ProgramWindows &windows)
{
    // What a save cut short left in the working folder: a whole respondent gets its name.
    ProgramState &state = windows.state;
    whenFirstDrawn(&windows.Form1, [&state] { results::recoverLeftovers(state.workingFolder, &holdsRespondent); });
    windows.Form1.show();
}

int runProgram(int &argc, char **argv, const Edition &edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    appinfo::installTranslations(app);
    ProgramWindows windows(edition);
    openStartWindow(windows);
    return app.exec();
}

int reportStartError(int &argc, char **argv, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    appinfo::installTranslations(app);
    MessageBox::showMessage(nullptr, text);
    return 1;
}
