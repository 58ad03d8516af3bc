/*
 * Drives the program's start window as a respondent would and checks what comes of it: selections,
 * refusals, the windows that open next, the response sheet and the results files. Tests open the
 * windows for an edition preset, pick list items and press Start. Handlers for later windows and
 * message box answers are set up before the press, because the whole questionnaire runs inside
 * that one click and the checks follow once it returns. The folder and the windows are shared
 * through the two members and are rebuilt for each test row. Separate tests cover the emblem, list
 * colours, accessible names, the recovery of leftovers and the task run at first drawing.
 */
#include "GuiHelpers.h"
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "platform/controls/Look.h"
#include "setup/IntroTexts.h"
#include "setup/Program.h"

#include <QAbstractItemView>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using gui::click;
using gui::pick;

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each data row. A slot ending in _data fills the table for the test of the same name.
class TestStartWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editionsOpenPresetAndLocked_data();
    void editionsOpenPresetAndLocked();
    void startRefusesIncompleteSelections();
    void walkingTheEditionsSurveyToTheEnd_data();
    void walkingTheEditionsSurveyToTheEnd();
    void surveysWithoutQuestionnaireStopSilently_data();
    void surveysWithoutQuestionnaireStopSilently();
    void firstGradeAsksKindergarten();
    void closingTheStartWindowEndsTheProgram_data();
    void closingTheStartWindowEndsTheProgram();
    void openListsDrawTheirItemsNavy();
    void emblemIsThePictureScaledToFit();
    void leftoversAreRecoveredOnceTheWindowIsDrawn();
    void firstDrawnTaskRunsOnce();
    void listsAreNamedByTheirLabels();
    void secondEnterOnTheLastBoxStaysThere_data();
    void secondEnterOnTheLastBoxStaysThere();

private:
    // A preset of 0 or 2 opens with survey and category chosen and locked; -1 leaves both lists
    // open and empty.
    void open(int preset);
    // Dereferences m_w, so it may be used only after open() or after a test has made the windows
    // itself.
    TForm1 &form() { return m_w->Form1; }
    // The first four lines of the response sheet: day, survey code, a number for the age answers,
    // and territory. The territory is its list index plus one, so index 7 gives "8". Without a
    // sheet the list is empty, which makes a comparison fail instead of crashing.
    QStringList header() const
    {
        return m_w->state.responseSheet ? m_w->state.responseSheet->lines().mid(0, 4) : QStringList();
    }
    static QString today() { return dateformat::format(QDateTime::currentDateTime(), QStringLiteral("dd.mm.yyyy")); }
    QStringList savedFiles() const { return m_dir->resultsFiles(); }

    // Declared before m_w so that, members being destroyed in reverse order, the folder also
    // outlives the windows when the test object itself goes.
    std::unique_ptr<gui::TestFolder> m_dir;
    std::unique_ptr<ProgramWindows> m_w;
};

void TestStartWindow::init()
{
    m_dir = std::make_unique<gui::TestFolder>();
}

void TestStartWindow::cleanup()
{
    // The windows go first, while the folder they work in still exists.
    m_w.reset();
    m_dir.reset();
}

void TestStartWindow::open(int preset)
{
    m_w = std::make_unique<ProgramWindows>(Edition{preset});
    form().show();
}

void TestStartWindow::editionsOpenPresetAndLocked_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("category");
    QTest::newRow("vespra-parent") << 0 << QStringLiteral("Родитель");
    QTest::newRow("vespra-student") << 2 << QStringLiteral("Обучающийся");
}

