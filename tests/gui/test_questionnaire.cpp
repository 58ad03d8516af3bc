#include "Fixtures.h"
#include "GuiHelpers.h"
#include "content/Catalogue.h"
#include "platform/Cp1251.h"
#include "results/PageRules.h"
#include "results/ResultsReader.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "support/Folders.h"

#include <memory>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#endif

using gui::click;
using gui::pick;

namespace {

// The page's answers in words, for messages that show what differs.
QString describe(const PageAnswers &a)
{
    // Rows count from 1, but selection() counts items from 0 and is negative when nothing is
    // chosen, hence the + 1: selection 2 in row 4 reads "list 4: item 3". A blank page gives an
    // empty string, which several tests compare with directly.
    QStringList parts;
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        if (a.isTicked(n))
            parts << QStringLiteral("tick %1").arg(n);
        if (a.selection(n) >= 0)
            parts << QStringLiteral("list %1: item %2").arg(n).arg(a.selection(n) + 1);
    }
    if (!a.memo.isEmpty())
        parts << QStringLiteral("memo \"%1\"").arg(a.memo);
    return parts.join(QStringLiteral(", "));
}

// An answer that the rules of the page's kind accept: every list a different item, on tick
// pages the last row (a free-text row gets a text with a comma), and row 1 as well where
// several answers may be given.
PageAnswers validAnswers(const QuestionRecord &r, int page)
{
    PageAnswers a;
    // Becomes the number of the last row that has a text; an empty row in between does not end the
    // search.
    int last = 0;
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        if (!r.answerText(n).isEmpty())
            last = n;
    }
    // Any scale other than a tick scale means that the page is answered through lists. A free-text
    // row on such a page may stay blank, so this branch returns with neither a tick nor a memo.
    if (!convention::isTickScale(r.scaleItems())) {
        const int items = int(convention::scaleItemList(r.scaleItems()).size());
        int item = 0;
        for (int n = 1; n <= last; ++n) {
            // The counter moves on only for rows that are lists, so seven lists over seven items
            // get 0 to 6 and no rank comes twice. The remainder keeps the item in range where
            // there are more lists than items: with six items a seventh list gets item 0 again.
            if (rowMode(r, n) == RowMode::DropDown)
                a.setSelection(n, item++ % items);
        }
        return a;
    }
    // The row is settled first, because the text of the ticked row decides below whether the
    // answer needs a memo.
    const int ticked = r.kindCode() == kind::PairedFollowUp ? 1 : last;
    a.setTicked(ticked, true);
    // No other kind gets this second tick; where the first answer excludes the others, row 1
    // together with another row would be refused.
    if (r.kindCode() == kind::MultipleChoice)
        a.setTicked(1, true);
    // The page number makes the text differ from page to page, so a memo carried over from another
    // page shows up in a comparison. The comma checks that a text may hold the sign that separates
    // the fields of a saved line.
    if (convention::isFreeText(r.answerText(ticked)))
        a.memo = QStringLiteral("свой ответ, страница %1").arg(page);
    return a;
}

} // namespace

class TestQuestionnaire : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void walkingTheSurveyGivesTheResultsFile();
    void pagesShowTheirRowsOnly();
    void freeTextDialogKeepsOneStorableLine_data();
    void freeTextDialogKeepsOneStorableLine();
    void keyboardTickIsASingleChoice();
    void enterPressesTheFocusedButton();
    void failedSaveKeepsEverythingAndRetries_data();
    void failedSaveKeepsEverythingAndRetries();
    void exitAndCloseBoxAsk();
    void realMessageBoxAnswers_data();
    void realMessageBoxAnswers();
    void everyBankPageTakesAValidAnswerAndGivesItBack_data();
    void everyBankPageTakesAValidAnswerAndGivesItBack();
    void unsavedExitBoxOffersThreeAnswers_data();
    void unsavedExitBoxOffersThreeAnswers();
    void secondRespondentStartsOnACleanPage();
    // Keys pressed and released as a person does: a press, the program's work, a release.
    void enterOnATickedBoxOnlyTurnsThePage_data();
    void enterOnATickedBoxOnlyTurnsThePage();
    void tabAcrossBoxesTickedBeforeChangesNothing_data();
    void tabAcrossBoxesTickedBeforeChangesNothing();
    void spaceActsAsALeftClick_data();
    void spaceActsAsALeftClick();
    void exitQuestionCancelledGivesTheFocusBack();
    void saveAfterGoingBackSavesTheConfirmedAnswers_data();
    void saveAfterGoingBackSavesTheConfirmedAnswers();
    // A respondent's choice is final.
    void leftoverOfAFailedSaveFollowsTheLastWord_data();
    void leftoverOfAFailedSaveFollowsTheLastWord();
    void unconfirmedSaveIsNotCalledLost_data();
    void unconfirmedSaveIsNotCalledLost();
    void retryBoxSaysWhatItSaves();
    void saveInProgressShows_data();
    void saveInProgressShows();
    void rowsAreNamedByTheirLabels();
    void closedGridListShowsItsItemWhole();
    void doublePressOnNextTurnsOnePage_data();
    void doublePressOnNextTurnsOnePage();

private:
    // Looks the form up through m_w at each call. Some tests replace m_w with new windows halfway,
    // and a reference kept from before would then point at a destroyed form.
    TAnswersForm &form() { return m_w->AnswersForm; }
    TAnswersForm::AnswerRow &row(int n) { return form().row(n); }
    // state.currentQuestion counts from 0, the tests and the saved lines count pages from 1.
    int page() const { return m_w->state.currentQuestion + 1; }
    // Leaves out the four header lines. Page 1 of the made-up survey then fills the indexes 0 to 6
    // with its seven ranks, which is why tests that look at page 2 use mid(7).
    QStringList answerLines() const { return m_w->state.responseSheet->lines().mid(4); }
    void startRespondent();
    // The same button carries "Закончить" on the last page, so there next() brings up the question
    // whether to save.
    void next() { click(form().NextBut); }
    // The next button on a page that breaks a rule: the refusal is answered with OK.
    void nextRefused()
    {
        // Queued before the click, because the box opens and is answered inside it. If no box
        // opens, the answer stays unused and the test folder reports it at the end, so calling
        // this also checks that there was a refusal.
        MessageBox::setNextAnswer(MessageBox::Accepted);
        next();
    }
    void prev() { click(form().PrevBut); }
    void tick(int n, Qt::MouseButton b = Qt::LeftButton) { click(row(n).radio, b); }
    // Ranks the seven statements of page 1 in order and goes on to page 2.
    void passRankingPage()
    {
        // Row n takes item n - 1, so each of the ranks 1 to 7 is given once and the page is
        // accepted.
        for (int n = 1; n <= 7; ++n)
            pick(row(n).box, n - 1);
        next();
    }
    // Ticks free-text row n and types the text into the dialog that opens.
    void tickWithText(int n, const QString &text);
    QString savedFile() const;
    QStringList savedLines() const;
    // A survey of the given pages, shown for a new respondent.
    void startSurvey(const std::vector<QuestionRecord> &pages);
    // Ticks row n with the mouse; a free-text row's dialog gets the text and "Сохранить".
    void tickRow(int n);
    // The program runs in a folder of its own, which the test can take away and give back
    // as a stick pulled out and put in again.
    QByteArray useRemovableFolder();

    // Declared before m_w so that, with members destroyed in reverse order, the windows go first
    // and the folder with its window catcher last.
    std::unique_ptr<gui::TestFolder> m_dir;
    std::unique_ptr<ProgramWindows> m_w;
};

void TestQuestionnaire::init()
{
    // The folder comes first: it makes itself the current directory, switches the message boxes to
    // test mode and starts catching windows. ProgramWindows is built after that, because the
    // program saves into the folder it was started in.
    m_dir = std::make_unique<gui::TestFolder>();
    m_w = std::make_unique<ProgramWindows>(Edition{-1});
    // The loader ignores the survey code, so the pages are the fixture's whatever code the state
    // holds.
    form().setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        fixture::fillSurvey(s.table, s.lastQuestion);
        s.caption = QStringLiteral("Проверочная анкета");
        return s;
    });
    startRespondent();
}

void TestQuestionnaire::cleanup()
{
    // The windows are destroyed while the folder and the event filter still exist. Destroying the
    // folder then runs the final check for unexpected boxes or windows and for unused answers, and
    // restores the current directory.
    m_w.reset();
    m_dir.reset();
}

void TestQuestionnaire::startRespondent()
{
    // Takes the place of the start window: it fills in the code and a sheet with its header, then
    // shows the form. The sheet must be there before show(), since showing the form is what loads
    // the bank and begins at page 1.
    ProgramState &s = m_w->state;
    s.surveyCode = 36;
    s.responseSheet = std::make_unique<ResponseSheet>();
    // The 7 passed here comes out as "8" on the fourth header line, as the expected files below
    // show.
    for (const QString &h : start::headerLines(QDate(2010, 3, 5), 36, 23, 7))
        s.responseSheet->append(h);
    form().show();
}

void TestQuestionnaire::tickWithText(int n, const QString &text)
{
    // Registered before the click: the dialog runs its own loop inside tick(), which comes back
    // only when the action has clicked Button1. The text is captured by value because the action
    // is stored and run later.
    gui::whenShown<TOtvetForm>([text](TOtvetForm *d) {
        gui::type(d->OtvetMemo, text);
        click(d->Button1);
    });
    tick(n);
}

QString TestQuestionnaire::savedFile() const
{
    // Gives an empty name for no file and also for two or more, so a stray second file makes the
    // comparison fail instead of one of them being picked.
    const QStringList files = m_dir->resultsFiles();
    return files.size() == 1 ? m_dir->filePath(files.first()) : QString();
}

