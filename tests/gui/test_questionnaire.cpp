#include "Fixtures.h"
#include "GuiHelpers.h"
#include "platform/Cp1251.h"
#include "runner/PageRules.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using gui::click;
using gui::pick;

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
    void failedSaveKeepsEverythingAndRetries();
    void exitAndCloseBoxAsk();
    void secondRespondentStartsOnACleanPage();

private:
    TAnswersForm &form() { return m_w->AnswersForm; }
    TAnswersForm::AnswerRow &row(int n) { return form().row(n); }
    int page() const { return m_w->state.currentQuestion + 1; }
    QStringList answerLines() const { return m_w->state.responseSheet->lines().mid(4); }
    void startRespondent();
    void next() { click(form().NextBut); }
    void prev() { click(form().PrevBut); }
    void tick(int n, Qt::MouseButton b = Qt::LeftButton) { click(row(n).radio, b); }
    // Ranks the seven statements of page 1 in order and goes on to page 2.
    void passRankingPage()
    {
        for (int n = 1; n <= 7; ++n)
            pick(row(n).box, n - 1);
        next();
    }
    // Ticks free-text row n and types the text into the dialog that opens.
    void tickWithText(int n, const QString &text);
    QString savedFile() const;
    QStringList savedLines() const;

    std::unique_ptr<gui::TestFolder> m_dir;
    std::unique_ptr<ProgramWindows> m_w;
};

void TestQuestionnaire::init()
{
    m_dir = std::make_unique<gui::TestFolder>();
    m_w = std::make_unique<ProgramWindows>(Edition{-1});
    form().setBankLoader([](int, catalogue::Target &t) {
        fixture::fillSurvey(t.table, t.lastQuestion);
        t.caption = QStringLiteral("Проверочная анкета");
        return true;
    });
    startRespondent();
}

void TestQuestionnaire::cleanup()
{
    QVERIFY2(!gui::missedWindow(), "a window the test waited for never showed");
    m_w.reset();
    m_dir.reset();
}

void TestQuestionnaire::startRespondent()
{
    ProgramState &s = m_w->state;
    s.surveyCode = 36;
    s.responseSheet = std::make_unique<ResponseSheet>();
    for (const QString &h : start::headerLines(QDate(2010, 3, 5), 36, 23, 7))
        s.responseSheet->append(h);
    form().show();
}

void TestQuestionnaire::tickWithText(int n, const QString &text)
{
    gui::whenShown<TOtvetForm>([text](TOtvetForm *d) {
        gui::type(d->OtvetMemo, text);
        click(d->Button1);
    });
    tick(n);
}

QString TestQuestionnaire::savedFile() const
{
    const QStringList files = m_dir->resultsFiles();
    return files.size() == 1 ? m_dir->filePath(files.first()) : QString();
}

