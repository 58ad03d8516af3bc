/*
 * Checks the rules that lead from the start selections to a survey: which code a questionnaire and
 * category give, which age lists open, when the selections are complete, and which header and
 * intro lines follow. Selections are zero-based indexes with -1 for nothing chosen, passed in the
 * order territory, questionnaire, category, age, kindergarten. The survey code links the parts, as
 * the age code, the catalogue entry and the intro text are all looked up by it. Most tests are
 * tables of rows, while the exhaustive loops make sure that codes neither collide nor leave gaps.
 */
#include "content/Catalogue.h"
#include "setup/IntroTexts.h"
#include "setup/StartRules.h"

#include <QtTest>

#include <set>

using start::AgeLists;

class TestStartRules : public QObject
{
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
    void everyCombinationHasItsOwnCode();
    void changeRule_data();
    void changeRule();
    void startChecks_data();
    void startChecks();
    void headerLines();
    void introLinesForEveryCode_data();
    void introLinesForEveryCode();
    void introOfTheTwoEditionsAndOfGrade4_data();
    void introOfTheTwoEditionsAndOfGrade4();
};

// The rows follow two runs of survey codes, three per questionnaire. Questionnaires 0 to 5 start
// at 19, so questionnaire 5 with category 2 gives 19 + 15 + 2 = 36; questionnaires 6 to 8 start at
// 10, so 7 with category 2 gives 10 + 3 + 2 = 15.
void TestStartRules::codes_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("age");
    QTest::addColumn<int>("kindergarten");
    QTest::addColumn<int>("surveyCode");
    QTest::addColumn<int>("ageCode");
    // Age codes also run in blocks of four, one block per grade, with the age index added to the
    // start of the block. The 11th grade starts at 22, so index 1 gives 23 and index 3 gives 25.
    QTest::newRow("11th grade parent, 17") << 5 << 0 << 1 << -1 << 34 << 23;
    QTest::newRow("11th grade student, other age") << 5 << 2 << 3 << -1 << 36 << 25;
    QTest::newRow("11th grade student, 16") << 5 << 2 << 0 << -1 << 36 << 22;
    // The 1st grade has two blocks, chosen by the kindergarten index: 0 means attended and starts
    // at 2, 1 means not attended and starts at 6. Age index 2 therefore gives 4 or 8.
    QTest::newRow("1st grade parent, 8, no kindergarten") << 1 << 0 << 2 << 1 << 22 << 8;
    QTest::newRow("1st grade parent, 8, kindergarten") << 1 << 0 << 2 << 0 << 22 << 4;
    QTest::newRow("1st grade parent, 6, kindergarten") << 1 << 0 << 0 << 0 << 22 << 2;
    QTest::newRow("1st grade parent, other, none") << 1 << 0 << 3 << 1 << 22 << 9;
    QTest::newRow("1st grade student") << 1 << 2 << 1 << 1 << 24 << 7;
    QTest::newRow("4th grade student, 9") << 2 << 2 << 0 << -1 << 27 << 10;
    QTest::newRow("4th grade parent, other") << 2 << 0 << 3 << -1 << 25 << 13;
    QTest::newRow("6th grade student, 12") << 3 << 2 << 1 << -1 << 30 << 15;
    QTest::newRow("9th grade parent, 16") << 4 << 0 << 2 << -1 << 31 << 20;
    QTest::newRow("9th grade student, other") << 4 << 2 << 3 << -1 << 33 << 21;
    // Where no age is asked, both indexes stay -1 and the age code is 1, even for a teacher of a
    // grade whose parents and students are asked.
    QTest::newRow("teacher asks no age") << 5 << 1 << -1 << -1 << 35 << 1;
    QTest::newRow("preschool parent") << 0 << 0 << -1 << -1 << 19 << 1;
    QTest::newRow("preschool student") << 0 << 2 << -1 << -1 << 21 << 1;
    QTest::newRow("additional education parent") << 6 << 0 << -1 << -1 << 10 << 1;
    QTest::newRow("preschool satisfaction student") << 7 << 2 << -1 << -1 << 15 << 1;
    QTest::newRow("general education student") << 8 << 2 << -1 << -1 << 18 << 1;
}