QStringList TestQuestionnaire::savedLines() const
{
    // With an empty name the open fails and the list comes back empty, which cannot match lines
    // that begin with a header.
    QFile f(savedFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // The last line must end in CR LF too. It is cut off before the split, as "a", CR LF, "b", CR
    // LF would otherwise give a third, empty line; a file without it yields a line that explains
    // the failed comparison.
    if (!bytes.endsWith("\r\n"))
        return {QStringLiteral("(no CR LF at the end)")};
    QStringList lines = cp1251::decode(bytes.chopped(2)).split(QStringLiteral("\r\n"));
    return lines;
}

void TestQuestionnaire::walkingTheSurveyGivesTheResultsFile()
{
    QCOMPARE(form().windowTitle(), QStringLiteral("Проверочная анкета"));
    QCOMPARE(page(), 1);
    QVERIFY(!form().PrevBut->isEnabled());
    QCOMPARE(form().NextBut->text(), QStringLiteral("Следующий"));

    // Page 1, ranking: every list needs a rank, no rank twice; the free-text row is a tick.
    QVERIFY(row(8).radio->isVisible() && !row(8).box->isVisible());
    // (n + 2) % 7 gives the rows 1 to 6 the items 3, 4, 5, 6, 0 and 1, that is the ranks 4, 5, 6,
    // 7, 1 and 2. Rank 3 is left for row 7, whose list is still empty at the first refusal.
    for (int n = 1; n <= 6; ++n)
        pick(row(n).box, (n + 2) % 7);
    nextRefused();
    // Item 3 is rank 4, which row 1 already has, so the refusal turns from a missing rank into a
    // repeated one. Item 2 after it is rank 3 and completes the order.
    pick(row(7).box, 3);
    nextRefused();
    pick(row(7).box, 2);
    next();
    QCOMPARE(gui::shownTexts(), (QStringList{rules::NeedEveryList, rules::RepeatedRank}));
    QCOMPARE(MessageBox::shown().front().caption, rules::RefusalCaption);
    QCOMPARE(page(), 2);

    // Page 2, single choice with a why-row.
    tick(2);
    tick(5);
    // The tick on row 5 has taken the one on row 2 away, as a single choice demands.
    QVERIFY(!row(2).radio->isChecked() && row(5).radio->isChecked());
    // The why-row adds to the choice and does not replace it: row 5 must still be ticked
    // afterwards, and both rows get a line in the file.
    tickWithText(7, QStringLiteral("потому что, так"));
    QCOMPARE(m_w->OtvetForm.windowTitle(), QStringLiteral("Почему?"));
    QVERIFY(row(5).radio->isChecked() && row(7).radio->isChecked());
    next();

    // Page 3, multiple choice: Enter in the memo changes nothing.
    tick(1);
    tick(3);
    // The Return key must neither close the dialog nor leave a line break in the memo; a break
    // would split the answer's line in the file.
    gui::whenShown<TOtvetForm>([](TOtvetForm *d) {
        gui::type(d->OtvetMemo, QStringLiteral("кружок, секция"));
        QTest::keyClick(d->OtvetMemo, Qt::Key_Return);
        QVERIFY(d->isVisible());
        click(d->Button1);
    });
    tick(5);
    QCOMPARE(m_w->OtvetForm.memoText(), QStringLiteral("кружок, секция"));
    next();

    // Page 4, scale rows: the free-text row may stay blank.
    QVERIFY(row(4).radio->isVisible() && !row(4).box->isVisible());
    // Six items on this scale. The picks 0, 5 and 2 are written as 1, 6 and 3, and row 4, the free
    // text, gets no line.
    QCOMPARE(row(1).box->count(), 6);
    pick(row(1).box, 0);
    pick(row(2).box, 5);
    pick(row(3).box, 2);
    next();

    // Page 5, the first answer excludes the others.
    tick(1);
    tick(3);
    // Both ticks can be made; the rule is applied when the page is left. The next tick(1) takes
    // the first answer back, so row 3 alone goes into the file.
    nextRefused();
    QCOMPARE(gui::shownTexts().last(), rules::Exclusive);
    tick(1);
    next();
    QCOMPARE(page(), 6);

    // Page 6, fourteen rows; page 7 refuses no tick, a right click chooses.
    tick(13);
    next();
    // Page 7 has fewer rows than page 6, so rows shown a moment ago must be hidden again.
    QVERIFY(!row(14).label->isVisible() && !row(7).radio->isVisible());
    nextRefused();
    QCOMPARE(gui::shownTexts().last(), rules::NeedTick);
    tick(4, Qt::RightButton);
    QVERIFY(row(4).radio->isChecked());
    next();

    // Pages 8 and 9, the pair 8а / 8б: one of the two must be answered.
    next();
    // Page 8 was left blank without a refusal, because the pair is judged on its second page. Once
    // row 2 of page 8 is ticked, page 9 is accepted though it stays blank itself: the file has
    // "8,2,1" and no line for page 9.
    QCOMPARE(page(), 9);
    nextRefused();
    QCOMPARE(gui::shownTexts().last(), QStringLiteral("На вопросы 8а или 8б должен быть хотя бы один ответ"));
    prev();
    tick(2);
    next();
    next();
    QCOMPARE(page(), 10);
    tick(1);
    next();

    // The closing remarks page.
    QCOMPARE(page(), 11);
    QCOMPARE(form().NextBut->text(), QStringLiteral("Закончить"));
    tickWithText(1, QStringLiteral("хорошая анкета, спасибо"));

    // Back to page 3 and on again: every page shows what was given there.
    for (int i = 0; i < 8; ++i)
        prev();
    // Eight steps back from page 11. They start from the closing page with its free text just
    // given, which must still be there on the return.
    QCOMPARE(page(), 3);
    QVERIFY(row(1).radio->isChecked() && !row(2).radio->isChecked() && row(3).radio->isChecked()
            && row(5).radio->isChecked());
    // The dialog's memo follows the page shown: here it must hold page 3's text again, not the
    // closing remark typed last.
    QCOMPARE(m_w->OtvetForm.memoText(), QStringLiteral("кружок, секция"));
    // None of these eight steps may be refused, so the restored answers have to pass the same
    // rules again, the pair on pages 8 and 9 included.
    for (int i = 0; i < 8; ++i)
        next();
    QCOMPARE(page(), 11);
    QCOMPARE(m_w->OtvetForm.memoText(), QStringLiteral("хорошая анкета, спасибо"));

    // Declining the save draws the last page again.
    const qsizetype boxes = MessageBox::shown().size();
    // boxes holds the number of boxes shown so far, so at(boxes) is the one that the next click
    // opens, whatever came before it.
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    next();
    QCOMPARE(MessageBox::shown().at(boxes).text, QStringLiteral("Сохранить ответы и выйти?"));
    QCOMPARE(MessageBox::shown().at(boxes).caption, QStringLiteral("Информация"));
    QVERIFY(form().isVisible());
    // The closing page has no question number; its label starts with the two line breaks that
    // follow "Вопрос 1." on page 1.
    QCOMPARE(form().AnswerLabel->text(), QStringLiteral("\n\nЗамечания и предложения"));
    QCOMPARE(form().NextBut->text(), QStringLiteral("Закончить"));
    QVERIFY(row(1).radio->isChecked());
    QCOMPARE(savedFile(), QString());

    // One answer is enough: a save that works shows nothing after the question, and a message
    // about a failure would be a box that no answer was queued for.
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(!form().isVisible());
    // A line is page, row and value. A list writes its item counted from 1, so item 3 in row 1
    // gives "1,1,4"; a tick writes 1; a ticked free-text row writes its text in place of the 1.
    // Rows left blank have no line, and the walk back to page 3 and on again has added none twice.
    QCOMPARE(savedLines(), (QStringList{
                               QStringLiteral("05.03.2010"),
                               QStringLiteral("36"),
                               QStringLiteral("23"),
                               QStringLiteral("8"),
                               QStringLiteral("1,1,4"),
                               QStringLiteral("1,2,5"),
                               QStringLiteral("1,3,6"),
                               QStringLiteral("1,4,7"),
                               QStringLiteral("1,5,1"),
                               QStringLiteral("1,6,2"),
                               QStringLiteral("1,7,3"),
                               QStringLiteral("2,5,1"),
                               QStringLiteral("2,7,потому что, так"),
                               QStringLiteral("3,1,1"),
                               QStringLiteral("3,3,1"),
                               QStringLiteral("3,5,кружок, секция"),
                               QStringLiteral("4,1,1"),
                               QStringLiteral("4,2,6"),
                               QStringLiteral("4,3,3"),
                               QStringLiteral("5,3,1"),
                               QStringLiteral("6,13,1"),
                               QStringLiteral("7,4,1"),
                               QStringLiteral("8,2,1"),
                               QStringLiteral("10,1,1"),
                               QStringLiteral("11,1,хорошая анкета, спасибо"),
                           }));
}

void TestQuestionnaire::pagesShowTheirRowsOnly()
{
    // Drop-down page: lists hold exactly the scale's items, none chosen.
    QCOMPARE(row(1).box->count(), 7);
    // Item 6 is the seventh and last; the list has no blank item of its own, so index -1 is how
    // "none chosen" looks.
    QCOMPARE(row(1).box->itemText(6), QStringLiteral("7"));
    QCOMPARE(row(1).box->currentIndex(), -1);
    QVERIFY(!row(1).radio->isVisible() && row(1).box->isVisible());
    QVERIFY(!row(9).label->isVisible() && !row(9).box->isVisible() && !row(9).radio->isVisible());
    QCOMPARE(row(8).label->text(), QStringLiteral("другое(указать)"));
    QCOMPARE(form().CommentLabel->text(), QStringLiteral("(расставьте все положения)"));
    QCOMPARE(form().AnswerLabel->text(), QStringLiteral("Вопрос 1.\n\nТекст вопроса 1"));
    QCOMPARE(gui::unnamedControls(&form()), QStringList());
    QCOMPARE(row(3).box->accessibleName(), QStringLiteral("положение 3"));
    // The open list shows its items 13 pixels high, as the rows are laid out for.
    row(1).box->showPopup();
    // The heights are measured while the list is open, because its view is laid out for showing
    // only then.
    QVERIFY(row(1).box->view()->isVisible());
    for (int i = 0; i < row(1).box->count(); ++i)
        QCOMPARE(row(1).box->view()->visualRect(row(1).box->model()->index(i, 0)).height(), 13);
    row(1).box->hidePopup();

    // The keyboard visits the lists (rows 4 and 5 before 2 and 3), the tick boxes, then the
    // buttons.
    QStringList order;
    // Qt's focus chain is a ring and holds hidden controls as well, so all fourteen rows turn up
    // although page 1 shows eight. Controls of other kinds are passed over. The limit of 40 names,
    // above the 31 expected, ends a walk that does not come back to its start.
    QWidget *w = row(1).box;
    do {
        if (qobject_cast<ChoiceList *>(w) || qobject_cast<TickBox *>(w) || qobject_cast<QPushButton *>(w))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != row(1).box && order.size() < 40);
    QStringList expected;
    for (int n : {1, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        expected << QStringLiteral("Answer%1Box").arg(n);
    for (int n = 1; n <= 14; ++n)
        expected << QStringLiteral("Answer%1Radio").arg(n);
    expected << QStringLiteral("PrevBut") << QStringLiteral("NextBut") << QStringLiteral("ExitBut");
    QCOMPARE(order, expected);

    // Skip to page 6 (14 rows) through the catalogue's own order of pages.
    passRankingPage();
    tick(1);
    next();
    tick(1);
    next();
    // The same item in three lists is accepted on this page; the rule against repeats belongs to
    // the ranking page.
    for (int n = 1; n <= 3; ++n)
        pick(row(n).box, 0);
    next();
    tick(2);
    next();
    QCOMPARE(page(), 6);
    // On page 6 each of the fourteen rows is a tick box with its label, and the lists that page 4
    // used are gone.
    for (int n = 1; n <= 14; ++n)
        QVERIFY(row(n).radio->isVisible() && row(n).label->isVisible() && !row(n).box->isVisible());
    // Row 14 does not exist on page 7, so this tick also has to vanish with its row when the page
    // turns.
    tick(14);
    next();
    for (int n = 7; n <= 14; ++n)
        QVERIFY(!row(n).radio->isVisible() && !row(n).label->isVisible());
    QVERIFY(!row(1).radio->isChecked());
}

void TestQuestionnaire::freeTextDialogKeepsOneStorableLine_data()
{
    QTest::addColumn<QString>("typed");
    // "save" and "cancel" click the buttons, "enter save" and "enter cancel" press a key on them,
    // and "closebox" closes the window without a button.
    QTest::addColumn<QString>("close"); // how the dialog is left
    QTest::addColumn<bool>("ticked");
    // What the memo must hold afterwards. Where ticked is false the row was unticked and the text
    // emptied.
    QTest::addColumn<QString>("stored");
    QTest::newRow("save") << QStringLiteral("свой ответ") << QStringLiteral("save") << true
                          << QStringLiteral("свой ответ");
    QTest::newRow("cancel empties and unticks")
        << QStringLiteral("свой ответ") << QStringLiteral("cancel") << false << QString();
    QTest::newRow("save with nothing typed unticks") << QString() << QStringLiteral("save") << false << QString();
    // A line break is dropped outright, so the two words join without a space; other control
    // characters turn into one space each.
    QTest::newRow("pasted lines are joined")
        << QStringLiteral("первая\nвторая") << QStringLiteral("save") << true << QStringLiteral("перваявторая");
    QTest::newRow("close box keeps the text, one line")
        << QStringLiteral("раз\nдва") << QStringLiteral("closebox") << true << QStringLiteral("раздва");
    QTest::newRow("close box with nothing typed unticks")
        << QString() << QStringLiteral("closebox") << false << QString();
    QTest::newRow("Enter on a focused Сохранить")
        << QStringLiteral("свой ответ") << QStringLiteral("enter save") << true << QStringLiteral("свой ответ");
    QTest::newRow("Enter on a focused Отмена")
        << QStringLiteral("свой ответ") << QStringLiteral("enter cancel") << false << QString();
    QTest::newRow("a pasted null character becomes a space")
        << (QStringLiteral("до") + QChar(0) + QStringLiteral("после")) << QStringLiteral("save") << true
        << QStringLiteral("до после");
    // Tab becomes one space, the null another, and the two characters after "x" become two spaces
    // in a row: nothing is merged or trimmed.
    QTest::newRow("control characters become spaces")
        << (QStringLiteral("нет\tда") + QChar(0) + QStringLiteral("x") + QChar(1) + QChar(0x7f) + QStringLiteral("y"))
        << QStringLiteral("save") << true << QStringLiteral("нет да x  y");
    // The escape character gives the space and the line break vanishes, so "a" and "b" end up one
    // space apart.
    QTest::newRow("control characters, close box") << (QStringLiteral("a") + QChar(0x1b) + QStringLiteral("\nb"))
                                                   << QStringLiteral("closebox") << true << QStringLiteral("a b");
    // The emoji is two QChars in a QString but must become a single question mark, as must the
    // "é", which Windows-1251 has no place for.
    QTest::newRow("characters the file cannot hold")
        << QStringLiteral("смайлик \U0001F600 и café") << QStringLiteral("save") << true
        << QStringLiteral("смайлик ? и caf?");
}

void TestQuestionnaire::freeTextDialogKeepsOneStorableLine()
{
    QFETCH(QString, typed);
    QFETCH(QString, close);
    QFETCH(bool, ticked);
    QFETCH(QString, stored);
    // To page 3: multiple choice with "другое" on row 5.
    passRankingPage();
    tick(1);
    next();
    QCOMPARE(page(), 3);

    // This runs while tick(5) below waits on the dialog. A failed check in here returns from the
    // action alone; the window catcher then closes the dialog, so the test fails without hanging.
    gui::whenShown<TOtvetForm>([typed, close](TOtvetForm *d) {
        // The memo has the focus from the start, so a respondent can type without clicking into it
        // first.
        QCOMPARE(d->focusWidget(), d->OtvetMemo);
        // Neither button is the default, not even while it has the focus.
        QVERIFY(!d->Button1->isDefault() && !d->Button2->isDefault());
        // Pasting puts line breaks in, which typing cannot.
        d->OtvetMemo->insertPlainText(typed);
        if (close == QStringLiteral("save")) {
            click(d->Button1);
        } else if (close == QStringLiteral("cancel")) {
            click(d->Button2);
        } else if (close.startsWith(QStringLiteral("enter"))) {
            // The press closes the dialog; its release comes after (below).
            QPushButton *b = close == QStringLiteral("enter save") ? d->Button1 : d->Button2;
            // Checked again with the focus on a button, because a push button in a dialog becomes
            // the default on focus when its autoDefault property is set.
            b->setFocus(Qt::TabFocusReason);
            QVERIFY(!d->Button1->isDefault() && !d->Button2->isDefault());
            // Return is tried on one button and the keypad's Enter on the other. Sending the press
            // alone leaves the release to be delivered after the dialog is gone.
            gui::keyPress(close == QStringLiteral("enter save") ? Qt::Key_Return : Qt::Key_Enter);
        } else {
            d->close();
        }
    });
    tick(5);
    // The release of Enter reaches the questionnaire, the row's box still focused: it acts
    // on nothing there, nor opens the dialog again.
    if (close == QStringLiteral("enter save"))
        gui::keyRelease(Qt::Key_Return);
    else if (close == QStringLiteral("enter cancel"))
        gui::keyRelease(Qt::Key_Enter);
    // The title stays readable after the dialog has closed; it is the part of the row's text after
    // the bar.
    QCOMPARE(m_w->OtvetForm.windowTitle(), QStringLiteral("другое"));
    QCOMPARE(row(5).radio->isChecked(), ticked);
    QCOMPARE(m_w->OtvetForm.memoText(), stored);
    // Row 1 is ticked so that page 3 still has an answer to be left with where the dialog has
    // unticked row 5.
    tick(1);
    next();
    // Where ticked is false, stored is empty and the line looked for is "3,5,", which must not be
    // in the sheet.
    const QString expected = QStringLiteral("3,5,") + stored;
    QCOMPARE(answerLines().contains(expected), ticked);
    // A line break would split one answer into two lines of the file, and a character outside
    // Windows-1251 could not be written as it is.
    for (const QString &line : answerLines())
        QVERIFY(!line.contains(QLatin1Char('\n')) && cp1251::canEncode(line));

    // Unticking keeps the text; ticking again shows it.
    if (ticked) {
        prev();
        // On a multiple-choice page a click on the ticked free-text row only unticks it. No action
        // is waiting here, so a dialog opening now would fail the test.
        tick(5);
        QVERIFY(!row(5).radio->isChecked());
        gui::whenShown<TOtvetForm>([stored](TOtvetForm *d) {
            QCOMPARE(d->memoText(), stored);
            click(d->Button1);
        });
        tick(5);
        QVERIFY(row(5).radio->isChecked());
    }
}

void TestQuestionnaire::keyboardTickIsASingleChoice()
{
    passRankingPage();
    QCOMPARE(page(), 2);
    // Space, pressed and released on the focused box.
    auto space = [this](int n) { gui::pressOn(row(n).radio, Qt::Key_Space); };
    // A stroke is a press and a release sent apart; the box acts on the release, so both are
    // needed for a tick.
    space(1);
    QVERIFY(row(1).radio->isChecked());
    space(3);
    QVERIFY(row(3).radio->isChecked());
    QVERIFY2(!row(1).radio->isChecked(), "a keyboard tick must untick the other answer");
    // Space on the ticked answer cannot withdraw it, as a click cannot.
    space(3);
    QVERIFY(row(3).radio->isChecked());
    // The why-row opens its dialog from the keyboard too.
    gui::whenShown<TOtvetForm>([](TOtvetForm *d) {
        gui::type(d->OtvetMemo, QStringLiteral("так"));
        click(d->Button1);
    });
    space(7);
    QVERIFY(row(7).radio->isChecked() && row(3).radio->isChecked());
    next();
    // mid(7) passes over the seven ranks of page 1. Row 1, ticked first and then replaced, must
    // have left no line behind.
    QCOMPARE(answerLines().mid(7), (QStringList{QStringLiteral("2,3,1"), QStringLiteral("2,7,так")}));
}

void TestQuestionnaire::enterPressesTheFocusedButton()
{
    // On a closed list Enter presses the default button, "Следующий".
    for (int n = 1; n <= 7; ++n)
        pick(row(n).box, n - 1);
    // The seven ranks are complete by now, so Enter can turn the page without a refusal box.
    gui::pressOn(row(3).box, Qt::Key_Return);
    QCOMPARE(page(), 2);
    // Enter on a closed list must not open it on its way to the default button.
    QVERIFY(!row(3).box->view()->isVisible());

    // On a tick box too, without ticking it.
    tick(1);
    // The focus is on row 3 while row 1 holds the answer. If Enter ticked the focused box, the
    // sheet would hold "2,3,1" instead of "2,1,1".
    gui::pressOn(row(3).radio, Qt::Key_Return);
    QCOMPARE(page(), 3);
    QCOMPARE(answerLines().mid(7), QStringList{QStringLiteral("2,1,1")});

    // On a focused button Enter presses that button.
    gui::pressOn(form().PrevBut, Qt::Key_Return);
    QCOMPARE(page(), 2);
    QVERIFY(row(1).radio->isChecked() && !row(3).radio->isChecked());
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    gui::pressOn(form().ExitBut, Qt::Key_Enter);
    QCOMPARE(gui::shownTexts(), QStringList{QStringLiteral("Ответы на анкету не будут сохранены.")});
    QVERIFY(form().isVisible());
    QCOMPARE(page(), 2);
    gui::pressOn(form().NextBut, Qt::Key_Return);
    QCOMPARE(page(), 3);
    // Still the one box from the exit button: the page turn after it asked nothing.
    QCOMPARE(MessageBox::shown().size(), std::size_t(1));

    // A click on "Предыдущий" gives it the focus; once the focus moves on to a tick box,
    // Enter is the default button's again.
    prev();
    QCOMPARE(page(), 2);
    // While the clicked button keeps the focus, Enter would press it and go back another page; the
    // next line moves the focus away first.
    QCOMPARE(form().focusWidget(), form().PrevBut);
    gui::pressOn(row(4).radio, Qt::Key_Return);
    QCOMPARE(page(), 3);
}

void TestQuestionnaire::failedSaveKeepsEverythingAndRetries_data()
{
    QTest::addColumn<QByteArray>("folderName");
    QTest::addColumn<QString>("retry"); // how the respondent tries again
    QTest::newRow("Закончить again") << QByteArray("results") << QStringLiteral("finish");
    QTest::newRow("exit, save again") << QByteArray("results") << QStringLiteral("exit-retry");
    QTest::newRow("exit, leave without saving") << QByteArray("results") << QStringLiteral("exit-discard");
#ifndef Q_OS_WIN
    // "Анкеты" in Windows-1251: not UTF-8 (Windows names are Unicode: there is no such name).
    QTest::newRow("folder name not UTF-8") << QByteArray("\xc0\xed\xea\xe5\xf2\xfb") << QStringLiteral("finish");
#else
    QTest::newRow("folder named in Russian") << QByteArray("Анкеты") << QStringLiteral("finish");
#endif
}

void TestQuestionnaire::failedSaveKeepsEverythingAndRetries()
{
    QFETCH(QByteArray, folderName);
    QFETCH(QString, retry);
    // The program starts in its folder, which is then removed and made again, as a stick
    // pulled out and put back; the process meanwhile stands elsewhere.
    const QByteArray folder = folders::bytesOf(m_dir->path()) + '/' + folderName;
    QVERIFY(folders::make(folder));
    const auto removeFolder = qScopeGuard([folder] { folders::removeWithFiles(folder); });
    QVERIFY(folders::enter(folder));
    m_w = std::make_unique<ProgramWindows>(Edition{-1});
    QDir::setCurrent(m_dir->path());
    form().setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        s.table.row(0) = fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(3));
        s.lastQuestion = 0;
        return s;
    });
    startRespondent();
    QCOMPARE(form().NextBut->text(), QStringLiteral("Закончить"));
    QVERIFY(!form().PrevBut->isEnabled());
    tick(2);

    QVERIFY(folders::remove(folder));
    MessageBox::setNextAnswer(MessageBox::Accepted);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(form().isVisible());
    const MessageBox::Shown failure = MessageBox::shown().back();
    QVERIFY2(failure.text.contains(QStringLiteral(".dat")) && failure.text.contains(QStringLiteral("папка не найдена")),
             qPrintable(failure.text));
    QCOMPARE(form().AnswerLabel->text(), QStringLiteral("Благодарим за ваши ответы!"));
    QVERIFY(row(2).radio->isChecked());

    // Exit now says what is at stake; cancelling it changes nothing.
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(MessageBox::shown().back().text, UnsavedExitQuestion);
    QCOMPARE(MessageBox::shown().back().buttons, MessageBox::RetryDiscardCancel);
    QVERIFY(form().isVisible() && form().ExitBut->isEnabled() && form().NextBut->isEnabled());

    QVERIFY(folders::make(folder));
    if (retry == QStringLiteral("finish")) {
        MessageBox::setNextAnswer(MessageBox::Accepted);
        next();
    } else {
        MessageBox::setNextAnswer(retry == QStringLiteral("exit-retry") ? MessageBox::Accepted : MessageBox::Discarded);
        click(form().ExitBut);
    }
    QVERIFY(!form().isVisible());
    const QStringList files = folders::entries(folder);
    if (retry == QStringLiteral("exit-discard")) {
        QCOMPARE(files, QStringList());
    } else {
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QStringLiteral(".dat")));
        QByteArray bytes;
        QVERIFY(newfile::readFile(folder, folders::bytesOf(files.first()), bytes));
        QCOMPARE(bytes, QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n"));
    }

    // The next respondent's exit asks the ordinary question again.
    startRespondent();
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(MessageBox::shown().back().text, QStringLiteral("Ответы на анкету не будут сохранены."));
}

