#include "GuiHelpers.h"
#include "content/Catalogue.h"
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "runner/PageView.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

// Whole surveys answered through the real windows, from the start window to the saved file,
// compared byte for byte with the file the same answers give (tests/gui/golden). The Linux
// and the Windows programs are held to the same files: what a school collects does not
// depend on the system the questionnaire ran on. With VESPRA_SCREENSHOTS=FOLDER the screen is
// saved there at the start window, a page, the free-text dialog and a message box.

using gui::click;
using gui::pick;

namespace {

// The answer a respondent gives on a page: every list a different item, on tick pages the last
// row (a free-text row gets a text with a comma and Cyrillic letters), and row 1 as well where
// several answers may be given.
PageAnswers answersFor(const QuestionRecord &r, int page)
{
    PageAnswers a;
    int last = 0;
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        if (!r.answerText(n).isEmpty())
            last = n;
    }
    if (!convention::isTickScale(r.scaleItems())) {
        const int items = int(convention::scaleItemList(r.scaleItems()).size());
        int item = page % items;
        for (int n = 1; n <= last; ++n) {
            if (rowMode(r, n) == RowMode::DropDown)
                a.setSelection(n, item++ % items);
        }
        return a;
    }
    const int ticked = r.kindCode() == kind::PairedFollowUp ? 1 : 1 + page % last;
    a.setTicked(ticked, true);
    if (r.kindCode() == kind::MultipleChoice && ticked != 1)
        a.setTicked(1, true);
    if (convention::isFreeText(r.answerText(ticked)))
        a.memo = QStringLiteral("свой ответ, страница %1").arg(page);
    return a;
}

void shoot(const char *name)
{
    const QString folder = qEnvironmentVariable("VESPRA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(400);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

QByteArray golden(int code)
{
    QFile f(QStringLiteral(VESPRA_SOURCE_DIR "/tests/gui/golden/survey%1.dat").arg(code));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWholeSurveys : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_dir = std::make_unique<gui::TestFolder>(); }
    void cleanup()
    {
        m_w.reset();
        m_dir.reset();
    }
    void savedFileIsTheSameOnEverySystem_data();
    void savedFileIsTheSameOnEverySystem();

private:
    void answerEveryPage(TAnswersForm *answers, int &pages);

    std::unique_ptr<gui::TestFolder> m_dir;
    std::unique_ptr<ProgramWindows> m_w;
};

void TestWholeSurveys::savedFileIsTheSameOnEverySystem_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pages");
    QTest::newRow("vespra-parent, survey 34") << 0 << 34 << 45;
    QTest::newRow("vespra-all, survey 10") << -1 << 10 << 33;
}

void TestWholeSurveys::answerEveryPage(TAnswersForm *answers, int &pages)
{
    const QuestionTable &table = m_w->state.questionTable;
    for (int p = 0; p <= int(m_w->state.lastQuestion) && pages < 50; ++p) {
        ++pages;
        const QuestionRecord &r = table.row(p);
        const PageAnswers want = answersFor(r, p + 1);
        if (p == 0) {
            // A page left without an answer is refused in a real message box, answered with OK.
            MessageBox::setTestMode(false);
            QString refusal;
            gui::whenShown<QMessageBox>([&](QMessageBox *box) {
                refusal = box->text();
                shoot("message-box");
                for (QAbstractButton *b : box->buttons())
                    click(b);
            });
            click(answers->NextBut);
            MessageBox::setTestMode(true);
            QVERIFY2(!refusal.isEmpty(), "no refusal on an unanswered first page");
            QVERIFY(answers->isVisible());
        }
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            if (want.selection(n) >= 0)
                pick(answers->row(n).box, want.selection(n));
        }
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            if (!want.isTicked(n))
                continue;
            if (convention::isFreeText(r.answerText(n))) {
                const QString text = want.memo;
                gui::whenShown<TOtvetForm>([text](TOtvetForm *d) {
                    gui::type(d->OtvetMemo, text);
                    shoot("free-text-dialog");
                    click(d->Button1);
                });
            }
            click(answers->row(n).radio);
        }
        if (p == 1)
            shoot("page");
        if (p == int(m_w->state.lastQuestion)) {
            QCOMPARE(answers->NextBut->text(), QStringLiteral("Закончить"));
            MessageBox::setNextAnswer(MessageBox::Accepted);
        }
        click(answers->NextBut);
    }
}

void TestWholeSurveys::savedFileIsTheSameOnEverySystem()
{
    QFETCH(int, edition);
    QFETCH(int, code);
    QFETCH(int, pages);
    m_w = std::make_unique<ProgramWindows>(Edition{edition});
    TForm1 &start = m_w->Form1;
    start.show();
    QVERIFY(QTest::qWaitForWindowExposed(&start));
    pick(start.TerrBox, 7);
    if (edition < 0) {
        int q = -1, c = -1;
        for (int i = 0; i < start.AnketaBox->count(); ++i)
            for (int j = 0; j < start.CategorBox->count(); ++j)
                if (start::surveyCode(i, j) == code)
                    q = i, c = j;
        QVERIFY(q >= 0);
        pick(start.AnketaBox, q);
        pick(start.CategorBox, c);
    }
    if (start.YearsBox->isEnabled())
        pick(start.YearsBox, 1);
    if (start.KinderGardenBox->isEnabled())
        pick(start.KinderGardenBox, 0);
    shoot("start-window");

    int shown = 0;
    gui::whenShown<TInfoForm>([&](TInfoForm *info) {
        gui::whenShown<TAnswersForm>([&](TAnswersForm *answers) { answerEveryPage(answers, shown); });
        click(info->CloseButton);
    });
    const QDate today = QDate::currentDate();
    click(start.Button1);
    QCOMPARE(m_w->state.surveyCode, quint8(code));
    QCOMPARE(shown, pages);

    const QStringList files = m_dir->resultsFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{8}\\.dat$")).match(files.first()).hasMatch(),
             qPrintable(files.first()));
    QFile f(m_dir->filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // The first line is the day of the start; the golden file has 05.03.2010 there.
    const QByteArray day = dateformat::format(QDateTime(today, QTime(12, 0)), QStringLiteral("dd.mm.yyyy")).toLatin1();
    QVERIFY2(bytes.startsWith(day + "\r\n"), bytes.left(12).constData());
    bytes.replace(0, day.size(), "05.03.2010");
    if (qEnvironmentVariableIsSet("VESPRA_WRITE_GOLDEN")) {
        QFile out(QStringLiteral(VESPRA_SOURCE_DIR "/tests/gui/golden/survey%1.dat").arg(code));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const QByteArray expected = golden(code);
    QVERIFY2(!expected.isEmpty(), "golden file missing");
    if (bytes != expected) {
        const QStringList got = cp1251::decode(bytes).split(QStringLiteral("\r\n"));
        const QStringList want = cp1251::decode(expected).split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i < qMax(got.size(), want.size()); ++i)
            QCOMPARE(got.value(i, QStringLiteral("(none)")), want.value(i, QStringLiteral("(none)")));
    }
    QCOMPARE(bytes, expected);
}

QTEST_MAIN(TestWholeSurveys)
#include "test_wholesurveys.moc"