void TestStartWindow::editionsOpenPresetAndLocked()
{
    QFETCH(int, preset);
    QFETCH(QString, category);
    open(preset);
    QCOMPARE(form().windowTitle(), QStringLiteral("Программа электронного анкетирования"));
    QCOMPARE(form().AnketaBox->currentText(), QStringLiteral("Социальный опыт 11 класс"));
    QCOMPARE(form().CategorBox->currentText(), category);
    QVERIFY(!form().AnketaBox->isEnabled() && !form().CategorBox->isEnabled());
    QVERIFY(!form().YearsBox->isEnabled() && !form().KinderGardenBox->isEnabled());
    // The territory is the one thing an edition leaves to choose first. Its last index is 39,
    // which the response sheet writes as 40.
    QCOMPARE(form().TerrBox->currentIndex(), -1);
    QCOMPARE(form().TerrBox->count(), 40);
    QCOMPARE(form().TerrBox->itemText(39), QStringLiteral("ККРМОРФ"));
    QVERIFY(form().Label5->isVisible() && form().KinderGardenLabel->isVisible());
    // The label has two spaces after the second word; the accessible name checked in
    // listsAreNamedByTheirLabels() has one.
    QCOMPARE(form().KinderGardenLabel->text(), QStringLiteral("Ребёнок посещал  д/сад"));
    QCOMPARE(form().Edit1->text(), dateformat::systemShortDate(QDate::currentDate()));
    QCOMPARE(form().Edit1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form().size(), QSize(481, 354));
    // Centred on the screen with its title bar.
    const QRect room = form().screen()->availableGeometry();
    // pos() counts the window frame but size() does not, hence the allowance taken off the height.
    // On a free area 1920 wide starting at 0, x is (1920 - 481) / 2 = 719 in whole pixels.
    QCOMPARE(form().pos(), QPoint(room.left() + (room.width() - 481) / 2,
                                  room.top() + (room.height() - 354 - look::FrameAllowance) / 2));
    QVERIFY(!form().Image1->pixmap().isNull());
    QVERIFY(form().Image1->pixmap().width() <= 105 && form().Image1->pixmap().height() <= 97);
    QCOMPARE(gui::unnamedControls(&form()), QStringList());
    QStringList order;
    QWidget *w = form().TerrBox;
    // The focus chain is a ring that also holds labels and disabled widgets, so the walk keeps
    // just lists and buttons and stops on coming back to TerrBox. The locked lists therefore
    // appear in the expected order too. The limit of 20 names ends the walk if the ring never
    // returns.
    do {
        if (qobject_cast<ChoiceList *>(w) || qobject_cast<QPushButton *>(w))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form().TerrBox && order.size() < 20);
    QCOMPARE(order, (QStringList{QStringLiteral("TerrBox"), QStringLiteral("AnketaBox"), QStringLiteral("CategorBox"),
                                 QStringLiteral("Button1"), QStringLiteral("Button2"), QStringLiteral("YearsBox"),
                                 QStringLiteral("KinderGardenBox")}));
    // Only the start window is open, and the other windows have not made their controls yet.
    QVERIFY(!m_w->AnswersForm.isVisible() && !m_w->InfoForm.isVisible() && !m_w->OtvetForm.isVisible());
    QVERIFY(!m_w->AnswersForm.controlsMade() && !m_w->InfoForm.controlsMade() && !m_w->OtvetForm.controlsMade());
}

void TestStartWindow::startRefusesIncompleteSelections()
{
    open(0);
    // Enter on the focused Start presses it.
    MessageBox::setNextAnswer(MessageBox::Accepted);
    // The answer has to be waiting before the key is pressed, since the box opens and closes
    // within the press.
    gui::pressOn(form().Button1, Qt::Key_Return);
    QCOMPARE(gui::shownTexts(), QStringList{QStringLiteral("Не все данные внесены!")});
    QCOMPARE(MessageBox::shown().back().caption, MessageBox::applicationTitle());
    // A refused start must leave no sheet behind, or a later step could take it for a
    // respondent's.
    QVERIFY(!m_w->state.responseSheet);

    // Survey and category are already preset here, so the territory is the last thing needed
    // before ages can be offered.
    pick(form().TerrBox, 7);
    QVERIFY(form().YearsBox->isEnabled());
    QVERIFY(!form().KinderGardenBox->isEnabled());
    QStringList ages;
    for (int i = 0; i < form().YearsBox->count(); ++i)
        ages << form().YearsBox->itemText(i);
    QCOMPARE(ages, (QStringList{QStringLiteral("16 лет"), QStringLiteral("17 лет"), QStringLiteral("18 лет"),
                                QStringLiteral("другой возраст")}));
    QCOMPARE(form().YearsBox->currentIndex(), -1);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().Button1);
    // The record of shown boxes grows through the whole test, so each refusal is seen as the count
    // going from 1 to 2 to 3.
    QCOMPARE(MessageBox::shown().size(), std::size_t(2));

    // Picking a territory again clears the age chosen.
    pick(form().YearsBox, 1);
    pick(form().TerrBox, 3);
    QCOMPARE(form().YearsBox->currentIndex(), -1);
    // Still four: the list is refilled on a new territory and not added to.
    QCOMPARE(form().YearsBox->count(), 4);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().Button1);
    QCOMPARE(MessageBox::shown().size(), std::size_t(3));
    QVERIFY(!m_w->state.responseSheet);
}