void TestQuestionnaire::exitAndCloseBoxAsk()
{
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(MessageBox::shown().back().text, QStringLiteral("Ответы на анкету не будут сохранены."));
    QCOMPARE(MessageBox::shown().back().caption, QStringLiteral("Внимание!"));
    QVERIFY(form().isVisible());
    // Cancelled on page 1: the previous button is enabled again but does nothing.
    QVERIFY(form().PrevBut->isEnabled() && form().NextBut->isEnabled() && form().ExitBut->isEnabled());
    prev();
    QCOMPARE(page(), 1);

    MessageBox::setNextAnswer(MessageBox::Cancelled);
    // Closing the window must ask just as the exit button does, and a cancelled question has to
    // keep the window open.
    form().close();
    QVERIFY(form().isVisible());
    QCOMPARE(MessageBox::shown().size(), std::size_t(2));
    // Escape neither closes the form nor asks. No answer is queued, so a box here would be
    // reported as unexpected.
    QTest::keyClick(&form(), Qt::Key_Escape);
    QVERIFY(form().isVisible());

    MessageBox::setNextAnswer(MessageBox::Accepted);
    form().close();
    QVERIFY(!form().isVisible());
    QCOMPARE(savedFile(), QString());
}

void TestQuestionnaire::realMessageBoxAnswers_data()
{
    QTest::addColumn<QString>("button"); // the questionnaire's button that asks
    QTest::addColumn<QString>("answer"); // what the respondent does in the box
    QTest::addColumn<bool>("closes");    // whether the questionnaire closes
    QTest::newRow("exit, ОК") << QStringLiteral("exit") << QStringLiteral("ОК") << true;
    QTest::newRow("exit, Enter") << QStringLiteral("exit") << QStringLiteral("Enter") << true;
    QTest::newRow("exit, Отмена") << QStringLiteral("exit") << QStringLiteral("Отмена") << false;
    QTest::newRow("exit, Escape") << QStringLiteral("exit") << QStringLiteral("Escape") << false;
    QTest::newRow("refusal, ОК") << QStringLiteral("next") << QStringLiteral("ОК") << false;
    QTest::newRow("refusal, Escape") << QStringLiteral("next") << QStringLiteral("Escape") << false;
}

