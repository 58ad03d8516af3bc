// The windows on a school laptop's screen: 1366 x 768 at 125 % scaling, less the taskbar
// (tests/gui/screen-1366x768-125.json: 1093 x 582 in the screen's own units). Each of the four
// windows, title bar included, lies inside the screen with every button, and keeps its layout:
// on a screen too small for the window as laid out at 96 dpi, everything is scaled down by one
// factor.

#include "Fixtures.h"
#include "GuiHelpers.h"
#include "platform/controls/Look.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

class TestSmallScreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theScreenIsTheLaptops();
    void everyWindowFitsWithItsButtons_data();
    void everyWindowFitsWithItsButtons();
    void theQuestionnaireKeepsItsLayoutSmaller();

private:
    QWidget *openWindow(const QString &name);

    std::unique_ptr<gui::TestFolder> m_dir;
    std::unique_ptr<ProgramWindows> m_w;
};

void TestSmallScreen::init()
{
    m_dir = std::make_unique<gui::TestFolder>();
    m_w = std::make_unique<ProgramWindows>(Edition{0});
    m_w->AnswersForm.setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        fixture::fillSurvey(s.table, s.lastQuestion);
        s.caption = QStringLiteral("Проверочная анкета");
        return s;
    });
}

void TestSmallScreen::cleanup()
{
    for (QWidget *w : {static_cast<QWidget *>(&m_w->AnswersForm), static_cast<QWidget *>(&m_w->OtvetForm),
                       static_cast<QWidget *>(&m_w->InfoForm), static_cast<QWidget *>(&m_w->Form1)})
        w->hide();
    m_w.reset();
    m_dir.reset();
}

void TestSmallScreen::theScreenIsTheLaptops()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->devicePixelRatio(), 1.25);
    // 1366 x 768 pixels less 40 for the taskbar, in units of 1.25 pixels.
    QCOMPARE(screen->availableGeometry().size(), QSize(1093, 582));
}

QWidget *TestSmallScreen::openWindow(const QString &name)
{
    ProgramState &s = m_w->state;
    s.surveyCode = 34;
    s.responseSheet = std::make_unique<ResponseSheet>();
    for (const QString &h : start::headerLines(QDate(2010, 3, 5), 34, 23, 7))
        s.responseSheet->append(h);
    QWidget *w = name == QStringLiteral("Form1")         ? static_cast<QWidget *>(&m_w->Form1)
                 : name == QStringLiteral("AnswersForm") ? static_cast<QWidget *>(&m_w->AnswersForm)
                 : name == QStringLiteral("InfoForm")    ? static_cast<QWidget *>(&m_w->InfoForm)
                                                         : static_cast<QWidget *>(&m_w->OtvetForm);
    w->show();
    return w;
}

void TestSmallScreen::everyWindowFitsWithItsButtons_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("designed"); // at 96 dpi
    QTest::newRow("start window") << QStringLiteral("Form1") << QSize(481, 354);
    QTest::newRow("questionnaire") << QStringLiteral("AnswersForm") << QSize(619, 662);
    QTest::newRow("introduction") << QStringLiteral("InfoForm") << QSize(582, 499);
    QTest::newRow("free-text dialog") << QStringLiteral("OtvetForm") << QSize(393, 117);
}

void TestSmallScreen::everyWindowFitsWithItsButtons()
{
    QFETCH(QString, window);
    QFETCH(QSize, designed);
    QWidget *w = openWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect room = w->screen()->availableGeometry();
    // The window with its frame, and with room for a title bar as tall as a desktop's.
    const QRect framed = w->frameGeometry();
    QVERIFY2(room.contains(framed) && w->height() + look::FrameAllowance <= room.height(),
             qPrintable(QStringLiteral("%1 at %2,%3 %4 x %5 (with its frame) on %6 x %7")
                            .arg(window)
                            .arg(framed.x())
                            .arg(framed.y())
                            .arg(framed.width())
                            .arg(framed.height())
                            .arg(room.width())
                            .arg(room.height())));
    const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
    QVERIFY(!buttons.isEmpty());
    for (QPushButton *b : buttons) {
        if (!b->isVisibleTo(w))
            continue;
        const QRect on = QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        QVERIFY2(room.contains(on) && w->geometry().contains(on),
                 qPrintable(QStringLiteral("%1 of %2 lies outside the screen").arg(b->text(), window)));
    }
    // A window that fits as designed keeps its size; one that does not is only made smaller.
    const bool fits = designed.width() <= room.width() && designed.height() + look::FrameAllowance <= room.height();
    if (fits)
        QCOMPARE(w->size(), designed);
    else
        QVERIFY(w->width() < designed.width() && w->height() < designed.height());
}

void TestSmallScreen::theQuestionnaireKeepsItsLayoutSmaller()
{
    auto *form = static_cast<TAnswersForm *>(openWindow(QStringLiteral("AnswersForm")));
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const double f = double(form->height()) / 662;
    QVERIFY(f < 1.0 && f > 0.75);
    auto near = [f](const QRect &got, const QRect &designed) {
        return std::abs(got.x() - designed.x() * f) <= 1 && std::abs(got.y() - designed.y() * f) <= 1
               && std::abs(got.width() - designed.width() * f) <= 1
               && std::abs(got.height() - designed.height() * f) <= 1;
    };
    QVERIFY(near(form->Panel3->geometry(), QRect(0, 603, 619, 59)));
    QVERIFY(near(form->NextBut->geometry(), QRect(168, 16, 137, 33)));
    QVERIFY(near(form->row(14).label->geometry(), QRect(31, 404, 430, 25)));
    QVERIFY(near(form->row(14).box->geometry(), QRect(464, 408, 150, 21)));
    QCOMPARE(form->AnswerLabel->font().pixelSize(), int(std::lround(13 * f)));
    QCOMPARE(form->row(1).label->font().pixelSize(), int(std::lround(11 * f)));
    // It works as it does at its full size: a page answered turns.
    for (int n = 1; n <= 7; ++n)
        gui::pick(form->row(n).box, n - 1);
    gui::click(form->NextBut);
    QCOMPARE(m_w->state.currentQuestion, 1);
}

QTEST_MAIN(TestSmallScreen)
#include "test_smallscreen.moc"