void TestStartWindow::walkingTheEditionsSurveyToTheEnd_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("territory");
    QTest::addColumn<int>("age");
    QTest::addColumn<QStringList>("header");
    // The header columns follow from the picks: territory index 7 gives "8" and 39 gives "40", age
    // index 1 gives "23" and 3 gives "25". The survey code depends on the preset, 34 for parents
    // and 36 for students.
    QTest::newRow("vespra-parent, 17, Кемерово")
        << 0 << 7 << 1 << QStringList{today(), QStringLiteral("34"), QStringLiteral("23"), QStringLiteral("8")};
    QTest::newRow("vespra-student, other age, ККРМОРФ")
        << 2 << 39 << 3 << QStringList{today(), QStringLiteral("36"), QStringLiteral("25"), QStringLiteral("40")};
}

void TestStartWindow::walkingTheEditionsSurveyToTheEnd()
{
    QFETCH(int, preset);
    QFETCH(int, territory);
    QFETCH(int, age);
    QFETCH(QStringList, header);
    open(preset);
    pick(form().TerrBox, territory);
    pick(form().YearsBox, age);

    QStringList introShown;
    QStringList sheetAtOpen;
    QString caption;
    int pages = 0;
    // Each handler is registered before the action that opens its window, so the one for the
    // answers window is set inside the introduction's handler, before the introduction closes.
    // They capture locals by reference, which is sound because the click on Start below returns
    // only after they have run.
    gui::whenShown<TInfoForm>([&](TInfoForm *info) {
        introShown = info->shownLines();
        gui::whenShown<TAnswersForm>([&](TAnswersForm *answers) {
            // Copied now, before any page is answered, so that it can be compared with the bare
            // four-line header.
            sheetAtOpen = m_w->state.responseSheet->lines();
            caption = answers->windowTitle();
            // Every statement gets an answer, row 1 to 5 in turn; the remarks page a comment.
            while (answers->NextBut->text() != QStringLiteral("Закончить") && pages < 50) {
                // Pages are counted from 1, and the limit of 50 keeps a last page that never comes
                // from hanging the test.
                ++pages;
                // Page 1 ticks row 1, page 5 row 5, and page 6 starts again at row 1.
                click(answers->row((pages - 1) % 5 + 1).radio);
                click(answers->NextBut);
            }
            // On the remarks page ticking row 1 opens the text dialog, so its handler has to be in
            // place before the radio button is clicked.
            gui::whenShown<TOtvetForm>([](TOtvetForm *d) {
                gui::type(d->OtvetMemo, QStringLiteral("хорошая анкета, спасибо"));
                click(d->Button1);
            });
            click(answers->row(1).radio);
            MessageBox::setNextAnswer(MessageBox::Accepted);
            click(answers->NextBut);
        });
        // The introduction opens with "ОК" focused; Enter presses it.
        QCOMPARE(info->focusWidget(), info->CloseButton);
        QTest::keyClick(info->focusWidget(), Qt::Key_Return);
    });
    click(form().Button1);

    QCOMPARE(introShown, intro::linesFor(header.at(1).toInt()));
    QCOMPARE(sheetAtOpen, header);
    QCOMPARE(caption, QString::fromUtf16(catalogue::entry(header.at(1).toInt()).caption));
    // The closing remarks page is not counted, because the loop ends on reaching it; it is page 45
    // in the file.
    QCOMPARE(pages, 44);
    QCOMPARE(savedFiles().size(), 1);
    QFile f(m_dir->filePath(savedFiles().first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    // The final line break is cut off first, as split() would otherwise give an empty fiftieth
    // line. What remains is 4 header lines, 44 statements and 1 remark, 49 in all.
    const QStringList lines = cp1251::decode(bytes.chopped(2)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 49);
    QCOMPARE(lines.mid(0, 4), header);
    for (int p = 1; p <= 44; ++p)
        QCOMPARE(lines.at(p + 3), QStringLiteral("%1,%2,1").arg(p).arg((p - 1) % 5 + 1));
    // The comma inside the remark is written as it is, so a reader of the file must take
    // everything after the second comma as one text.
    QCOMPARE(lines.at(48), QStringLiteral("45,1,хорошая анкета, спасибо"));

    // Back at the start window: age cleared for the next respondent, the rest kept.
    QVERIFY(form().YearsBox->isEnabled());
    QCOMPARE(form().YearsBox->count(), 4);
    QCOMPARE(form().YearsBox->currentIndex(), -1);
    QCOMPARE(form().TerrBox->currentIndex(), territory);
    // With the age cleared, pressing Start at once has to be refused, which shows that the next
    // respondent cannot inherit the previous one's age.
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().Button1);
    QCOMPARE(gui::shownTexts().last(), QStringLiteral("Не все данные внесены!"));
}

void TestStartWindow::surveysWithoutQuestionnaireStopSilently_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("code");
    // The codes are those written to the sheet for student, the third category, with the survey at
    // list index q.
    QTest::newRow("preschool satisfaction, student") << 7 << 15;
    QTest::newRow("preschool social experience, student") << 0 << 21;
    QTest::newRow("first grade, student") << 1 << 24;
}