void TestQuestionnaire::realMessageBoxAnswers()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    const bool exit = button == QStringLiteral("exit");
    // With test mode off a real QMessageBox opens; the queue of answers is not used, and the
    // action below has to close the box.
    MessageBox::setTestMode(false);
    bool shown = false;
    // The action may capture locals by reference, because the box runs inside the click further
    // down and is closed before these go out of scope. The flag is checked afterwards, as an
    // action that never ran would have checked nothing.
    gui::whenShown<QMessageBox>([&](QMessageBox *box) {
        shown = true;
        QCOMPARE(box->windowTitle(), exit ? QStringLiteral("Внимание!") : rules::RefusalCaption);
        QCOMPARE(box->text(), exit ? QStringLiteral("Ответы на анкету не будут сохранены.") : rules::NeedEveryList);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->parentWidget(), &form());
        QStringList captions;
        for (QAbstractButton *b : box->buttons())
            captions << b->text();
        // Sorted, since the order of the buttons depends on the platform's style.
        captions.sort();
        QCOMPARE(captions, exit ? (QStringList{QStringLiteral("ОК"), QStringLiteral("Отмена")})
                                : QStringList{QStringLiteral("ОК")});
        if (answer == QStringLiteral("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (answer == QStringLiteral("Enter")) {
            // The key goes to the focused button if there is one, as it would from a real
            // keyboard, and otherwise to the box itself.
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        } else {
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == answer)
                    click(b);
            }
        }
    });
    click(exit ? form().ExitBut : form().NextBut);
    MessageBox::setTestMode(true);
    QVERIFY(shown);
    QCOMPARE(form().isVisible(), !closes);
    // Holds for the closed form as well: leaving does not move the state to another page.
    QCOMPARE(page(), 1);
    if (!closes)
        QVERIFY(form().NextBut->isEnabled() && form().ExitBut->isEnabled());
    QCOMPARE(savedFile(), QString());
}