void TestStartRules::codes()
{
    QFETCH(int, q);
    QFETCH(int, c);
    QFETCH(int, age);
    QFETCH(int, kindergarten);
    QFETCH(int, surveyCode);
    QFETCH(int, ageCode);
    // The age code is derived from the survey code just computed, not from the questionnaire
    // index, so a wrong survey code would spoil both results.
    const quint8 code = start::surveyCode(q, c);
    QCOMPARE(int(code), surveyCode);
    QCOMPARE(int(start::ageCode(code, age, kindergarten)), ageCode);
    // The catalogue files every code under the questionnaire and category it came from.
    QCOMPARE(catalogue::entry(code).questionnaire, q);
    // Together with the line before, this checks the way back: the code alone must lead to the
    // questionnaire and category it was built from.
    QCOMPARE(catalogue::entry(code).category, c);
}

void TestStartRules::everyCombinationHasItsOwnCode()
{
    // Sets drop duplicates, so their sizes count different codes. They hold int, which lets the
    // quint8 results be compared and printed as numbers.
    std::set<int> codes;
    std::set<int> ages;
    for (int q = 0; q < 9; ++q) {
        for (int c = 0; c < 3; ++c) {
            const quint8 code = start::surveyCode(q, c);
            QVERIFY(code >= 10 && code <= 36);
            codes.insert(code);
            // Territory 0 is a valid choice and is needed here, because with -1 the rule would
            // answer Closed and no age code would be collected.
            const AgeLists lists = start::changeRule(start::Selections{0, q, c, -1, -1});
            // A closed combination skips the loop and adds no age code. The inner loop runs twice
            // only when kindergarten is asked and otherwise passes -1 for it.
            for (int a = 0; lists.state != AgeLists::Closed && a < 4; ++a) {
                for (int k = 0; k < (lists.state == AgeLists::AgeAndKindergarten ? 2 : 1); ++k)
                    ages.insert(start::ageCode(code, a, lists.state == AgeLists::AgeAndKindergarten ? k : -1));
            }
        }
    }
    // Nine questionnaires with three categories make 27 codes. The range 10..36 checked above also
    // holds exactly 27 values, so none is shared and none is left out.
    QCOMPARE(codes.size(), std::size_t(27));
    // Every age group of every grade has its own code, 2..25; 1 stands for "not asked".
    QCOMPARE(ages.size(), std::size_t(24));
    // Four grades with four ages make 16 codes and the 1st grade adds 4 times 2. A set is ordered,
    // so its first and last elements are the bounds; 24 different values between 2 and 25 leave no
    // gap.
    QCOMPARE(*ages.begin(), 2);
    QCOMPARE(*ages.rbegin(), 25);
    // Only the three codes without a bank stop at Start.
    for (int code = 10; code <= 36; ++code)
        QCOMPARE(start::hasQuestionnaire(quint8(code)), catalogue::hasBank(code));
}