void TestStartWindow::surveysWithoutQuestionnaireStopSilently()
{
    QFETCH(int, q);
    QFETCH(int, code);
    open(-1);
    QVERIFY(form().AnketaBox->isEnabled() && form().CategorBox->isEnabled());
    QCOMPARE(form().AnketaBox->currentIndex(), -1);
    QCOMPARE(form().CategorBox->currentIndex(), -1);
    pick(form().TerrBox, 0);
    pick(form().AnketaBox, q);
    pick(form().CategorBox, 2);
    // Of the three surveys only first grade asks for age and kindergarten; without both, Start
    // would show the refusal instead of stopping silently.
    if (q == 1) {
        pick(form().YearsBox, 0);
        pick(form().KinderGardenBox, 0);
    }
    click(form().Button1);
    QCOMPARE(MessageBox::shown().size(), std::size_t(0));
    // The sheet is begun even though no window opens. Its third line is 2 for the first age with
    // the first kindergarten answer, and 1 where no age is asked.
    QCOMPARE(header(),
             (QStringList{today(), QString::number(code), QString::number(q == 1 ? 2 : 1), QStringLiteral("1")}));
    QVERIFY(!m_w->InfoForm.isVisible() && !m_w->AnswersForm.isVisible());
    // The selections stay as they are.
    QCOMPARE(form().YearsBox->currentIndex(), q == 1 ? 0 : -1);
}