void TestQuestionnaire::everyBankPageTakesAValidAnswerAndGivesItBack_data()
{
    QTest::addColumn<int>("code");
    // The rows follow the catalogue, so a code that gets a bank is tested without a change here.
    for (int code = catalogue::FirstCode; code <= catalogue::LastCode; ++code) {
        if (catalogue::hasBank(code))
            QTest::newRow(qPrintable(QString::number(code))) << code;
    }
}

void TestQuestionnaire::everyBankPageTakesAValidAnswerAndGivesItBack()
{
    QFETCH(int, code);
    // Hidden and shown again, because the bank is loaded as the form shows; a new loader or code
    // has no effect on a form already open.
    form().hide();
    form().setBankLoader(&catalogue::load);
    // The sheet keeps the header that init() gave it, so the file says 36 for each bank, and the
    // expected lines further down use 36 as well.
    m_w->state.surveyCode = quint8(code);
    form().show();
    const int last = m_w->state.lastQuestion;
    // last is the index of the last page, so more than 0 means at least two pages, which the walk
    // back needs.
    QVERIFY(last > 0);

    // Forward: every page accepts its valid answer (a refusal would be a box nobody expects).
    std::vector<PageAnswers> given;
    for (int p = 0; p <= last; ++p) {
        // A refused page would leave this index one behind, so the failure names the page where
        // the walk got stuck.
        QCOMPARE(m_w->state.currentQuestion, p);
        const PageAnswers a = validAnswers(m_w->state.questionTable.row(p), p + 1);
        // The controls are set directly, as a click on a free-text row would open its dialog. All
        // rows are set, the unused ones too, and a negative selection clears a list.
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            row(n).radio->setChecked(a.isTicked(n));
            row(n).box->setCurrentIndex(a.selection(n));
        }
        m_w->OtvetForm.setMemoText(a.memo);
        given.push_back(a);
        // Compared before the page is left, so that an answer the controls did not take is not
        // mistaken for one lost in storing.
        QCOMPARE(describe(form().readControls()), describe(a));
        // On the last page next() would ask to save, which has to wait until the walk back and
        // forth is done.
        if (p < last)
            next();
    }
    // Back to page 1 and on to the last page again: each page shows what it was given.
    for (int p = last - 1; p >= 0; --p) {
        // Each step back shows page p, whose index in given is the same.
        prev();
        QCOMPARE(describe(form().readControls()), describe(given[std::size_t(p)]));
    }
    for (int p = 1; p <= last; ++p) {
        next();
        QCOMPARE(describe(form().readControls()), describe(given[std::size_t(p)]));
    }
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(!form().isVisible());

    // The file holds the header and every page's answers, the pages in order after the
    // walk back and forth.
    QStringList expected = start::headerLines(QDate(2010, 3, 5), 36, 23, 7);
    // Built from the answers given and not from the sheet, so that the file is checked against a
    // source of its own. For p = 4 and item 0 in row 2 the line is "5,2,1"; a ticked free-text row
    // gets the memo.
    for (int p = 0; p <= last; ++p) {
        const PageAnswers &a = given[std::size_t(p)];
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            if (a.isTicked(n))
                expected << QStringLiteral("%1,%2,%3")
                                .arg(p + 1)
                                .arg(n)
                                .arg(convention::isFreeText(m_w->state.questionTable.row(p).answerText(n))
                                         ? a.memo
                                         : QStringLiteral("1"));
            if (a.selection(n) >= 0)
                expected << QStringLiteral("%1,%2,%3").arg(p + 1).arg(n).arg(a.selection(n) + 1);
        }
    }
    QCOMPARE(savedLines(), expected);
}

void TestQuestionnaire::unsavedExitBoxOffersThreeAnswers_data()
{
    QTest::addColumn<QString>("press"); // a button's caption, or "Escape"
    QTest::addColumn<int>("answer");
    QTest::newRow("save again") << QStringLiteral("Сохранить еще раз") << int(MessageBox::Accepted);
    QTest::newRow("leave without saving") << QStringLiteral("Выйти без сохранения") << int(MessageBox::Discarded);
    QTest::newRow("back") << QStringLiteral("Отмена") << int(MessageBox::Cancelled);
    QTest::newRow("Escape goes back") << QStringLiteral("Escape") << int(MessageBox::Cancelled);
    QTest::newRow("Enter saves again") << QStringLiteral("Enter") << int(MessageBox::Accepted);
}

void TestQuestionnaire::unsavedExitBoxOffersThreeAnswers()
{
    QFETCH(QString, press);
    QFETCH(int, answer);
    // The real box, as the respondent sees it.
    MessageBox::setTestMode(false);
    // A failed comparison returns early, so a guard makes sure that test mode is on again for the
    // tests that follow.
    const auto testMode = qScopeGuard([] { MessageBox::setTestMode(true); });
    QStringList captions;
    gui::whenShown<QMessageBox>([&](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            captions << b->text();
        if (press == QStringLiteral("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (press == QStringLiteral("Enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            for (QAbstractButton *b : box->buttons())
                if (b->text() == press)
                    b->click();
    });
    // The box is opened directly, without a failed save before it, and the call waits until the
    // action above has ended it. What it returns is what the exit code would act on.
    const MessageBox::Answer got =
        MessageBox::show(&form(), UnsavedExitQuestion, QStringLiteral("Внимание!"), MessageBox::RetryDiscardCancel);
    QCOMPARE(int(got), answer);
    // In the order the platform lays out buttons of their roles.
    captions.sort();
    QCOMPARE(captions, (QStringList{QStringLiteral("Выйти без сохранения"), QStringLiteral("Отмена"),
                                    QStringLiteral("Сохранить еще раз")}));
}

void TestQuestionnaire::secondRespondentStartsOnACleanPage()
{
    passRankingPage();
    // This page is never left with the next button, so tick and text exist only in the controls
    // and the dialog when the respondent exits.
    tickWithText(7, QStringLiteral("первый респондент"));
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().ExitBut);
    QVERIFY(!form().isVisible());

    // The same windows serve the next respondent, so whatever is not cleared on showing the form
    // would be seen by that person.
    startRespondent();
    QCOMPARE(page(), 1);
    QVERIFY(!form().PrevBut->isEnabled());
    for (int n = 1; n <= 7; ++n)
        QCOMPARE(row(n).box->currentIndex(), -1);
    QCOMPARE(m_w->OtvetForm.memoText(), QString());
    QCOMPARE(answerLines(), QStringList());
    // The refusal shows that the rules find no ranks either, not merely that the lists look empty.
    nextRefused();
    QCOMPARE(page(), 1);
}

void TestQuestionnaire::startSurvey(const std::vector<QuestionRecord> &pages)
{
    // Hidden first, because the pages are loaded as the form shows.
    form().hide();
    // The pages are captured by value: the loader stays with the form after this function's
    // argument is gone.
    form().setBankLoader([pages](int) -> std::optional<Survey> {
        Survey s;
        for (std::size_t i = 0; i < pages.size(); ++i)
            s.table.row(int(i)) = pages[i];
        // The index of the last page, so three pages give 2. The list must not be empty: 0 - 1
        // would wrap round to 255 in a quint8.
        s.lastQuestion = quint8(pages.size() - 1);
        s.caption = QStringLiteral("Проверочная анкета");
        return s;
    });
    startRespondent();
    // The tests that use this send keys to the focused control, which needs an active window. A
    // failure here marks the test as failed but returns only from this helper.
    QVERIFY(QTest::qWaitForWindowActive(&form()));
}

void TestQuestionnaire::tickRow(int n)
{
    const QuestionRecord &r = m_w->state.questionTable.row(m_w->state.currentQuestion);
    // An action is registered only where the dialog will open, as one left waiting fails the test.
    // Use this on rows not ticked yet: on a single-choice page a ticked free-text row opens its
    // dialog again.
    if (convention::isFreeText(r.answerText(n)) && !row(n).radio->isChecked())
        tickWithText(n, QStringLiteral("своё, %1").arg(n));
    else
        tick(n);
}

QByteArray TestQuestionnaire::useRemovableFolder()
{
    const QByteArray folder = folders::bytesOf(m_dir->filePath(QStringLiteral("stick")));
    if (!folders::make(folder) || !folders::enter(folder))
        return {};
    m_w = std::make_unique<ProgramWindows>(Edition{-1});
    QDir::setCurrent(m_dir->path());
    return folder;
}

void TestQuestionnaire::enterOnATickedBoxOnlyTurnsThePage_data()
{
    QTest::addColumn<QuestionRecord>("first"); // page 1, of the kind under test
    QTest::addColumn<int>("ticked");           // its row ticked with the mouse before Enter
    QTest::addColumn<bool>("revisit");         // page 2 was answered before
    // Row 5 is the free-text row in both lists, after four ordinary ones; that is why the kinds
    // below tick either row 2 or row 5.
    const QStringList withOther = fixture::rows(4) << QStringLiteral("Текст|другое");
    const QStringList lists = fixture::rows(4, QStringLiteral("положение")) << QStringLiteral("Текст|другое");
    const struct
    {
        const char *name;
        QuestionRecord page;
        int ticked;
    } kinds[] = {
        {"single choice", fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(5)), 2},
        {"single choice, free text", fixture::page(kind::SingleChoice, QStringLiteral("1"), withOther), 5},
        {"multiple choice", fixture::page(kind::MultipleChoice, QStringLiteral("1"), withOther), 2},
        {"multiple choice, free text", fixture::page(kind::MultipleChoice, QStringLiteral("1"), withOther), 5},
        {"scale rows, free text", fixture::page(kind::ScaleRows, QStringLiteral("1"), lists, fixture::Importance), 5},
        {"ranking, free text", fixture::page(kind::Ranking, QStringLiteral("1"), lists, fixture::Rank7), 5},
        {"paired follow-up", fixture::page(kind::PairedFollowUp, QStringLiteral("1"), withOther), 2},
        {"exclusive first", fixture::page(kind::ExclusiveFirst, QStringLiteral("1"), withOther), 2},
    };
    // Each of the eight kinds runs twice, with page 2 blank and with page 2 answered, so there are
    // sixteen rows; the longer name keeps them apart.
    for (const auto &k : kinds) {
        QTest::newRow(k.name) << k.page << k.ticked << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, page 2 answered before").arg(QLatin1String(k.name))))
            << k.page << k.ticked << true;
    }
}