void TestStartRules::changeRule_data()
{
    QTest::addColumn<int>("territory");
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("ages");
    // Some texts occur in two grades, so an age text alone does not fix the code: 16 years is the
    // third choice in the 9th grade with code 20, but the first in the 11th with code 22.
    const QStringList grade11 = {QStringLiteral("16 лет"), QStringLiteral("17 лет"), QStringLiteral("18 лет"),
                                 QStringLiteral("другой возраст")};
    const QStringList grade1 = {QStringLiteral("6 лет"), QStringLiteral("7 лет"), QStringLiteral("8 лет"),
                                QStringLiteral("другой возраст")};
    const QStringList grade4 = {QStringLiteral("9 лет"), QStringLiteral("10 лет"), QStringLiteral("11 лет"),
                                QStringLiteral("другой возраст")};
    const QStringList grade6 = {QStringLiteral("11 лет"), QStringLiteral("12 лет"), QStringLiteral("13 лет"),
                                QStringLiteral("другой возраст")};
    const QStringList grade9 = {QStringLiteral("14 лет"), QStringLiteral("15 лет"), QStringLiteral("16 лет"),
                                QStringLiteral("другой возраст")};
    // The first three rows each leave one selection at -1. A single missing one is enough to keep
    // the lists closed, even when the other two would ask for an age.
    QTest::newRow("no territory") << -1 << 5 << 0 << int(AgeLists::Closed) << QStringList();
    QTest::newRow("no questionnaire") << 3 << -1 << 0 << int(AgeLists::Closed) << QStringList();
    QTest::newRow("no category") << 3 << 5 << -1 << int(AgeLists::Closed) << QStringList();
    QTest::newRow("11th grade parent") << 7 << 5 << 0 << int(AgeLists::AgeAsked) << grade11;
    // The territory only has to be chosen; its value does not change the ages. This row and the
    // 9th grade row use 0 and 39 to show it.
    QTest::newRow("11th grade student") << 0 << 5 << 2 << int(AgeLists::AgeAsked) << grade11;
    QTest::newRow("9th grade student") << 39 << 4 << 2 << int(AgeLists::AgeAsked) << grade9;
    QTest::newRow("6th grade parent") << 1 << 3 << 0 << int(AgeLists::AgeAsked) << grade6;
    QTest::newRow("4th grade student") << 1 << 2 << 2 << int(AgeLists::AgeAsked) << grade4;
    QTest::newRow("1st grade parent: age and kindergarten")
        << 1 << 1 << 0 << int(AgeLists::AgeAndKindergarten) << grade1;
    QTest::newRow("1st grade student: age and kindergarten")
        << 1 << 1 << 2 << int(AgeLists::AgeAndKindergarten) << grade1;
    // The questionnaire is the one that opens ages for parents and students above, so here the
    // category alone closes the lists.
    QTest::newRow("teacher") << 1 << 5 << 1 << int(AgeLists::Closed) << QStringList();
    QTest::newRow("preschool") << 1 << 0 << 0 << int(AgeLists::Closed) << QStringList();
    QTest::newRow("satisfaction") << 1 << 6 << 0 << int(AgeLists::Closed) << QStringList();
    QTest::newRow("general education") << 1 << 8 << 2 << int(AgeLists::Closed) << QStringList();
}

void TestStartRules::changeRule()
{
    QFETCH(int, territory);
    QFETCH(int, q);
    QFETCH(int, c);
    QFETCH(int, state);
    QFETCH(QStringList, ages);
    // Age and kindergarten are left at -1, as this rule decides whether they are asked at all.
    const AgeLists lists = start::changeRule(start::Selections{territory, q, c, -1, -1});
    QCOMPARE(int(lists.state), state);
    QStringList shown;
    // lastAge belongs to the range, hence the <=. The state is tested first, so the bounds are not
    // used for a closed list and the expected list is then empty.
    for (int e = lists.firstAge; lists.state != AgeLists::Closed && e <= lists.lastAge; ++e)
        shown << start::ageText(e);
    QCOMPARE(shown, ages);
}