void TestStartWindow::firstGradeAsksKindergarten()
{
    open(-1);
    pick(form().TerrBox, 5);
    pick(form().AnketaBox, 1);
    QVERIFY(!form().YearsBox->isEnabled()); // no category yet
    pick(form().CategorBox, 0);
    QVERIFY(form().YearsBox->isEnabled() && form().KinderGardenBox->isEnabled());
    // Age alone is not enough for first grade: the kindergarten answer is still missing, so the
    // next Start is refused.
    pick(form().YearsBox, 2);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().Button1);
    QCOMPARE(gui::shownTexts(), QStringList{QStringLiteral("Не все данные внесены!")});
    pick(form().KinderGardenBox, 1);

    QStringList seen;
    gui::whenShown<TInfoForm>([&](TInfoForm *info) {
        seen = info->shownLines();
        // Leaving through the exit button asks for a confirmation, whose answer is queued first.
        // The answers are then dropped, which is why no results file is expected below.
        gui::whenShown<TAnswersForm>([](TAnswersForm *answers) {
            MessageBox::setNextAnswer(MessageBox::Accepted);
            click(answers->ExitBut);
        });
        // Escape does not close the introduction; the close box leads on too.
        QTest::keyClick(info, Qt::Key_Escape);
        QVERIFY(info->isVisible());
        info->close();
    });
    click(form().Button1);
    QCOMPARE(seen, intro::linesFor(22));
    QCOMPARE(header(), (QStringList{today(), QStringLiteral("22"), QStringLiteral("8"), QStringLiteral("6")}));
    QCOMPARE(savedFiles(), QStringList());
    // Abandoning a questionnaire clears both personal answers just as finishing one does, but the
    // lists stay open because survey and category are unchanged.
    QCOMPARE(form().YearsBox->currentIndex(), -1);
    QCOMPARE(form().KinderGardenBox->currentIndex(), -1);
    QVERIFY(form().KinderGardenBox->isEnabled());

    // A teacher's questionnaire asks no age: the lists close.
    pick(form().CategorBox, 1);
    QVERIFY(!form().YearsBox->isEnabled() && !form().KinderGardenBox->isEnabled());
    // The lists are closed without being emptied, so the ages remain as items.
    QCOMPARE(form().YearsBox->count(), 4);
}

void TestStartWindow::closingTheStartWindowEndsTheProgram_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("click on Выход") << false;
    QTest::newRow("Enter on a focused Выход") << true;
}

void TestStartWindow::closingTheStartWindowEndsTheProgram()
{
    QFETCH(bool, byKey);
    open(0);
    // The application's own loop ends when the start window closes; a stuck loop ends
    // with code 1 after ten seconds. Both timers end with the test.
    QTimer press;
    press.setSingleShot(true);
    connect(&press, &QTimer::timeout, this, [this, byKey] {
        if (byKey)
            gui::pressOn(form().Button2, Qt::Key_Return);
        else
            click(form().Button2);
    });
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    // A timer fires only while an event loop runs, so even at 0 ms the press waits for exec()
    // below and closes the window from inside the loop.
    press.start(0);
    stuck.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!form().isVisible());
    QCOMPARE(MessageBox::shown().size(), std::size_t(0));
    QCOMPARE(savedFiles(), QStringList());
}

namespace {

// The pixels of an open list's items that are drawn in a dark ink, counted as navy (blue
// well above red and green) or as black and grey.
struct Ink
{
    // Pixels that are light, or fit neither description, are left out of both counts.
    int navy = 0, other = 0;
};
Ink inkOf(ChoiceList *list)
{
    // With no current item there is no highlighted row to mix its own colours into the count.
    list->setCurrentIndex(-1);
    list->showPopup();
    Ink ink;
    // A popup that did not open gives zero counts, which the caller's minimum of 50 navy pixels
    // turns into a failure.
    if (!list->view()->isVisible())
        return ink;
    const QImage image = list->view()->viewport()->grab().toImage();
    list->hidePopup();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Drops the background and the pale edges of letters. Of what is left, (0, 0, 128)
            // counts as navy, (20, 20, 20) as other, and a blurred (100, 100, 120) as neither.
            if (c.red() > 110 || c.green() > 110)
                continue;
            if (c.blue() > c.red() + 40 && c.blue() > c.green() + 40)
                ++ink.navy;
            else if (c.blue() < 110)
                ++ink.other;
        }
    return ink;
}

} // namespace