void TestQuestionnaire::enterOnATickedBoxOnlyTurnsThePage()
{
    QFETCH(QuestionRecord, first);
    QFETCH(int, ticked);
    QFETCH(bool, revisit);
    // Page 2 and 3 are single choices: a stray row handler there ticks the row.
    startSurvey({first, fixture::page(kind::SingleChoice, QStringLiteral("2"), fixture::rows(5)),
                 fixture::page(kind::SingleChoice, QStringLiteral("3"), fixture::rows(5))});
    // Only pages with lists do something here. The rows get the items 0 to 3, all different, so
    // the ranking page accepts them too.
    for (int n = 1; n <= 4; ++n)
        if (row(n).box->isVisible())
            pick(row(n).box, n - 1);
    // Page 1 needs an answer before it can be left: row 3 where it is a tick box, else the lists
    // filled above. Then row 3 of page 2 is ticked and the respondent goes back.
    if (revisit) {
        if (row(3).radio->isVisible())
            tick(3);
        next();
        tick(3);
        prev();
        QCOMPARE(page(), 1);
    }
    // On a single choice this replaces the tick on row 3, on a multiple choice it joins it; given
    // is read afterwards, so both come out right.
    tickRow(ticked);
    QVERIFY(row(ticked).radio->isChecked());
    QCOMPARE(form().focusWidget(), row(ticked).radio);
    const PageAnswers given = form().readControls();

    // Enter presses "Следующий"; its release reaches the same row's box on page 2.
    gui::keyPress(Qt::Key_Return);
    QCOMPARE(page(), 2);
    // Page 2 must show row 3 ticked if it was answered before and otherwise nothing. The check
    // comes after the press and again after the release, to tell which of the two would change
    // something.
    PageAnswers expected;
    expected.setTicked(3, revisit);
    QCOMPARE(describe(form().readControls()), describe(expected));
    gui::keyRelease(Qt::Key_Return);
    QCOMPARE(describe(form().readControls()), describe(expected));
    // Page 1 is rebuilt from the sheet, to show that Enter stored the answers as they were and did
    // not tick or untick the focused row first.
    QCOMPARE(describe(restorePage(*m_w->state.responseSheet, 0, m_w->state.questionTable.row(0))), describe(given));

    // Enter again: page 2 is refused for want of a tick, or, answered before, left as it was.
    if (!revisit)
        MessageBox::setNextAnswer(MessageBox::Accepted);
    gui::keyStroke(Qt::Key_Return);
    // With page 2 answered both strokes turn a page and no box appears; without an answer the
    // second stroke brings the refusal and page 2 stays.
    QCOMPARE(gui::shownTexts(), revisit ? QStringList() : QStringList{rules::NeedTick});
    QCOMPARE(page(), revisit ? 3 : 2);
    QCOMPARE(describe(form().readControls()), describe(revisit ? PageAnswers() : expected));
    if (revisit)
        QCOMPARE(answerLines().filter(QRegularExpression(QStringLiteral("^2,"))), QStringList{QStringLiteral("2,3,1")});
}

void TestQuestionnaire::tabAcrossBoxesTickedBeforeChangesNothing_data()
{
    QTest::addColumn<int>("key"); // what moves the focus on to the next box
    QTest::newRow("Tab") << int(Qt::Key_Tab);
    QTest::newRow("arrow down") << int(Qt::Key_Down);
    QTest::newRow("arrow right") << int(Qt::Key_Right);
}

void TestQuestionnaire::tabAcrossBoxesTickedBeforeChangesNothing()
{
    QFETCH(int, key);
    startSurvey(
        {fixture::page(kind::MultipleChoice, QStringLiteral("1"), fixture::rows(4) << QStringLiteral("Текст|другое")),
         fixture::page(kind::SingleChoice, QStringLiteral("2"), fixture::rows(5)),
         fixture::page(kind::SingleChoice, QStringLiteral("3"), fixture::rows(5))});
    // A multiple choice keeps all five ticks; row 5 gets its text through the dialog.
    for (int n = 1; n <= 5; ++n)
        tickRow(n);
    const PageAnswers all = form().readControls();
    auto tabAcross = [this, key] {
        row(1).radio->setFocus(Qt::TabFocusReason);
        // Each stroke presses the key on box n and releases it on the control that has the focus
        // by then, box n + 1. Five strokes therefore lead past the last row and onto a button.
        for (int n = 1; n <= 5; ++n) {
            QCOMPARE(form().focusWidget(), row(n).radio);
            gui::keyStroke(Qt::Key(key));
        }
        // On to the first button that takes the focus ("Предыдущий" is off on page 1).
        QVERIFY(qobject_cast<QPushButton *>(form().focusWidget()));
    };
    // Every box of page 1 takes a Tab press while ticked.
    tabAcross();
    QCOMPARE(describe(form().readControls()), describe(all));

    // Page 2, never answered: the releases of Tab land on its boxes, unticked.
    next();
    QCOMPARE(page(), 2);
    tabAcross();
    // An empty description means no tick, no item and no memo on page 2.
    QCOMPARE(describe(form().readControls()), QString());

    // Back on page 1 the boxes are ticked again, the free-text row too: Tab opens no dialog.
    prev();
    QCOMPARE(describe(form().readControls()), describe(all));
    tabAcross();
    QCOMPARE(describe(form().readControls()), describe(all));
    // Neither a refusal nor a question came up, and going back from the blank page 2 asked nothing
    // either.
    QCOMPARE(gui::shownTexts(), QStringList());
}

void TestQuestionnaire::spaceActsAsALeftClick_data()
{
    QTest::addColumn<QString>("kindCode");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("tickedBefore");
    QTest::addColumn<bool>("tickedAfter");
    QTest::addColumn<bool>("dialog"); // the free-text dialog opens
    QTest::newRow("single, unticked") << kind::SingleChoice << 2 << false << true << false;
    QTest::newRow("single, ticked stays ticked") << kind::SingleChoice << 2 << true << true << false;
    QTest::newRow("single, free text unticked") << kind::SingleChoice << 5 << false << true << true;
    // On a single choice Space cannot take the answer back, so for a ticked free-text row it opens
    // the dialog again to change the text. On a multiple choice the same key just unticks the row.
    QTest::newRow("single, free text ticked") << kind::SingleChoice << 5 << true << true << true;
    QTest::newRow("multiple, unticked") << kind::MultipleChoice << 2 << false << true << false;
    QTest::newRow("multiple, ticked") << kind::MultipleChoice << 2 << true << false << false;
    QTest::newRow("multiple, free text unticked") << kind::MultipleChoice << 5 << false << true << true;
    QTest::newRow("multiple, free text ticked") << kind::MultipleChoice << 5 << true << false << false;
}

void TestQuestionnaire::spaceActsAsALeftClick()
{
    QFETCH(QString, kindCode);
    // This local hides the member function row(), hence this->row(row) below.
    QFETCH(int, row);
    QFETCH(bool, tickedBefore);
    QFETCH(bool, tickedAfter);
    QFETCH(bool, dialog);
    startSurvey({fixture::page(kindCode, QStringLiteral("1"), fixture::rows(4) << QStringLiteral("Текст|другое")),
                 fixture::page(kind::SingleChoice, QStringLiteral("2"), fixture::rows(5))});
    // Another answer is given first, to see what becomes of it: with row 2 or 5 chosen, a single
    // choice must drop row 1 and a multiple choice must keep it.
    tick(1);
    if (tickedBefore)
        tickRow(row);
    // The focus is set by code, since a click would already change the tick.
    this->row(row).radio->setFocus(Qt::TabFocusReason);
    bool opened = false;
    // Registered only where the dialog is due, so both a missing dialog and an extra one fail the
    // test.
    if (dialog)
        gui::whenShown<TOtvetForm>([&opened](TOtvetForm *d) {
            opened = true;
            if (d->memoText().isEmpty())
                gui::type(d->OtvetMemo, QStringLiteral("своё"));
            click(d->Button1);
        });
    // The press only holds the box down.
    gui::keyPress(Qt::Key_Space);
    // A button acts when Space is released, so tick and dialog must be unchanged between the two
    // events.
    QCOMPARE(this->row(row).radio->isChecked(), tickedBefore);
    QVERIFY(!opened);
    gui::keyRelease(Qt::Key_Space);
    QCOMPARE(this->row(row).radio->isChecked(), tickedAfter);
    QCOMPARE(opened, dialog);
    // A single choice keeps one ordinary answer, a multiple choice both.
    QCOMPARE(this->row(1).radio->isChecked(), kindCode == kind::MultipleChoice || row == 1);
    QCOMPARE(page(), 1);
}

void TestQuestionnaire::exitQuestionCancelledGivesTheFocusBack()
{
    passRankingPage();
    QCOMPARE(page(), 2);
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(gui::shownTexts(), QStringList{QStringLiteral("Ответы на анкету не будут сохранены.")});
    // If the focus came back to a tick box instead, the Space that follows would tick it.
    QCOMPARE(form().focusWidget(), form().ExitBut);
    // Space presses "Выход" again: the question, no tick.
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    gui::keyStroke(Qt::Key_Space);
    // A second question proves that Space reached the exit button; the page below must still be
    // blank.
    QCOMPARE(gui::shownTexts().size(), 2);
    QCOMPARE(form().focusWidget(), form().ExitBut);
    QCOMPARE(describe(form().readControls()), QString());

    // The close box asks too, and gives the focus back where it was.
    tick(4);
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    form().close();
    QCOMPARE(gui::shownTexts().size(), 3);
    QCOMPARE(form().focusWidget(), row(4).radio);
    // Space on the ticked row of a single choice changes nothing. With the focus on any other row
    // the tick would have moved there.
    gui::keyStroke(Qt::Key_Space);
    QCOMPARE(describe(form().readControls()), QStringLiteral("tick 4"));
}