QStringList TestQuestionnaire::savedLines() const
{
    QFile f(savedFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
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
    for (int n = 1; n <= 6; ++n)
        pick(row(n).box, (n + 2) % 7);
    next();
    pick(row(7).box, 3);
    next();
    pick(row(7).box, 2);
    next();
    QCOMPARE(gui::shownTexts(), (QStringList{rules::NeedEveryList, rules::RepeatedRank}));
    QCOMPARE(MessageBox::shown().front().caption, rules::RefusalCaption);
    QCOMPARE(page(), 2);

    // Page 2, single choice with a why-row.
    tick(2);
    tick(5);
    QVERIFY(!row(2).radio->isChecked() && row(5).radio->isChecked());
    tickWithText(7, QStringLiteral("потому что, так"));
    QCOMPARE(m_w->OtvetForm.windowTitle(), QStringLiteral("Почему?"));
    QVERIFY(row(5).radio->isChecked() && row(7).radio->isChecked());
    next();

    // Page 3, multiple choice: Enter in the memo changes nothing.
    tick(1);
    tick(3);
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
    QCOMPARE(row(1).box->count(), 6);
    pick(row(1).box, 0);
    pick(row(2).box, 5);
    pick(row(3).box, 2);
    next();

    // Page 5, the first answer excludes the others.
    tick(1);
    tick(3);
    next();
    QCOMPARE(gui::shownTexts().last(), rules::Exclusive);
    tick(1);
    next();
    QCOMPARE(page(), 6);

    // Page 6, fourteen rows; page 7 refuses no tick, a right click chooses.
    tick(13);
    next();
    QVERIFY(!row(14).label->isVisible() && !row(7).radio->isVisible());
    next();
    QCOMPARE(gui::shownTexts().last(), rules::NeedTick);
    tick(4, Qt::RightButton);
    QVERIFY(row(4).radio->isChecked());
    next();

    // Pages 8 and 9, the pair 8а / 8б: one of the two must be answered.
    next();
    QCOMPARE(page(), 9);
    next();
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
    QCOMPARE(page(), 3);
    QVERIFY(row(1).radio->isChecked() && !row(2).radio->isChecked() && row(3).radio->isChecked() && row(5).radio->isChecked());
    QCOMPARE(m_w->OtvetForm.memoText(), QStringLiteral("кружок, секция"));
    for (int i = 0; i < 8; ++i)
        next();
    QCOMPARE(page(), 11);
    QCOMPARE(m_w->OtvetForm.memoText(), QStringLiteral("хорошая анкета, спасибо"));

    // Declining the save draws the last page again.
    const qsizetype boxes = MessageBox::shown().size();
    MessageBox::setNextAnswer(MessageBox::Cancelled);
    next();
    QCOMPARE(MessageBox::shown().at(boxes).text, QStringLiteral("Сохранить ответы и выйти?"));
    QCOMPARE(MessageBox::shown().at(boxes).caption, QStringLiteral("Информация"));
    QVERIFY(form().isVisible());
    QCOMPARE(form().AnswerLabel->text(), QStringLiteral("\n\nЗамечания и предложения"));
    QCOMPARE(form().NextBut->text(), QStringLiteral("Закончить"));
    QVERIFY(row(1).radio->isChecked());
    QCOMPARE(savedFile(), QString());

    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(!form().isVisible());
    QCOMPARE(savedLines(), (QStringList{
        QStringLiteral("05.03.2010"), QStringLiteral("36"), QStringLiteral("23"), QStringLiteral("8"),
        QStringLiteral("1,1,4"), QStringLiteral("1,2,5"), QStringLiteral("1,3,6"), QStringLiteral("1,4,7"),
        QStringLiteral("1,5,1"), QStringLiteral("1,6,2"), QStringLiteral("1,7,3"),
        QStringLiteral("2,5,1"), QStringLiteral("2,7,потому что, так"),
        QStringLiteral("3,1,1"), QStringLiteral("3,3,1"), QStringLiteral("3,5,кружок, секция"),
        QStringLiteral("4,1,1"), QStringLiteral("4,2,6"), QStringLiteral("4,3,3"),
        QStringLiteral("5,3,1"), QStringLiteral("6,13,1"), QStringLiteral("7,4,1"), QStringLiteral("8,2,1"),
        QStringLiteral("10,1,1"), QStringLiteral("11,1,хорошая анкета, спасибо"),
    }));
}

void TestQuestionnaire::pagesShowTheirRowsOnly()
{
    // Drop-down page: lists hold exactly the scale's items, none chosen.
    QCOMPARE(row(1).box->count(), 7);
    QCOMPARE(row(1).box->itemText(6), QStringLiteral("7"));
    QCOMPARE(row(1).box->currentIndex(), -1);
    QVERIFY(!row(1).radio->isVisible() && row(1).box->isVisible());
    QVERIFY(!row(9).label->isVisible() && !row(9).box->isVisible() && !row(9).radio->isVisible());
    QCOMPARE(row(8).label->text(), QStringLiteral("другое(указать)"));
    QCOMPARE(form().CommentLabel->text(), QStringLiteral("(расставьте все положения)"));
    QCOMPARE(form().AnswerLabel->text(), QStringLiteral("Вопрос 1.\n\nТекст вопроса 1"));
    QCOMPARE(gui::unnamedControls(&form()), QStringList());
    QCOMPARE(row(3).box->accessibleName(), QStringLiteral("положение 3"));

    // The keyboard visits the lists (rows 4 and 5 before 2 and 3), the tick boxes, then the
    // buttons.
    QStringList order;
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
    for (int n = 1; n <= 3; ++n)
        pick(row(n).box, 0);
    next();
    tick(2);
    next();
    QCOMPARE(page(), 6);
    for (int n = 1; n <= 14; ++n)
        QVERIFY(row(n).radio->isVisible() && row(n).label->isVisible() && !row(n).box->isVisible());
    tick(14);
    next();
    for (int n = 7; n <= 14; ++n)
        QVERIFY(!row(n).radio->isVisible() && !row(n).label->isVisible());
    QVERIFY(!row(1).radio->isChecked());
}

void TestQuestionnaire::freeTextDialogKeepsOneStorableLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("close"); // how the dialog is left
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("stored");
    QTest::newRow("save") << QStringLiteral("свой ответ") << QStringLiteral("save") << true << QStringLiteral("свой ответ");
    QTest::newRow("cancel empties and unticks") << QStringLiteral("свой ответ") << QStringLiteral("cancel") << false << QString();
    QTest::newRow("save with nothing typed unticks") << QString() << QStringLiteral("save") << false << QString();
    QTest::newRow("pasted lines are joined") << QStringLiteral("первая\nвторая") << QStringLiteral("save") << true << QStringLiteral("перваявторая");
    QTest::newRow("close box keeps the text, one line") << QStringLiteral("раз\nдва") << QStringLiteral("closebox") << true << QStringLiteral("раздва");
    QTest::newRow("close box with nothing typed unticks") << QString() << QStringLiteral("closebox") << false << QString();
    QTest::newRow("a pasted null character dropped") << (QStringLiteral("до") + QChar(0) + QStringLiteral("после")) << QStringLiteral("save") << true << QStringLiteral("допосле");
    QTest::newRow("characters the file cannot hold") << QStringLiteral("смайлик \U0001F600 и café") << QStringLiteral("save") << true << QStringLiteral("смайлик ? и caf?");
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

    gui::whenShown<TOtvetForm>([typed, close](TOtvetForm *d) {
        QCOMPARE(QApplication::focusWidget(), d->OtvetMemo);
        // Pasting puts line breaks in, which typing cannot.
        d->OtvetMemo->insertPlainText(typed);
        if (close == QStringLiteral("save"))
            click(d->Button1);
        else if (close == QStringLiteral("cancel"))
            click(d->Button2);
        else
            d->close();
    });
    tick(5);
    QCOMPARE(m_w->OtvetForm.windowTitle(), QStringLiteral("другое"));
    QCOMPARE(row(5).radio->isChecked(), ticked);
    QCOMPARE(m_w->OtvetForm.memoText(), stored);
    tick(1);
    next();
    const QString expected = QStringLiteral("3,5,") + stored;
    QCOMPARE(answerLines().contains(expected), ticked);
    for (const QString &line : answerLines())
        QVERIFY(!line.contains(QLatin1Char('\n')) && cp1251::canEncode(line));

    // Unticking keeps the text; ticking again shows it.
    if (ticked) {
        prev();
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
    row(1).radio->setFocus();
    QTest::keyClick(row(1).radio, ' ');
    QVERIFY(row(1).radio->isChecked());
    QTest::keyClick(row(3).radio, ' ');
    QVERIFY(row(3).radio->isChecked());
    QVERIFY2(!row(1).radio->isChecked(), "a keyboard tick must untick the other answer");
    // Space on the ticked answer cannot withdraw it, as a click cannot.
    QTest::keyClick(row(3).radio, ' ');
    QVERIFY(row(3).radio->isChecked());
    // The why-row opens its dialog from the keyboard too.
    gui::whenShown<TOtvetForm>([](TOtvetForm *d) {
        gui::type(d->OtvetMemo, QStringLiteral("так"));
        click(d->Button1);
    });
    QTest::keyClick(row(7).radio, ' ');
    QVERIFY(row(7).radio->isChecked() && row(3).radio->isChecked());
    next();
    QCOMPARE(answerLines().mid(7), (QStringList{QStringLiteral("2,3,1"), QStringLiteral("2,7,так")}));
}

void TestQuestionnaire::failedSaveKeepsEverythingAndRetries()
{
    // A survey of one page.
    form().setBankLoader([](int, catalogue::Target &t) {
        t.table.row(0) = fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(3));
        t.lastQuestion = 0;
        return true;
    });
    form().hide();
    form().show();
    QCOMPARE(form().NextBut->text(), QStringLiteral("Закончить"));
    QVERIFY(!form().PrevBut->isEnabled());
    tick(2);

    const QString folder = m_dir->filePath(QStringLiteral("results"));
    QVERIFY(QDir().mkpath(folder));
    QDir::setCurrent(folder);
    QVERIFY(QDir(folder).removeRecursively());
    MessageBox::setNextAnswer(MessageBox::Accepted);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(form().isVisible());
    const MessageBox::Shown failure = MessageBox::shown().back();
    QVERIFY2(failure.text.contains(QStringLiteral(".dat")) && failure.text.contains(QStringLiteral("папка не найдена")),
             qPrintable(failure.text));
    QCOMPARE(form().AnswerLabel->text(), QStringLiteral("Благодарим за ваши ответы!"));
    QVERIFY(row(2).radio->isChecked());

    QVERIFY(QDir().mkpath(folder));
    QDir::setCurrent(folder);
    MessageBox::setNextAnswer(MessageBox::Accepted);
    next();
    QVERIFY(!form().isVisible());
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.dat")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(QDir(folder).filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n"));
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
    form().close();
    QVERIFY(form().isVisible());
    QCOMPARE(MessageBox::shown().size(), std::size_t(2));
    QTest::keyClick(&form(), Qt::Key_Escape);
    QVERIFY(form().isVisible());

    MessageBox::setNextAnswer(MessageBox::Accepted);
    form().close();
    QVERIFY(!form().isVisible());
    QCOMPARE(savedFile(), QString());
}

void TestQuestionnaire::secondRespondentStartsOnACleanPage()
{
    passRankingPage();
    tickWithText(7, QStringLiteral("первый респондент"));
    MessageBox::setNextAnswer(MessageBox::Accepted);
    click(form().ExitBut);
    QVERIFY(!form().isVisible());

    startRespondent();
    QCOMPARE(page(), 1);
    QVERIFY(!form().PrevBut->isEnabled());
    for (int n = 1; n <= 7; ++n)
        QCOMPARE(row(n).box->currentIndex(), -1);
    QCOMPARE(m_w->OtvetForm.memoText(), QString());
    QCOMPARE(answerLines(), QStringList());
    next();
    QCOMPARE(page(), 1);
}

QTEST_MAIN(TestQuestionnaire)
#include "test_questionnaire.moc"
