// The peak memory of a whole respondent against a bare Qt window: each measured in a process
// of its own (this program started again), as the peak resident set size the system reports.
#include "content/Catalogue.h"
#include "platform/controls/ChoiceList.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/TickBox.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// ru_maxrss is in kilobytes on Linux and is a high-water mark that never falls within a process,
// so one process can measure only one of the two cases.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One respondent on survey 34 from the start to the saved file: every page answered as it
// asks (the first answer ticked, the lists in order), the closing remarks typed, saved.
bool wholeRespondent()
{
    QTemporaryDir dir;
    // The check at the end looks for the saved .dat in this folder, so it has to be the current
    // one before the windows exist.
    QDir::setCurrent(dir.path());
    MessageBox::setTestMode(true);
    ProgramWindows w(Edition{0});
    w.Form1.show();
    w.state.surveyCode = 34;
    w.state.responseSheet = std::make_unique<ResponseSheet>();
    for (const QString &h : start::headerLines(QDate(2026, 12, 22), 34, 23, 7))
        w.state.responseSheet->append(h);
    w.AnswersForm.show();
    QCoreApplication::processEvents();
    // The guard ends the run after 200 passes if the window never closes; the return value is then
    // false.
    for (int guard = 0; w.AnswersForm.isVisible() && guard < 200; ++guard) {
        for (int n = 1; n <= 14; ++n) {
            TAnswersForm::AnswerRow &r = w.AnswersForm.row(n);
            // Row n takes entry n - 1: row 1 gets index 0, row 14 gets index 13.
            if (r.box->isVisible())
                r.box->setCurrentIndex(n - 1);
        }
        TAnswersForm::AnswerRow &first = w.AnswersForm.row(1);
        if (first.radio->isVisible()) {
            if (w.state.currentQuestion == w.state.lastQuestion)
                w.OtvetForm.setMemoText(QStringLiteral("хорошая анкета, спасибо"));
            first.radio->setChecked(true);
        }
        MessageBox::setNextAnswer(MessageBox::Accepted);
        w.AnswersForm.NextButClick();
        w.AnswersForm.repaint();
        QCoreApplication::processEvents();
    }
    // Steps out of the temporary folder before the destructor of dir removes it; the check below
    // uses the full path, so it is not affected.
    QDir::setCurrent(QDir::tempPath());
    return !w.AnswersForm.isVisible() && QDir(dir.path()).entryList({QStringLiteral("*.dat")}).size() == 1;
}

// Any mode other than "respondent" measures the bare window. The peak goes to stdout for runChild
// to parse, and exit code 1 marks a failed respondent.
int child(int argc, char **argv, const QByteArray &mode)
{
    QApplication app(argc, argv);
    bool ok = true;
    if (mode == "respondent") {
        ok = wholeRespondent();
    } else {
        QWidget bare;
        bare.setFixedSize(619, 662);
        bare.show();
        bare.repaint();
        QCoreApplication::processEvents();
    }
    // The respondent's windows are already destroyed here, but the peak still counts them.
    std::printf("%ld\n", peakKb());
    return ok ? 0 : 1;
}

QString g_self;

// Gives the child's peak in kilobytes, or -1 when it does not finish within 60 seconds or exits
// with an error.
long runChild(const char *mode)
{
    QProcess p;
    p.start(g_self, {QStringLiteral("--memory-child=%1").arg(QString::fromLatin1(mode))});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toLong();
}

void BM_PeakMemoryWholeRespondent(benchmark::State &state)
{
    long bare = 0, respondent = 0;
    for (auto _ : state) {
        const long b = runChild("bare");
        const long r = runChild("respondent");
        if (b < 0 || r < 0) {
            state.SkipWithError("a child did not finish its run");
            return;
        }
        // Keeps the highest peak of each kind, so the ratio below may pair different iterations:
        // 50000 against 40000 gives 1.25.
        bare = std::max(bare, b);
        respondent = std::max(respondent, r);
    }
    state.counters["bare_window_kb"] = double(bare);
    state.counters["respondent_kb"] = double(respondent);
    state.counters["respondent_vs_bare"] = double(respondent) / double(bare);
}
// Wall time is used because the work happens in child processes, whose CPU time is not this one's.
BENCHMARK(BM_PeakMemoryWholeRespondent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Child mode is handled before the QApplication below, since child() makes its own and a
    // process may hold only one. mid(15) drops the prefix: "--memory-child=bare" leaves "bare".
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--memory-child="))
            return child(argc, argv, arg.mid(15));
    }
    QApplication app(argc, argv);
    // Needs the application object above, and must be set before the benchmarks run, as runChild
    // starts this path.
    g_self = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