void TestQuestionnaire::saveAfterGoingBackSavesTheConfirmedAnswers_data()
{
    // "exit" and "closebox" save from page 6 after the change, while "finish" and "finish-exit"
    // first go on to the last page.
    QTest::addColumn<QString>("retry");
    // "Сохранить ещё раз" saves the answers as they were confirmed on the last page; the
    // changes made since were never confirmed.
    QTest::newRow("exit, save again") << QStringLiteral("exit");
    QTest::newRow("close box, save again") << QStringLiteral("closebox");
    // Going on to the last page confirms the answers again, the changed one with them.
    QTest::newRow("on to the end, Закончить") << QStringLiteral("finish");
    QTest::newRow("on to the end, then exit, save again") << QStringLiteral("finish-exit");
}

void TestQuestionnaire::saveAfterGoingBackSavesTheConfirmedAnswers()
{
    QFETCH(QString, retry);
    const QByteArray folder = useRemovableFolder();
    QVERIFY(!folder.isEmpty());
    const auto removeFolder = qScopeGuard([folder] { QDir(folders::nameOf(folder)).removeRecursively(); });
    form().setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        fixture::fillSurvey(s.table, s.lastQuestion);
        return s;
    });
    startRespondent();
    const int last = m_w->state.lastQuestion;
    std::vector<PageAnswers> given;
    for (int p = 0; p <= last; ++p) {
        PageAnswers a = validAnswers(m_w->state.questionTable.row(p), p + 1);
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            row(n).radio->setChecked(a.isTicked(n));
            row(n).box->setCurrentIndex(a.selection(n));
        }
        m_w->OtvetForm.setMemoText(a.memo);
        given.push_back(a);
        if (p < last)
            next();
    }
    auto expectedLines = [&] {
        QStringList out = start::headerLines(QDate(2010, 3, 5), 36, 23, 7);
        for (int p = 0; p <= last; ++p) {
            const PageAnswers &a = given[std::size_t(p)];
            for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
                if (a.isTicked(n))
                    out << QStringLiteral("%1,%2,%3")
                               .arg(p + 1)
                               .arg(n)
                               .arg(convention::isFreeText(m_w->state.questionTable.row(p).answerText(n))
                                        ? a.memo
                                        : QStringLiteral("1"));
                if (a.selection(n) >= 0)
                    out << QStringLiteral("%1,%2,%3").arg(p + 1).arg(n).arg(a.selection(n) + 1);
            }
        }
        return out;
    };
    const QStringList confirmed = expectedLines();

    // The last page confirmed, and the stick pulled out.
    QVERIFY(folders::remove(folder));
    MessageBox::setNextAnswer(MessageBox::Accepted);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(form().isVisible());
    QVERIFY(gui::shownTexts().last().contains(QStringLiteral("папка не найдена")));

    // Five pages back, and page 6 answered otherwise.
    for (int i = 0; i < 5; ++i)
        prev();
    QCOMPARE(page(), 6);
    QVERIFY(row(14).radio->isChecked());
    tick(2);
    QVERIFY(folders::make(folder));

    QStringList expected = confirmed;
    if (retry == QStringLiteral("exit") || retry == QStringLiteral("closebox")) {
        MessageBox::setNextAnswer(MessageBox::Accepted);
        if (retry == QStringLiteral("exit"))
            click(form().ExitBut);
        else
            form().close();
        // The box says that the changed answer is not what it saves.
        QCOMPARE(gui::shownTexts().last(), UnsavedExitQuestion + QStringLiteral("\n\n") + ChangedSinceConfirmedNote);
    } else {
        for (int i = 0; i < 5; ++i)
            next();
        QCOMPARE(page(), last + 1);
        given[5] = PageAnswers();
        given[5].setTicked(2, true);
        expected = expectedLines();
        if (retry == QStringLiteral("finish")) {
            MessageBox::setNextAnswer(MessageBox::Accepted);
            next();
        } else {
            // Confirmed again, then the save question declined: the sheet as confirmed
            // before still stands for "Сохранить ещё раз".
            MessageBox::setNextAnswer(MessageBox::Cancelled);
            next();
            MessageBox::setNextAnswer(MessageBox::Accepted);
            click(form().ExitBut);
            expected = confirmed;
        }
    }
    QVERIFY(!form().isVisible());

    QStringList files;
    for (const QFileInfo &f : QDir(folders::nameOf(folder)).entryInfoList(QDir::Files))
        files << f.fileName();
    QCOMPARE(files.size(), 1);
    QFile f(folders::nameOf(folder) + QLatin1Char('/') + files.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(cp1251::decode(bytes.chopped(2)).split(QStringLiteral("\r\n")), expected);
    // The collector reads it as it stands.
    const results::SurveyShape shape = results::shapeOf(36, m_w->state.questionTable, last, {23});
    const results::ReadOutcome read =
        results::readResults(bytes, [&shape](int code) { return code == 36 ? &shape : nullptr; });
    QVERIFY2(read.ok, qPrintable(QStringLiteral("line %1: %2").arg(read.line).arg(read.reason)));
    QCOMPARE(read.file.answers.size(), std::size_t(expected.size() - 4));
}

void TestQuestionnaire::leftoverOfAFailedSaveFollowsTheLastWord_data()
{
    // After the first save failed in an append-only folder (its temporary file could be
    // neither given its name nor removed), what the respondent does, in order, and how many
    // results files the folder holds once the program has started again.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("files");
    QTest::newRow("leave without saving, restart") << QString(QStringLiteral("leave")).split(u',') << 0;
    QTest::newRow("folder writable, Закончить again, restart")
        << QString(QStringLiteral("writable,finish-ok")).split(u',') << 1;
    QTest::newRow("folder writable, exit, save again, restart")
        << QString(QStringLiteral("writable,exit-ok")).split(u',') << 1;
    QTest::newRow("Закончить fails again, leave, restart")
        << QString(QStringLiteral("finish-fail,leave")).split(u',') << 0;
    QTest::newRow("save again fails again, folder writable, Закончить, restart")
        << QString(QStringLiteral("exit-fail,writable,finish-ok")).split(u',') << 1;
    QTest::newRow("folder writable, leave, restart") << QString(QStringLiteral("writable,leave")).split(u',') << 0;
    // The program closed before the respondent decided: the answers are recovered, once.
    QTest::newRow("fails twice, restart before a decision") << QString(QStringLiteral("finish-fail")).split(u',') << 1;
}

void TestQuestionnaire::leftoverOfAFailedSaveFollowsTheLastWord()
{
    QFETCH(QStringList, steps);
    QFETCH(int, files);
    const QByteArray folder = useRemovableFolder();
    QVERIFY(!folder.isEmpty());
    const auto removeFolder = qScopeGuard([folder] {
        gui::setAppendOnly(folder, false);
        QDir(folders::nameOf(folder)).removeRecursively();
    });
    if (!gui::setAppendOnly(folder, true))
        QSKIP("this file system or this process cannot make a folder append-only");
    form().setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        s.table.row(0) = fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(3));
        s.lastQuestion = 0;
        return s;
    });
    startRespondent();
    tick(2);
    const QByteArray answers("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n");
    auto temporaries = [folder] {
        QStringList out;
        for (const newfile::Leftover &l : newfile::leftovers(folder))
            out << QFile::decodeName(l.name);
        return out;
    };
    auto holdingAnswers = [&] {
        int n = 0;
        for (const QString &t : temporaries()) {
            QByteArray bytes;
            if (newfile::readFile(folder, QFile::encodeName(t), bytes) && bytes == answers)
                ++n;
        }
        return n;
    };

    // The first save: its temporary file holds the answers, and the message says so.
    MessageBox::setNextAnswer(MessageBox::Accepted);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(form().isVisible());
    QString failure = gui::shownTexts().last();
    QVERIFY2(failure.contains(QStringLiteral("с вашими ответами"))
                 && !failure.contains(QStringLiteral("Ответов в нем нет")),
             qPrintable(failure));
    QCOMPARE(holdingAnswers(), 1);

    for (const QString &step : steps) {
        if (step == QStringLiteral("writable")) {
            QVERIFY(gui::setAppendOnly(folder, false));
        } else if (step == QStringLiteral("leave")) {
            MessageBox::setNextAnswer(MessageBox::Discarded);
            click(form().ExitBut);
            QCOMPARE(gui::shownTexts().last(), UnsavedExitQuestion);
            QVERIFY(!form().isVisible());
            QCOMPARE(holdingAnswers(), 0);
        } else {
            const bool ok = step.endsWith(QStringLiteral("-ok"));
            MessageBox::setNextAnswer(MessageBox::Accepted);
            if (!ok)
                MessageBox::setNextAnswer(MessageBox::Accepted);
            if (step.startsWith(QStringLiteral("finish")))
                next();
            else
                click(form().ExitBut);
            QCOMPARE(form().isVisible(), !ok);
            // Never two copies of the answers in the folder.
            QCOMPARE(holdingAnswers(), ok ? 0 : 1);
            if (!ok) {
                failure = gui::shownTexts().last();
                QVERIFY2(failure.contains(QStringLiteral("с вашими ответами")), qPrintable(failure));
            }
        }
    }
    QVERIFY(gui::setAppendOnly(folder, false));
    if (form().isVisible())
        form().hide();

    // The next start of the program.
    results::recoverLeftovers(folder, &results::looksWhole);
    QStringList saved;
    for (const QFileInfo &f : QDir(folders::nameOf(folder)).entryInfoList({QStringLiteral("*.dat")}, QDir::Files)) {
        QFile file(f.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), answers);
        saved << f.fileName();
    }
    QCOMPARE(saved.size(), files);
    QCOMPARE(temporaries(), QStringList());
}

void TestQuestionnaire::unconfirmedSaveIsNotCalledLost_data()
{
    QTest::addColumn<int>("answer"); // to the exit question after the save
    QTest::newRow("leave") << int(MessageBox::Discarded);
    QTest::newRow("save again") << int(MessageBox::Accepted);
}