void TestStartRules::startChecks_data()
{
    QTest::addColumn<int>("territory");
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("age");
    QTest::addColumn<int>("kindergarten");
    QTest::addColumn<bool>("complete");
    // Questionnaire and category are already set here, and only the missing territory and age hold
    // the start back.
    QTest::newRow("edition just opened") << -1 << 5 << 0 << -1 << -1 << false;
    QTest::newRow("territory but no age") << 7 << 5 << 0 << -1 << -1 << false;
    QTest::newRow("territory and age") << 7 << 5 << 0 << 1 << -1 << true;
    // The 1st grade needs both answers: age index 2 alone is not enough, and adding kindergarten
    // index 1 completes the selections.
    QTest::newRow("1st grade without kindergarten") << 7 << 1 << 0 << 2 << -1 << false;
    QTest::newRow("1st grade with kindergarten") << 7 << 1 << 0 << 2 << 1 << true;
    // An age of -1 is acceptable here because the lists stay closed for this combination. The
    // check has to follow the same cases as changeRule, or a user could be held up by a question
    // that is not shown.
    QTest::newRow("teacher needs no age") << 7 << 5 << 1 << -1 << -1 << true;
    QTest::newRow("preschool needs no age") << 7 << 0 << 2 << -1 << -1 << true;
    // Territory 0 must count as chosen; only a negative index means that nothing was selected.
    QTest::newRow("satisfaction needs no age") << 0 << 8 << 0 << -1 << -1 << true;
    QTest::newRow("no questionnaire") << 0 << -1 << 0 << -1 << -1 << false;
    QTest::newRow("no category") << 0 << 8 << -1 << -1 << -1 << false;
}

void TestStartRules::startChecks()
{
    QFETCH(int, territory);
    QFETCH(int, q);
    QFETCH(int, c);
    QFETCH(int, age);
    QFETCH(int, kindergarten);
    QFETCH(bool, complete);
    QCOMPARE(start::selectionsComplete(start::Selections{territory, q, c, age, kindergarten}), complete);
}

void TestStartRules::headerLines()
{
    // The order is date, survey code, age code, territory. Day and month are padded to two digits,
    // and the zero-based territory 7 is written as 8.
    QCOMPARE(
        start::headerLines(QDate(2010, 3, 5), 34, 23, 7),
        (QStringList{QStringLiteral("05.03.2010"), QStringLiteral("34"), QStringLiteral("23"), QStringLiteral("8")}));
    // Indexes 0 and 39 are written as 1 and 40, so the shift by one holds at both ends of the
    // range used in these tests.
    QCOMPARE(start::headerLines(QDate(2026, 12, 22), 10, 1, 0).last(), QStringLiteral("1"));
    QCOMPARE(start::headerLines(QDate(2026, 12, 22), 36, 25, 39).last(), QStringLiteral("40"));
    // Answer lines are separated by commas, so the date is written with dots and the header values
    // must stay free of commas too.
    for (const QString &line : start::headerLines(QDate(2026, 1, 9), 19, 1, 12))
        QVERIFY2(!line.contains(QLatin1Char(',')), "a header line is never taken for an answer line");
}

void TestStartRules::introLinesForEveryCode_data()
{
    QTest::addColumn<int>("code");
    // The range goes past 10..36 on both sides to include numbers that are no survey code. Each
    // number is a row of its own, so a failure names the code and the remaining ones still run.
    for (int code = 0; code <= 40; ++code)
        QTest::addRow("code %d", code) << code;
}

void TestStartRules::introLinesForEveryCode()
{
    QFETCH(int, code);
    const QString anonymity = QStringLiteral("Анкета носит анонимный характер. Ответы на вопросы анкеты будут "
                                             "использованы ТОЛЬКО в научных целях и в обобщенном виде.");
    const QString startWithOk = QStringLiteral("Переход к анкетированию осуществляется с нажатия кнопки \"ОК\".");
    const QStringList lines = intro::linesFor(code);
    // The range is tested first, so hasBank is asked only about codes from 10 to 36. Codes outside
    // the range and codes without a bank must both give an empty list, and the return ends only
    // the current row.
    if (code < 10 || code > 36 || !catalogue::hasBank(code)) {
        QVERIFY(lines.isEmpty());
        return;
    }
    // QCOMPARE leaves the function when it fails, so the fixed positions below are read only from
    // a list known to have 11 lines.
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.first(), anonymity);
    QCOMPARE(lines.last(), startWithOk);
    QCOMPARE(lines.at(9), QStringLiteral("Время для заполнения анкеты не ограничено программой."));
    const bool social = code >= 19;
    // Social-experience texts put a blank line under the anonymity notice.
    QCOMPARE(lines.at(1).isEmpty(), social);
    QCOMPARE(lines.at(social ? 4 : 3), QString());
    // Counting the blanks as well as checking their places makes sure that no other line is empty.
    // A null QString equals an empty one, so QString() matches both.
    QCOMPARE(lines.count(QString()), social ? 2 : 1);
    QVERIFY(lines.at(social ? 2 : 1).startsWith(QStringLiteral("АНКЕТА ДЛЯ")));
    // The way back is explained to everyone, to a 4th-grader in the familiar form.
    QVERIFY(lines.at(8).contains(code == 27 ? QStringLiteral("если ты не уверен")
                                            : QStringLiteral("к  вопросам при помощи кнопки \"Предыдущий\"")));
}