void TestStartWindow::openListsDrawTheirItemsNavy()
{
    open(0);
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    for (ChoiceList *list : {form().TerrBox, form().AnketaBox, form().CategorBox}) {
        // The preset locks the survey and category lists, and they are unlocked here to be drawn
        // as open lists in normal colours.
        list->setEnabled(true);
        const Ink ink = inkOf(list);
        // Allows less than one black or grey pixel for every twenty navy ones: with 1000 navy, 49
        // others pass and 50 fail.
        QVERIFY2(ink.navy > 50 && ink.other * 20 < ink.navy,
                 qPrintable(QStringLiteral("%1: %2 navy, %3 black or grey pixels")
                                .arg(list->objectName())
                                .arg(ink.navy)
                                .arg(ink.other)));
    }
}

void TestStartWindow::emblemIsThePictureScaledToFit()
{
    // The start window shows the emblem ready scaled; it must be exactly the 216 x 145
    // picture scaled smoothly to fit the 105 x 97 box, as the window would scale it itself.
    QFile file(QStringLiteral(VESPRA_SOURCE_DIR "/setup/emblem.rgb"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rgb = file.readAll();
    // The file is bare pixels with no header, three bytes each, so its size must be exactly 93960
    // bytes.
    QCOMPARE(rgb.size(), 216 * 145 * 3);
    // The image reads straight from the bytes of rgb without copying them, so rgb has to stay
    // alive and unchanged while picture is used.
    const QImage picture(reinterpret_cast<const uchar *>(rgb.constData()), 216, 145, 216 * 3, QImage::Format_RGB888);
    // The width sets the scale: 105 / 216 is about 0.49 while 97 / 145 is about 0.67, so the
    // result is 105 x 70 and does not fill the height.
    const QImage fitted = picture.scaled(105, 97, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(fitted.size(), EmblemShownSize);
    // Images of different formats never compare equal, so both are brought to the same one first.
    if (emblemShown().convertToFormat(QImage::Format_RGB32) != fitted.convertToFormat(QImage::Format_RGB32)) {
        // A new picture: the scaled one to store in its place is written beside the test.
        const QImage rows = fitted.convertToFormat(QImage::Format_RGB888);
        QFile out(QCoreApplication::applicationDirPath() + QStringLiteral("/emblem-small.rgb"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Written row by row because QImage pads rows to a multiple of 4 bytes: 105 pixels take
        // 315 bytes but occupy 316, and the padding must not reach the file.
        for (int y = 0; y < rows.height(); ++y)
            out.write(reinterpret_cast<const char *>(rows.constScanLine(y)), rows.width() * 3);
        QFAIL(qPrintable(QStringLiteral("setup/emblem-small.rgb is not setup/emblem.rgb scaled to fit; the scaled "
                                        "picture is in %1")
                             .arg(out.fileName())));
    }
    open(0);
    // The expected image passes through a QPixmap too, so that any conversion to the screen's
    // format affects both sides alike.
    QCOMPARE(form().Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
             QPixmap::fromImage(fitted).toImage().convertToFormat(QImage::Format_RGB32));
}

void TestStartWindow::leftoversAreRecoveredOnceTheWindowIsDrawn()
{
    // A whole respondent left by a save cut short, in a folder full of results files: the
    // window opens first, and the file gets its results name once the window is drawn.
    // Survey 36: 44 statements, the closing remarks left empty.
    QByteArray respondent("05.03.2010\r\n36\r\n23\r\n8\r\n");
    for (int page = 1; page <= 44; ++page)
        respondent += QByteArray::number(page) + ",2,1\r\n";
    // Names run from 10000000.dat to 10000199.dat, so the recovered file has to find a name not
    // yet taken.
    for (int i = 0; i < 200; ++i) {
        QFile f(m_dir->filePath(QStringLiteral("%1.dat").arg(10000000 + i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(respondent);
    }
    const QString leftover = m_dir->filePath(QStringLiteral("vespra-abc123.tmp"));
    {
        // The inner block closes the file, so its content is complete on disk before the program
        // starts.
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(respondent);
    }
    // Made here and not through open(), because the recovery is started by openStartWindow() and
    // not by merely showing the form.
    m_w = std::make_unique<ProgramWindows>(Edition{0});
    openStartWindow(*m_w);
    QVERIFY(form().isVisible());
    QVERIFY2(QFile::exists(leftover), "the leftover was recovered before the start window was drawn");
    QCOMPARE(savedFiles().size(), 200);
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    // Keeps the event loop running until the leftover is gone; the count of 201 then shows it was
    // kept under a results name and not deleted.
    QTRY_VERIFY(!QFile::exists(leftover));
    QCOMPARE(savedFiles().size(), 201);
}

namespace {

// Counts its paint events, so a test can tell whether a task ran before or after the first
// drawing.
struct PaintCounter : QWidget
{
    int paints = 0;
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

void TestStartWindow::firstDrawnTaskRunsOnce()
{
    {
        // Drawn: after the first paint, and never again.
        PaintCounter w;
        w.resize(60, 40);
        int runs = 0;
        int paintsBefore = -1;
        // The limit of a minute is far longer than the wait below, so within this test only a real
        // paint can set the task off.
        whenFirstDrawn(
            &w,
            [&] {
                ++runs;
                paintsBefore = w.paints;
            },
            60000);
        w.show();
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        // The count was taken inside the task, so 1 or more proves that the paint came first; had
        // the task run before it, this would be 0.
        QVERIFY(paintsBefore >= 1);
        w.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }
    {
        // Never drawn: once, when its time is up.
        PaintCounter w;
        int runs = 0;
        const auto count = [&] { ++runs; };
        // The widget is never shown, so only the 30 ms limit can start the task. The 80 ms wait
        // afterwards gives it time to run wrongly a second time.
        whenFirstDrawn(&w, count, 30);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QTest::qWait(80);
        QCOMPARE(runs, 1);
    }
    {
        // The window gone first takes the task with it.
        int runs = 0;
        auto w = std::make_unique<PaintCounter>();
        const auto count = [&] { ++runs; };
        whenFirstDrawn(w.get(), count, 30);
        w->show();
        // Destroyed before the event loop has run, then waited for well past the 30 ms limit:
        // neither a paint nor the time limit may call the task now.
        w.reset();
        QTest::qWait(80);
        QCOMPARE(runs, 0);
    }
}

void TestStartWindow::listsAreNamedByTheirLabels()
{
    open(0);
    pick(form().TerrBox, 7);
    pick(form().YearsBox, 1);
    // The first four lists have a value from the preset or the picks above; the kindergarten list
    // is locked and unselected, so its value is empty.
    const struct
    {
        ChoiceList *list;
        QString name;
        QString value;
    } lists[] = {
        {form().TerrBox, QStringLiteral("Территория"), QStringLiteral("Кемерово г.")},
        {form().AnketaBox, QStringLiteral("Анкета"), QStringLiteral("Социальный опыт 11 класс")},
        {form().CategorBox, QStringLiteral("Категория"), QStringLiteral("Родитель")},
        {form().YearsBox, QStringLiteral("Возраст"), QStringLiteral("17 лет")},
        {form().KinderGardenBox, QStringLiteral("Ребёнок посещал д/сад"), QString()},
    };
    for (const auto &l : lists) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(l.list);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::ComboBox);
        QCOMPARE(a->text(QAccessible::Name), l.name);
        QCOMPARE(a->text(QAccessible::Value), l.value);
    }
    QCOMPARE(gui::unnamedControls(&form()), QStringList());
}

void TestStartWindow::secondEnterOnTheLastBoxStaysThere_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("held"); // Enter held down (its repeats come), else pressed again
    // vespra-parent: the age is cleared for the next respondent, so a Start would say
    // "Не все данные внесены!"; vespra-all with survey 19, which asks no age: a Start would
    // open the next questionnaire.
    QTest::newRow("vespra-parent, pressed again") << 0 << false;
    QTest::newRow("vespra-all, survey 19, pressed again") << -1 << false;
    QTest::newRow("vespra-parent, held down") << 0 << true;
    QTest::newRow("vespra-all, survey 19, held down") << -1 << true;
}

void TestStartWindow::secondEnterOnTheLastBoxStaysThere()
{
    QFETCH(int, preset);
    QFETCH(bool, held);
    open(preset);
    // Replaces the question bank with a survey of one page, whatever code is asked for.
    // lastQuestion is the index of the last row, so 0 makes the first page also the last, and its
    // Next button asks whether to save.
    m_w->AnswersForm.setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        s.table.row(0).texts[QuestionRecord::KindCode] = QStringLiteral("1");
        s.table.row(0).texts[QuestionRecord::QuestionText] = QStringLiteral("Вопрос 1.\r\rКак дела?");
        s.table.row(0).texts[QuestionRecord::ScaleItems] = QStringLiteral("Да|Нет");
        s.table.row(0).answerText(1) = QStringLiteral("хорошо");
        s.lastQuestion = 0;
        return s;
    });
    pick(form().TerrBox, 3);
    // The locked edition needs just an age after the territory, the open one a survey and a
    // category, here the first of each.
    if (preset == 0) {
        pick(form().YearsBox, 1);
    } else {
        pick(form().AnketaBox, 0);
        pick(form().CategorBox, 0);
    }
    // Held in an optional because it has to begin inside the message box handler and end much
    // later, after the click on Start has returned.
    std::optional<gui::Quickly> quickly;
    gui::whenShown<TInfoForm>([&](TInfoForm *info) {
        gui::whenShown<TAnswersForm>([&](TAnswersForm *answers) {
            click(answers->row(1).radio);
            // The real box, answered with Enter at a person's quickest.
            MessageBox::setTestMode(false);
            gui::whenShown<QMessageBox>([&](QMessageBox *box) {
                // Switched back as soon as the real box is up, so that a message caused by the
                // second Enter is recorded and does not block the test.
                MessageBox::setTestMode(true);
                QCOMPARE(box->text(), QStringLiteral("Сохранить ответы и выйти?"));
                quickly.emplace();
                // Only the press is sent. The release comes once the start window is back, as it
                // does when a finger is still on the key while the box closes.
                gui::keyPress(Qt::Key_Return);
            });
            click(answers->NextBut);
        });
        click(info->CloseButton);
    });
    click(form().Button1);
    QVERIFY(!m_w->AnswersForm.isVisible());
    QCOMPARE(savedFiles().size(), 1);
    if (held) {
        // A second later, the key still down: its repeats reach the start window, then its
        // release.
        quickly.reset();
        // The last argument marks these as automatic repeats of a held key, not new presses.
        for (int i = 0; i < 3; ++i)
            QTest::simulateEvent(gui::keyTarget(), true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        gui::keyRelease(Qt::Key_Return);
    } else {
        // The box's Enter is let go over the start window, and pressed once more.
        gui::keyRelease(Qt::Key_Return);
        // This stroke falls while quickly is still set, unlike the repeats in the other branch,
        // which come after it has ended.
        gui::keyStroke(Qt::Key_Return);
        quickly.reset();
    }
    // The save box was a real one and is not in this record, so an empty list means that the extra
    // Enter raised no refusal.
    QCOMPARE(gui::shownTexts(), QStringList());
    QVERIFY(!m_w->InfoForm.isVisible() && !m_w->AnswersForm.isVisible());
    QCOMPARE(savedFiles().size(), 1);
    // Pressed once the start window has been seen, Enter starts as ever.
    if (preset == 0)
        MessageBox::setNextAnswer(MessageBox::Accepted);
    else
        gui::whenShown<TInfoForm>([](TInfoForm *info) {
            gui::whenShown<TAnswersForm>([](TAnswersForm *answers) {
                MessageBox::setNextAnswer(MessageBox::Accepted);
                click(answers->ExitBut);
            });
            click(info->CloseButton);
        });
    // The same key as before now has to work, which shows that Enter was held back for a while and
    // not switched off.
    gui::keyStroke(Qt::Key_Return);
    QCOMPARE(gui::shownTexts().size(), 1);
    QCOMPARE(gui::shownTexts().first(), preset == 0 ? QStringLiteral("Не все данные внесены!")
                                                    : QStringLiteral("Ответы на анкету не будут сохранены."));
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestStartWindow)
#include "test_startwindow.moc"
