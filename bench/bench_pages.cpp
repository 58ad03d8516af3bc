// What a page change and the start of the program cost, on the offscreen platform.
#include "content/Catalogue.h"
#include "platform/controls/TickBox.h"
#include "results/PageAnswers.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

// A sheet as it stands at the end of code 34: the header and one answer for each of the
// 45 pages, the comment with commas.
ResponseSheet fullSheet()
{
    ResponseSheet s;
    for (const QString &h : start::headerLines(QDate(2010, 3, 5), 34, 23, 8))
        s.append(h);
    for (int p = 1; p <= 44; ++p)
        s.append(QStringLiteral("%1,%2,1").arg(p).arg((p - 1) % 5 + 1));
    s.append(QStringLiteral("45,1,хорошая анкета, спасибо, всё понятно"));
    return s;
}

void BM_CommitPage(benchmark::State &state)
{
    const Survey l = catalogue::load(34).value();
    ResponseSheet sheet = fullSheet();
    PageAnswers a;
    a.setTicked(3, true);
    int p = 0;
    for (auto _ : state) {
        commitPage(sheet, p, l.table.row(p), a);
        p = (p + 1) % 45;
    }
}
BENCHMARK(BM_CommitPage);

void BM_RestorePage(benchmark::State &state)
{
    const Survey l = catalogue::load(34).value();
    const ResponseSheet sheet = fullSheet();
    int p = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(restorePage(sheet, p, l.table.row(p)));
        p = (p + 1) % 45;
    }
}
BENCHMARK(BM_RestorePage);

// The questionnaire window on survey 34 with a full sheet, shown.
std::unique_ptr<ProgramWindows> questionnaireOn34()
{
    auto w = std::make_unique<ProgramWindows>(Edition{0});
    w->state.surveyCode = 34;
    w->state.responseSheet = std::make_unique<ResponseSheet>(fullSheet());
    w->AnswersForm.show();
    return w;
}

// ShowPage with its RestorePage in the real window, and a page change as the buttons do
// it: commit the page left, draw the next one.
void BM_ShowPage(benchmark::State &state)
{
    const auto w = questionnaireOn34();
    int p = 0;
    for (auto _ : state) {
        w->state.currentQuestion = p;
        w->AnswersForm.ShowPage();
        p = (p + 1) % 45;
    }
}
BENCHMARK(BM_ShowPage);

void BM_PageChange(benchmark::State &state)
{
    const auto w = questionnaireOn34();
    bool forward = true;
    for (auto _ : state) {
        if (w->state.currentQuestion == 43)
            forward = false;
        if (w->state.currentQuestion == 0)
            forward = true;
        if (forward)
            w->AnswersForm.NextButClick();
        else
            w->AnswersForm.PrevButClick();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PageChange);

// The start of the program against a bare window of the same size: create, show, paint.
void BM_StartWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        ProgramWindows w(Edition{0});
        w.Form1.show();
        w.Form1.repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StartWindowShown)->Unit(benchmark::kMillisecond);

void BM_BareWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        QWidget w;
        w.setFixedSize(481, 354);
        w.show();
        w.repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BareWindowShown)->Unit(benchmark::kMillisecond);

// Whole processes side by side: this program started again as a child that shows either
// the program's start window (with the four windows created, as the program does) or a
// bare window of the same size, and ends as soon as it is shown.
int startupChild(int argc, char **argv, const QByteArray &mode)
{
    QApplication app(argc, argv);
    std::unique_ptr<ProgramWindows> program;
    std::unique_ptr<QWidget> bare;
    QWidget *shown = nullptr;
    if (mode == "program") {
        program = std::make_unique<ProgramWindows>(Edition{0});
        shown = &program->Form1;
    } else {
        bare = std::make_unique<QWidget>();
        bare->setFixedSize(481, 354);
        // A bare window with one line of text pays for the system's fonts as the start
        // window does; the plain bare window draws no text at all.
        if (mode == "bare-text")
            (new QLabel(QStringLiteral("Программа электронного анкетирования"), bare.get()))->move(16, 16);
        shown = bare.get();
    }
    shown->show();
    shown->repaint();
    QCoreApplication::processEvents();
    return shown->isVisible() ? 0 : 1;
}

QString g_self;

// One child run, in milliseconds of wall time.
double runChild(const char *mode)
{
    QElapsedTimer clock;
    clock.start();
    QProcess child;
    child.start(g_self, {QStringLiteral("--startup-child=%1").arg(QString::fromLatin1(mode))});
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// The two starts alternate, so that whatever else the machine does weighs on both alike;
// the counters give each one's mean and their ratio.
void BM_StartupSideBySide(benchmark::State &state)
{
    double bare = 0;
    double bareText = 0;
    double program = 0;
    for (auto _ : state) {
        const double b = runChild("bare");
        const double t = runChild("bare-text");
        const double p = runChild("program");
        if (b < 0 || t < 0 || p < 0) {
            state.SkipWithError("a child did not show its window");
            break;
        }
        bare += b;
        bareText += t;
        program += p;
    }
    const double n = double(state.iterations());
    state.counters["bare_ms"] = bare / n;
    state.counters["bare_text_ms"] = bareText / n;
    state.counters["program_ms"] = program / n;
    state.counters["program_vs_bare"] = program / bare;
    state.counters["program_vs_bare_text"] = program / bareText;
}
BENCHMARK(BM_StartupSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--startup-child="))
            return startupChild(argc, argv, arg.mid(16));
    }
    QApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