void TestStartRules::introOfTheTwoEditionsAndOfGrade4_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("34, line 2") << 34 << 2 << QStringLiteral("АНКЕТА ДЛЯ РОДИТЕЛЕЙ");
    QTest::newRow("34, line 3") << 34 << 3 << QStringLiteral("Оценка сформированности социального опыта");
    QTest::newRow("34, line 6") << 34 << 6
                                << QStringLiteral("Оцените каждое утверждение по результатам наблюдения за Вашим "
                                                  "ребенком, поставив галочку в специальном окошке напротив "
                                                  "выбранного Вами варианта ответа.");
    QTest::newRow("36, line 2") << 36 << 2 << QStringLiteral("АНКЕТА ДЛЯ ОБУЧАЮЩИХСЯ");
    QTest::newRow("36, line 5") << 36 << 5
                                << QStringLiteral("Уважаемые ребята! Предлагаем вам принять участие в очень важном "
                                                  "исследовании -  изучении социального опыта. Ваши ответы помогут "
                                                  "проанализировать сложившуюся в образовании ситуацию, оценить "
                                                  "качество получаемого Вами образования.");
    QTest::newRow("27, line 2") << 27 << 2 << QStringLiteral("АНКЕТА ДЛЯ ОБУЧАЮЩИХСЯ 4-х классов");
    QTest::newRow("27, line 5") << 27 << 5
                                << QStringLiteral("Дорогой друг! Предлагаем тебе принять участие в очень важном "
                                                  "исследовании. Мы хотим узнать о том, что ты знаешь и умеешь, о "
                                                  "твоих интересах и о многом другом.");
    QTest::newRow("20, line 2") << 20 << 2 << QStringLiteral("АНКЕТА ДЛЯ ПЕДАГОГОВ");
    QTest::newRow("20, line 6") << 20 << 6
                                << QStringLiteral("Оцените каждое утверждение с позиции большинства детей, поставив "
                                                  "галочку в специальном окошке напротив выбранного Вами варианта "
                                                  "ответа.");
    // Below code 19 there is no blank line after the notice, so the title is at 1 here but at 2
    // for code 20. In the same way the address of code 17 is at 4 and that of code 36 at 5.
    QTest::newRow("14, line 1") << 14 << 1 << QStringLiteral("АНКЕТА ДЛЯ ВОСПИТАТЕЛЕЙ");
    QTest::newRow("14, line 2") << 14 << 2
                                << QStringLiteral("Удовлетворенность населения качеством дошкольного образования");
    QTest::newRow("17, line 4") << 17 << 4
                                << QStringLiteral("Уважаемые учителя! Просим Вас ответить на вопросы анкеты, которая "
                                                  "направлена на изучение  удовлетворенности населения качеством "
                                                  "общего образования. Ваше мнение поможет разработать мероприятия по "
                                                  "совершенствованию системы образования Кемеровской области.");
}

void TestStartRules::introOfTheTwoEditionsAndOfGrade4()
{
    QFETCH(int, code);
    QFETCH(int, line);
    QFETCH(QString, text);
    // The whole line is compared exactly, including double spaces. The index is not checked here,
    // so a new row must name a code that has an intro and a line from 0 to 10.
    QCOMPARE(intro::linesFor(code).at(line), text);
}

QTEST_GUILESS_MAIN(TestStartRules)
#include "test_startrules.moc"