void TestQuestionnaire::unconfirmedSaveIsNotCalledLost()
{
    QFETCH(int, answer);
    // The first save's file stands in the folder, but the system does not confirm it is on
    // the disk (a failed sync of the folder); the next try finds it there.
    int tries = 0;
    form().setSaver([&tries](const QByteArray &folder, const QString &name, const QByteArray &bytes,
                             const results::SaveResult *previous) {
        results::SaveResult r = results::saveNew(folder, name, bytes, previous);
        if (++tries == 1 && r.ok) {
            r.ok = false;
            r.landed = true;
            r.claimedName = r.fileName;
            r.claimedBytes = {bytes};
            r.error = results::reasonFor(EIO);
        }
        return r;
    });
    startSurvey({fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(3))});
    tick(1);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(form().isVisible());
    QCOMPARE(m_dir->resultsFiles().size(), 1);
    const QString name = m_dir->resultsFiles().first();
    QVERIFY(gui::shownTexts().last().contains(QStringLiteral("не подтвердила")));

    MessageBox::setNextAnswer(MessageBox::Answer(answer));
    click(form().ExitBut);
    const MessageBox::Shown asked = MessageBox::shown().back();
    QCOMPARE(asked.text, landedExitQuestion(name));
    QVERIFY2(!asked.text.contains(QStringLiteral("потеряны")) && !asked.text.contains(QStringLiteral("не сохранены")),
             qPrintable(asked.text));
    QCOMPARE(asked.buttons, MessageBox::RetryLeaveCancel);
    QVERIFY(!form().isVisible());
    QCOMPARE(m_dir->resultsFiles(), QStringList{name});
    QCOMPARE(tries, answer == MessageBox::Accepted ? 2 : 1);
}

void TestQuestionnaire::retryBoxSaysWhatItSaves()
{
    const QByteArray folder = useRemovableFolder();
    QVERIFY(!folder.isEmpty());
    const auto removeFolder = qScopeGuard([folder] { QDir(folders::nameOf(folder)).removeRecursively(); });
    form().setBankLoader([](int) -> std::optional<Survey> {
        Survey s;
        s.table.row(0) = fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(3));
        s.table.row(1) = fixture::page(kind::SingleChoice, QStringLiteral("2"), fixture::rows(3));
        s.lastQuestion = 1;
        return s;
    });
    startRespondent();
    tick(1);
    next();
    tick(1);
    QVERIFY(folders::remove(folder));
    MessageBox::setNextAnswer(MessageBox::Accepted);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(form().isVisible());

    // Nothing changed since: the box asks no more than that.
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(gui::shownTexts().last(), UnsavedExitQuestion);

    // An answer of the last page changed, not confirmed: the box says what it will save.
    tick(3);
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(gui::shownTexts().last(), UnsavedExitQuestion + QStringLiteral("\n\n") + ChangedSinceConfirmedNote);
    // Given back as it was confirmed: the box asks no more again.
    tick(1);
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    click(form().ExitBut);
    QCOMPARE(gui::shownTexts().last(), UnsavedExitQuestion);

    // A page before it changed: the same.
    prev();
    tick(2);
    QVERIFY(folders::make(folder));
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().ExitBut);
    QCOMPARE(gui::shownTexts().last(), UnsavedExitQuestion + QStringLiteral("\n\n") + ChangedSinceConfirmedNote);
    QVERIFY(!form().isVisible());
    QByteArray bytes;
    const QStringList saved = QDir(folders::nameOf(folder)).entryList({QStringLiteral("*.dat")}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY(newfile::readFile(folder, QFile::encodeName(saved.first()), bytes));
    QCOMPARE(bytes, QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n1,1,1\r\n2,1,1\r\n"));
}

void TestQuestionnaire::saveInProgressShows_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("a save that lands") << false;
    QTest::newRow("a save that fails") << true;
}

void TestQuestionnaire::saveInProgressShows()
{
    QFETCH(bool, fails);
    QuestionRecord last = fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(3));
    last.texts[QuestionRecord::CommentText] = QStringLiteral("Выберите один ответ");
    startSurvey({last});
    // What the respondent sees while the (slow) save runs.
    int cursor = -1;
    QString note;
    bool pressable = true;
    form().setSaver([&](const QByteArray &folder, const QString &name, const QByteArray &bytes,
                        const results::SaveResult *previous) {
        cursor = QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1;
        note = form().CommentLabel->text();
        pressable = form().NextBut->isEnabled() || form().PrevBut->isEnabled() || form().ExitBut->isEnabled();
        if (fails) {
            results::SaveResult r;
            r.fileName = name;
            r.error = results::reasonFor(EIO);
            return r;
        }
        return results::saveNew(folder, name, bytes, previous);
    });
    tick(1);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    if (fails)
        MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QCOMPARE(cursor, int(Qt::WaitCursor));
    QCOMPARE(note, SavingNote);
    QVERIFY(!pressable);
    // Over: the ordinary cursor, and after a failure the page as it was.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form().isVisible(), fails);
    if (fails) {
        QCOMPARE(form().CommentLabel->text(), QStringLiteral("Выберите один ответ"));
        QVERIFY(form().NextBut->isEnabled() && form().ExitBut->isEnabled());
    }
}

void TestQuestionnaire::rowsAreNamedByTheirLabels()
{
    // Page 1 ranks seven statements in lists and has a free-text row with a tick box.
    pick(row(2).box, 4);
    for (int n = 1; n <= 8; ++n) {
        QWidget *control = n == 8 ? static_cast<QWidget *>(row(n).radio) : static_cast<QWidget *>(row(n).box);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), row(n).label->text());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(row(2).box)->text(QAccessible::Value), QStringLiteral("5"));
    QCOMPARE(gui::unnamedControls(&form()), QStringList());
    // The names follow the page.
    passRankingPage();
    QCOMPARE(QAccessible::queryAccessibleInterface(row(1).radio)->text(QAccessible::Name), row(1).label->text());
    QVERIFY(row(1).label->text() != QStringLiteral("1"));
}

void TestQuestionnaire::closedGridListShowsItsItemWhole()
{
    // Page 4 rates statements on the importance scale.
    passRankingPage();
    tick(1);
    next();
    tick(1);
    next();
    QCOMPARE(page(), 4);
    ChoiceList *list = row(1).box;
    const int item = list->findText(QStringLiteral("в зависимости от ситуации"));
    QVERIFY(item >= 0);
    pick(list, item);
    QCOMPARE(list->currentText(), QStringLiteral("в зависимости от ситуации"));
    const int room = list->textRect().width();
    // In the list's own face the item is longer than the room: the closed list shows it in a
    // narrower one, whole.
    QVERIFY(QFontMetrics(list->font()).horizontalAdvance(list->currentText()) > room);
    QVERIFY(QFontMetrics(list->closedFont()).horizontalAdvance(list->currentText()) <= room);
    QVERIFY(list->closedFont().pixelSize() >= 10);
    // A short item keeps the list's face.
    pick(list, 0);
    QCOMPARE(list->closedFont(), list->font());
}

void TestQuestionnaire::doublePressOnNextTurnsOnePage_data()
{
    QTest::addColumn<int>("from"); // the page whose "Следующий" is pressed twice
    QTest::addColumn<QString>("how");
    for (const QString &how : {QStringLiteral("double-click"), QStringLiteral("Enter twice")}) {
        QTest::newRow(qPrintable(QStringLiteral("before a б half, %1").arg(how))) << 2 << how;
        QTest::newRow(qPrintable(QStringLiteral("before the closing page, %1").arg(how))) << 4 << how;
    }
}

void TestQuestionnaire::doublePressOnNextTurnsOnePage()
{
    QFETCH(int, from);
    QFETCH(QString, how);
    // Pages 3 (8б) and 5 (remarks) may be left empty once the page before them is answered:
    // a second press that reached them would turn them unseen.
    QuestionRecord remarks =
        fixture::page(kind::PairedFollowUp, QStringLiteral("1"), {QStringLiteral("Текст|Комментарий:")});
    remarks.texts[QuestionRecord::QuestionText] = QStringLiteral("\r\rЗамечания и предложения");
    startSurvey({fixture::page(kind::SingleChoice, QStringLiteral("7"), fixture::rows(3)),
                 fixture::page(kind::SingleChoice, QStringLiteral("8а"), fixture::rows(3)),
                 fixture::page(kind::PairedFollowUp, QStringLiteral("8б"), fixture::rows(3)),
                 fixture::page(kind::SingleChoice, QStringLiteral("9"), fixture::rows(3)), remarks});
    // The system's own clock and double-click interval: a person's double-click is far
    // quicker than that, and a page is read far slower.
    pressguard::setClockForTests({});
    const auto testClock = qScopeGuard([] { pressguard::setClockForTests(&gui::guardClock); });
    const int read = QApplication::doubleClickInterval() + 100;
    for (int p = 1; p < from; ++p) {
        QTest::qWait(read);
        tick(1);
        next();
    }
    QCOMPARE(page(), from);
    QTest::qWait(read);
    tick(1);
    if (how == QStringLiteral("double-click")) {
        gui::doubleClick(form().NextBut);
    } else {
        row(1).radio->setFocus(Qt::TabFocusReason);
        gui::keyStroke(Qt::Key_Return);
        gui::keyStroke(Qt::Key_Return);
    }
    QCOMPARE(page(), from + 1);
    QCOMPARE(gui::shownTexts(), QStringList());
    QCOMPARE(answerLines().filter(QRegularExpression(QStringLiteral("^%1,").arg(from + 1))), QStringList());
    // A press once the page has been seen turns it.
    QTest::qWait(read);
    if (from + 1 == 5)
        MessageBox::setNextAnswer(MessageBox::Cancelled);
    next();
    QCOMPARE(page(), from + 1 == 5 ? 5 : from + 2);
    QCOMPARE(gui::shownTexts().size(), from + 1 == 5 ? 1 : 0);
}

QTEST_MAIN(TestQuestionnaire)
#include "test_questionnaire.moc"
