/*
 * Checks the question banks of the survey catalogue from their raw text up to the loaded table of
 * pages. For each code tested, the bank text is parsed on its own, the survey is loaded through
 * the catalogue, and the page counts, labels, answer rows and wording of the two are compared. One
 * group of tests covers the social banks, which are lists of statements in a fixed voice, and
 * another the satisfaction banks, whose pages come in six kinds. Further tests compare banks of
 * one questionnaire with each other, pin texts word for word and check the theme headings. The
 * tests share no state and may run in any order; table rows count from 0, while pages and answer
 * rows count from 1.
 */
#include "content/BankLoader.h"
#include "content/Catalogue.h"
#include "content/SatisfactionBank.h"
#include "content/Themes.h"
#include "platform/Cp1251.h"

#include <QtTest>

#include <map>

namespace {

using catalogue::Family;

// The survey of a code that has a bank.
Survey load(int code)
{
    // The result is unwrapped without a check, so callers must pass a code that has a bank.
    return catalogue::load(code).value();
}

// Drops the label in front of the first blank line and keeps all that follows: "Вопрос 5.\r\rЗнает
// о…" gives "Знает о…". Later lines of the question stay in the result, so callers that want the
// first line alone cut again at '\r'. A text without "\r\r" gives an empty string.
QString statementOf(const QuestionRecord &r)
{
    return r.questionText().section(QStringLiteral("\r\r"), 1);
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data: such a slot fills a
// table first, and the test of the same name then runs once per row. A failed QVERIFY or QCOMPARE
// returns from the test function at once, so later checks may rely on the earlier ones.
class TestBanks : public QObject
{
    Q_OBJECT
private slots:
    void surveysWithoutBankLoadNothing();
    void social_data();
    void social();
    void socialQuotedTexts();
    void socialParallelBanks();
    void satisfaction_data();
    void satisfaction();
    void satisfactionFamiliesShareTheirStructure();
    void satisfactionQuotedTexts();
    void themeHeadingsAreProgramTexts();
};

void TestBanks::surveysWithoutBankLoadNothing()
{
    // The start window stops before the questionnaire for these codes; were it to open the
    // window anyway, it would show nothing of another survey.
    for (int code : {9, 15, 21, 24, 37}) {
        // Both ways of asking must agree: hasBank says no, and load gives an empty result instead
        // of a survey.
        QVERIFY(!catalogue::hasBank(code));
        QVERIFY(!catalogue::load(code));
    }
}

// Gives one row per social bank. A new social bank needs a row here, and its code also belongs in
// the lists of the tests below that go by code.
void TestBanks::social_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("voice");
    const struct
    {
        int code;
        // Only "P" makes a difference in the test: it lifts the demand that a group ends with a
        // value statement.
        const char *order;
        // The grammatical person of the statements, which selects the opening words that the test
        // accepts: "he" for one pupil, "they" for a class of them, "I" for the pupil's own
        // answers.
        const char *voice;
    } banks[] = {
        {19, "P", "he"}, {20, "P", "they"}, {22, "A", "he"},   {23, "A", "they"}, {25, "A", "he"}, {26, "A", "they"},
        {27, "A3", "I"}, {28, "B", "he"},   {29, "B", "they"}, {30, "B", "I"},    {31, "B", "he"}, {32, "B", "they"},
        {33, "B", "I"},  {34, "B", "he"},   {35, "B", "they"}, {36, "B", "I"},
    };
    for (const auto &b : banks)
        QTest::newRow(qPrintable(QString::number(b.code)))
            << b.code << QString::fromLatin1(b.order) << QString::fromLatin1(b.voice);
}

// Parses the bank text separately and uses the resulting statements as the expected content of the
// loaded table, so that a page lost, doubled or shifted by the loader shows up as a mismatch in
// its row.
void TestBanks::social()
{
    QFETCH(int, code);
    QFETCH(QString, order);
    QFETCH(QString, voice);
    const catalogue::Entry &e = catalogue::entry(code);
    const Survey l = load(code);
    QCOMPARE(l.caption, QString::fromUtf16(e.caption));
    // lastQuestion is an index from 0 and pages is a count, so a survey of 45 pages has
    // lastQuestion 44.
    QCOMPARE(int(l.lastQuestion), e.pages - 1);

    const bank::StatementBank b = bank::parseStatementBank(bank::bankText(code));
    const QStringList statements = b.statements();
    const int n = int(statements.size());
    // A bank text holds the statements only. The closing page for remarks is added on loading, so
    // with it 44 statements make 45 pages.
    QCOMPARE(n + (e.closingPage ? 1 : 0), e.pages);

    // Openings allowed for the first statement of a group, which is about knowledge. "Мне понятн"
    // is cut short on purpose so that it fits both "понятны" and "понятно".
    const QStringList knows =
        voice == QStringLiteral("I") ? QStringList{QStringLiteral("Я знаю"), QStringLiteral("Я имею"),
                                                   QStringLiteral("Я понимаю"), QStringLiteral("Мне понятн")}
        : voice == QStringLiteral("they")
            ? QStringList{QStringLiteral("Знают"), QStringLiteral("Имеют"), QStringLiteral("Понимают")}
            : QStringList{QStringLiteral("Знает"), QStringLiteral("Имеет"), QStringLiteral("Понимает")};
    // Openings allowed for the last statement of a group, which is about values. The trailing
    // space after a pronoun keeps longer words with the same beginning from matching.
    const QStringList values =
        voice == QStringLiteral("I")      ? QStringList{QStringLiteral("Мне "), QStringLiteral("Я считаю")}
        : voice == QStringLiteral("they") ? QStringList{QStringLiteral("Им "), QStringLiteral("Считают")}
                                          : QStringList{QStringLiteral("Ему (ей) "), QStringLiteral("Считает")};
    auto beginsWithAny = [](const QString &s, const QStringList &prefixes) {
        for (const QString &p : prefixes) {
            if (s.startsWith(p))
                return true;
        }
        return false;
    };
    // The order of statements inside a group carries meaning, so both ends are checked. first()
    // and last() need a group with at least one statement.
    for (const bank::Group &g : b.groups) {
        QVERIFY2(beginsWithAny(g.statements.first(), knows), qPrintable(g.statements.first()));
        if (order != QStringLiteral("P"))
            QVERIFY2(beginsWithAny(g.statements.last(), values), qPrintable(g.statements.last()));
    }

    for (int row = 0; row < n; ++row) {
        const QuestionRecord &r = l.table.row(row);
        const QString &s = statements.at(row);
        QCOMPARE(r.kindCode(), QStringLiteral("1"));
        // The number is filled in before the statement is appended, so a percent sign in a
        // statement could not be taken for a placeholder. Row 0 becomes "Вопрос 1.", a blank line
        // and the statement.
        QCOMPARE(r.questionText(), QStringLiteral("Вопрос %1.\r\r").arg(row + 1) + s);
        QCOMPARE(r.commentText(), QString());
        // The scale has two items while the page offers five answers: the scale field describes
        // the columns, and the answers stand in the rows 1 to 5.
        QCOMPARE(r.scaleItems(), QStringLiteral("Да|Нет"));
        QCOMPARE(r.answerText(1), QStringLiteral("Да"));
        QCOMPARE(r.answerText(2), QStringLiteral("Скорее да, чем нет"));
        QCOMPARE(r.answerText(3), QStringLiteral("В зависимости от ситуации"));
        QCOMPARE(r.answerText(4), QStringLiteral("Скорее нет, чем да"));
        QCOMPARE(r.answerText(5), QStringLiteral("Нет"));
        // A record has 14 answer rows; those after the fifth must be blank or the page would offer
        // extra answers.
        for (int k = 6; k <= 14; ++k)
            QVERIFY(r.answerText(k).isEmpty());

        QVERIFY2(cp1251::canEncode(s), qPrintable(s));
        // This needs its own check, because Windows-1251 does contain ё and canEncode would let it
        // through.
        QVERIFY2(!s.contains(QChar(u'ё')), qPrintable(s));
        QVERIFY2(s == s.trimmed() && !s.isEmpty(), qPrintable(s));
        // Doubled spaces are refused except in the first statement of the banks that open with "по
        // всем  предметам", where the quoted text has two spaces.
        QVERIFY2(!s.contains(QStringLiteral("  ")) || (row == 0 && s.endsWith(QStringLiteral("по всем  предметам"))),
                 qPrintable(s));
        // A question mark is often what remains of a character lost in a conversion to an 8-bit
        // code page, and canEncode accepts it as plain ASCII. A '\r' would break the statement
        // into lines.
        QVERIFY2(!s.contains(QLatin1Char('?')) && !s.contains(QLatin1Char('\r')), qPrintable(s));
        // The comparison works both ways: a statement starting with "Я " in a "he" bank fails, and
        // so does one in an "I" bank that starts with neither "Я " nor "Мне ".
        const bool firstPerson = s.startsWith(QStringLiteral("Я ")) || s.startsWith(QStringLiteral("Мне "));
        QVERIFY2(firstPerson == (voice == QStringLiteral("I")), qPrintable(s));
    }
    if (e.closingPage) {
        // The statements fill rows 0 to n - 1, so the closing page sits at row n.
        const QuestionRecord &c = l.table.row(n);
        QCOMPARE(c.kindCode(), QStringLiteral("5"));
        // The closing page has no number: its text starts directly with the blank line that
        // follows the label on other pages.
        QCOMPARE(c.questionText(), QStringLiteral("\r\rЗамечания и предложения"));
        QCOMPARE(c.commentText(), QStringLiteral("Если Вы хотите сообщить нам свои замечания и предложения о данном "
                                                 "исследовании,\rпожалуйста, выскажите Ваши мысли ниже."));
        QCOMPARE(c.scaleItems(), QStringLiteral("Да|Нет"));
        // The single answer row is a free-text field; the part before the bar marks it as such and
        // the part after it is the caption.
        QCOMPARE(c.answerText(1), QStringLiteral("Текст|Комментарий:"));
        for (int k = 2; k <= 14; ++k)
            QVERIFY(c.answerText(k).isEmpty());
    }
    // The table has a fixed number of rows, and those beyond the survey's pages must stay empty.
    for (int row = e.pages; row < QuestionTable::Rows; ++row)
        QVERIFY(l.table.row(row).isEmpty());
}

// Pins chosen statements word for word. The structural test takes its expected text from the same
// parser as the loader, so it would not notice a changed word; these literals do.
void TestBanks::socialQuotedTexts()
{
    // The first statement of each social bank by code. Banks 25 to 27 have two spaces in "всем
    // предметам", banks 28 to 30 only one, and the comparison is exact.
    const std::map<int, const char16_t *> firstPages = {
        {19, u"Имеет необходимые для обучения в школе знания и представления об окружающем мире"},
        {20, u"Имеют необходимые для обучения в школе знания и представления об окружающем мире"},
        {22, u"Имеет необходимые для обучения в школе знания и представления об окружающем мире"},
        {23, u"Имеют необходимые для обучения в школе знания и представления об окружающем мире"},
        {25, u"Имеет хорошие знания по всем  предметам"},
        {26, u"Имеют хорошие знания по всем  предметам"},
        {27, u"Я имею хорошие знания по всем  предметам"},
        {28, u"Имеет хорошие и прочные знания по всем предметам"},
        {29, u"Имеют хорошие и прочные знания по всем предметам"},
        {30, u"Я имею хорошие и прочные знания по всем предметам"},
        {31, u"Имеет полные и глубокие знания в разных предметных областях"},
        {32, u"Имеют полные и глубокие знания в разных предметных областях"},
        {33, u"Я имею полные и глубокие знания в разных предметных областях"},
        {34, u"Имеет представление о целостной научной картине мира"},
        {35, u"Имеют представление о целостной научной картине мира"},
        {36, u"Я имею представление о целостной научной картине мира"},
    };
    for (const auto &[code, text] : firstPages)
        QCOMPARE(statementOf(load(code).table.row(0)), QString::fromUtf16(text));

    const Survey parent = load(34);
    // Keys are page numbers counted from 1, so the entry for page 5 is looked up in row 4.
    const std::map<int, const char16_t *> openers34 = {
        {5, u"Знает о принципах и способах здоровьесберегающего образа жизни"},
        {9, u"Понимает содержание общечеловеческих ценностей (жизнь, семья, добро, любовь и др.)"},
        {12, u"Ему (ей) важно, чтобы люди относились друг к другу уважительно, доброжелательно и терпимо"},
        {13, u"Имеет представление о художественном и культурном наследии человечества"},
        {17, u"Знает историю, традиции, национальные символы своей Родины"},
        {21,
         u"Знает о профессиях, востребованных сегодня на рынке труда, требованиях, предъявляемых к людям определенных профессий"},
        {25, u"Знает о содержании деятельности, полезной для общества"},
        {29,
         u"Имеет представление о способах общения, информационно-коммуникационных технологиях, приемах и техниках публичного выступления и др."},
        {33,
         u"Знает о своих качествах, собственных возможностях в различных сторонах деятельности, способах саморазвития и др."},
        {37, u"Знает, как рационально организовать свое время, чтобы успеть выполнить все, что необходимо"},
        {41, u"Знает о принципах и способах сохранения окружающей среды"},
    };
    for (const auto &[page, text] : openers34)
        QCOMPARE(statementOf(parent.table.row(page - 1)), QString::fromUtf16(text));

    // Bank 36 runs parallel to bank 34, so its rows 4 and 8 match pages 5 and 9 above. The second
    // pair shows that the banks differ by more than the pronoun: "Понимает содержание…" becomes
    // "Мне понятны…".
    const Survey student = load(36);
    QCOMPARE(statementOf(student.table.row(4)),
             QStringLiteral("Я знаю о принципах и способах здоровьесберегающего образа жизни"));
    QCOMPARE(statementOf(student.table.row(8)),
             QStringLiteral("Мне понятны общечеловеческие ценности (жизнь, семья, добро, любовь и др.)"));
}

void TestBanks::socialParallelBanks()
{
    // Banks of one questionnaire carry as many statements, group for group.
    const std::vector<std::vector<int>> questionnaires = {{19, 20},     {22, 23},     {25, 26},
                                                          {28, 29, 30}, {31, 32, 33}, {34, 35, 36}};
    for (const auto &codes : questionnaires) {
        const bank::StatementBank first = bank::parseStatementBank(bank::bankText(codes.front()));
        for (int code : codes) {
            const bank::StatementBank other = bank::parseStatementBank(bank::bankText(code));
            // The group counts must be compared before the loop: a mismatch ends the test here, so
            // indexing other.groups with the reference's indices cannot run past its end.
            QCOMPARE(other.groups.size(), first.groups.size());
            for (std::size_t g = 0; g < first.groups.size(); ++g)
                QCOMPARE(other.groups[g].statements.size(), first.groups[g].statements.size());
        }
    }
}

void TestBanks::satisfaction_data()
{
    QTest::addColumn<int>("code");
    // Code 15 is left out of the run because it has no bank.
    for (int code : {10, 11, 12, 13, 14, 16, 17, 18})
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

// Walks through the pages once, tracking the question number, and checks on each page the
// encoding, the label, the answer rows and then the rules that belong to its kind. The later rules
// use the row counts gathered by the loop over the answers.
void TestBanks::satisfaction()
{
    QFETCH(int, code);
    const catalogue::Entry &e = catalogue::entry(code);
    QString error;
    const std::vector<QuestionRecord> pages = bank::parseSatisfactionBank(bank::bankText(code), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(int(pages.size()), e.pages);
    const Survey l = load(code);
    QCOMPARE(l.caption, QString::fromUtf16(e.caption));
    QCOMPARE(int(l.lastQuestion), e.pages - 1);

    // The number of the last question counted so far. The two halves of a pair share a number, so
    // it falls behind the page count after each pair.
    int number = 0;
    for (int row = 0; row < e.pages; ++row) {
        const QuestionRecord &r = l.table.row(row);
        const QString where = QStringLiteral("bank %1 page %2").arg(code).arg(row + 1);
        QCOMPARE(r.kindCode().size(), 1);
        // toInt gives 0 for anything that is not a number, which the lower bound then rejects.
        const int kindDigit = r.kindCode().toInt();
        QVERIFY2(kindDigit >= 1 && kindDigit <= 6, qPrintable(where));
        for (const QString &s : r.texts) {
            QVERIFY2(cp1251::canEncode(s), qPrintable(where + QLatin1Char(' ') + s));
            // The banks write е for ё throughout; one fixed lead-in of bank 10 has ё.
            QVERIFY2(!s.contains(QChar(u'ё')) || s.contains(QStringLiteral("Ваш ребёнок имеет возможность:")),
                     qPrintable(where + QLatin1Char(' ') + s));
        }

        // Labels: the next number, or the halves а and б of one number.
        const QString label = r.questionText().section(QLatin1Char('.'), 0, 0).mid(7);
        // The label is what stands between "Вопрос ", seven characters long, and the first full
        // stop: "Вопрос 10а." gives "10а". Rebuilding the start of the text from it proves that
        // the cut was made in the right place.
        QVERIFY2(r.questionText().startsWith(QStringLiteral("Вопрос ") + label + QStringLiteral(".\r\r")),
                 qPrintable(where));
        if (label.endsWith(QStringLiteral("б"))) {
            // A second half repeats the number of the first and does not advance it. On the first
            // page number is still 0, so a label such as 1б fails here before the row above is
            // read.
            QCOMPARE(label.chopped(1).toInt(), number);
            QCOMPARE(r.kindCode(), QStringLiteral("5"));
            // The halves must be neighbours, with kind 2 directly before kind 5.
            QCOMPARE(l.table.row(row - 1).kindCode(), QStringLiteral("2"));
            // Both halves ask the same question (one bank adds the instruction to the first).
            QCOMPARE(statementOf(r).section(QLatin1Char('\r'), 0, 0),
                     statementOf(l.table.row(row - 1)).section(QLatin1Char('\r'), 0, 0));
            QCOMPARE(r.commentText().count(QLatin1Char('\r')), 1);
        } else {
            // The increment is part of the check: the labels 9, 10а, 10б, 11 leave number at 9,
            // 10, 10, 11. A skipped or repeated number fails on its own page.
            QCOMPARE(label.endsWith(QStringLiteral("а")) ? label.chopped(1).toInt() : label.toInt(), ++number);
            QVERIFY2(r.kindCode() != QStringLiteral("5"), qPrintable(where));
        }

        int rowsUsed = 0;
        int freeRows = 0;
        for (int k = 1; k <= 14; ++k) {
            if (r.answerText(k).isEmpty())
                continue;
            // Blank rows are skipped above, so a filled row must directly follow the last filled
            // one. With rows 1, 2 and 4 filled, rowsUsed is 2 at k = 4 where 3 is expected.
            QCOMPARE(rowsUsed, k - 1); // no gaps
            rowsUsed = k;
            if (convention::isFreeText(r.answerText(k))) {
                ++freeRows;
                QVERIFY2(r.answerText(k).startsWith(QStringLiteral("Текст|")), qPrintable(where));
                // Since gaps are ruled out, a blank next row is enough to show that this one is
                // the last. Testing k == 14 first avoids asking for a row 15.
                QVERIFY2(k == 14 || r.answerText(k + 1).isEmpty(),
                         qPrintable(where + QStringLiteral(": free text is the last row")));
            }
        }
        QVERIFY2(rowsUsed >= 3 && freeRows <= 1, qPrintable(where));

        const bool lists = r.kindCode() == QStringLiteral("3") || r.kindCode() == QStringLiteral("4");
        // Kinds 3 and 4 take their scale as a list of items to choose from; the other kinds must
        // have a tick scale.
        QCOMPARE(convention::isTickScale(r.scaleItems()), !lists);
        if (r.kindCode() == QStringLiteral("1"))
            QVERIFY2(r.commentText().isEmpty(), qPrintable(where));
        if (r.kindCode() == QStringLiteral("3")) {
            QCOMPARE(r.scaleItems(), bank::dropDownScale(QStringLiteral("ScaleImportance")));
            QCOMPARE(freeRows, 0);
            QVERIFY(r.commentText().isEmpty());
        }
        if (r.kindCode() == QStringLiteral("4")) {
            // A ranking page may only be the first page. With the check after the loop, this means
            // that each bank has exactly one.
            QCOMPARE(row, 0);
            // There must be one rank for each row to be ranked, and the free-text row gets none.
            // In bank 10 row 8 is the free text, so 8 - 1 = 7 ranks, as its instruction "от 1 … до
            // 7" says.
            QCOMPARE(convention::scaleItemList(r.scaleItems()).size(), rowsUsed - freeRows);
        }
        if (r.kindCode() == QStringLiteral("6")) {
            QCOMPARE(r.commentText(),
                     QStringLiteral("Ответьте либо \"нет\", либо выберите один(несколько) вариантов с ответом \"да\""));
            // The stem is cut so that it fits "испытывает", "испытывают" and "испытываю" in the
            // banks of the three voices.
            QVERIFY(r.answerText(1).startsWith(QStringLiteral("нет, не испытыва")));
            // The rows after the "no" must all be "yes" answers. A free-text row reads "Текст|да,
            // другое", so the start is checked on its label and not on the raw text.
            for (int k = 2; k <= rowsUsed; ++k)
                QVERIFY2(convention::rowLabel(r.answerText(k)).startsWith(QStringLiteral("да,")), qPrintable(where));
        }
    }
    QVERIFY(l.table.row(0).kindCode() == QStringLiteral("4"));
    for (int row = e.pages; row < QuestionTable::Rows; ++row)
        QVERIFY(l.table.row(row).isEmpty());
}

void TestBanks::satisfactionFamiliesShareTheirStructure()
{
    // Within a family every page has the same kind, rows, free-text rows and scale; the
    // teachers' and educators' banks say "согласны" where the others say "согласен".
    const std::vector<std::vector<int>> families = {{10, 11, 12}, {13, 14}, {16, 17, 18}};
    // The two wordings of the agreement scale, used as the expected rows for the singular and the
    // plural banks.
    const QStringList agree = bank::answerScale(QStringLiteral("ScaleAgree"));
    const QStringList agreePlural = bank::answerScale(QStringLiteral("ScaleAgreePlural"));
    for (const auto &codes : families) {
        const Survey parent = load(codes.front());
        for (int code : codes) {
            const Survey other = load(code);
            const bool plural = catalogue::entry(code).category == 1;
            // Checked first because the loop below runs over the pages of the reference bank and
            // reads the same rows from the other.
            QCOMPARE(other.lastQuestion, parent.lastQuestion);
            for (int row = 0; row <= parent.lastQuestion; ++row) {
                const QuestionRecord &p = parent.table.row(row);
                const QuestionRecord &o = other.table.row(row);
                const QString where = QStringLiteral("bank %1 page %2").arg(code).arg(row + 1);
                QCOMPARE(o.kindCode(), p.kindCode());
                QCOMPARE(o.scaleItems(), p.scaleItems());
                // Only the part before the first full stop is compared, for example "Вопрос 10а":
                // the numbering and pairing must be equal, while the wording differs by voice.
                QCOMPARE(o.questionText().section(QLatin1Char('.'), 0, 0),
                         p.questionText().section(QLatin1Char('.'), 0, 0));
                QStringList pa, oa;
                for (int k = 1; k <= 14; ++k) {
                    QCOMPARE(o.answerText(k).isEmpty(), p.answerText(k).isEmpty());
                    QCOMPARE(convention::isFreeText(o.answerText(k)), convention::isFreeText(p.answerText(k)));
                    pa << p.answerText(k);
                    oa << o.answerText(k);
                }
                // Applies to pages whose first six rows in the reference bank are the agreement
                // scale. Rows after the sixth are not compared here, only their presence and
                // free-text mark above.
                if (pa.mid(0, 6) == agree)
                    QVERIFY2(oa.mid(0, 6) == (plural ? agreePlural : agree), qPrintable(where));
            }
        }
    }
}

void TestBanks::satisfactionQuotedTexts()
{
    // Texts of the satisfaction banks that other documents and the analysts' tables quote as
    // they stand: the ranking questions and their instructions, the pair questions and their
    // lead-ins, the "no" answers of the difficulties pages and the fixed answer lists.
    struct Quote
    {
        int code;
        // The position in the bank counted from 1, not the number in the label: page 11 of bank 12
        // is labelled 10а because an earlier pair shares one number.
        int page;
        enum Slot { Question, Comment, Answer } slot;
        int answer; // the answer row for Answer; the comment line for Comment (0 = whole comment)
        const char16_t *text;
    };
    // clang-format off
    const Quote quotes[] = {
        {10, 1, Quote::Question, 0, u"В Вашем представлении качественное дополнительное образование для  ребенка - это образование, которое:"},
        {10, 1, Quote::Comment, 0, u"(расставьте все положения по степени значимости от 1(наиболее значимое) до  7 (наименее значимое)"},
        {10, 1, Quote::Answer, 8, u"Текст|другое(указать)"},
        {10, 8, Quote::Question, 0, u"Выскажите Ваше мнение о необходимости взаимодействия общего и дополнительного образования в реализации профильного обучения"},
        {10, 8, Quote::Comment, 1, u"- такое взаимодействие необходимо, так как:"},
        {10, 9, Quote::Comment, 1, u"- такое взаимодействие не нужно, так как:"},
        {10, 11, Quote::Question, 0, u"Выскажите Ваше мнение о необходимости подготовки к выбору будущей профессиональной деятельности в УДО"},
        {10, 11, Quote::Comment, 1, u"-подготовка к выбору будущей профессиональной деятельности в УДО необходима, так как в УДО Ваш ребёнок имеет возможность:"},
        {10, 12, Quote::Comment, 1, u"- подготовка к выбору будущей профессиональной деятельности в УДО не нужна, так как:"},
        {10, 14, Quote::Question, 0, u"Определите свое отношение к возможности демонстрации достижений Вашего ребенка в мероприятиях различного уровня"},
        {10, 14, Quote::Comment, 1, u"-демонстрация достижений необходима, так как:"},
        {10, 15, Quote::Comment, 1, u"- демонстрация достижений  не нужна, так как:"},
        {10, 21, Quote::Question, 0, u"Определите свое отношение к внедрению инноваций в УДО"},
        {10, 21, Quote::Comment, 1, u"-поддерживаю, так как инновации:"},
        {10, 22, Quote::Comment, 1, u"-не поддерживаю, так как инновации:"},
        {10, 24, Quote::Answer, 1, u"нет, не испытывает"},
        {11, 24, Quote::Answer, 1, u"нет, не испытывают"},
        {12, 24, Quote::Answer, 1, u"нет, не испытываю"},
        {10, 27, Quote::Question, 0, u"Оцените, пожалуйста, важность каждой из предложенных характеристик качественного дополнительного образования:"},
        {11, 11, Quote::Comment, 1, u"-подготовка к выбору будущей профессиональной деятельности в УДО необходима, так как:"},
        {12, 11, Quote::Comment, 1, u"-подготовка к выбору будущей профессиональной деятельности в УДО необходима, так как:"},
        {10, 33, Quote::Answer, 1, u"во Дворце"},
        {10, 33, Quote::Answer, 2, u"в Центре"},
        {10, 33, Quote::Answer, 3, u"Текст|в другом УДО (указать)"},
        {13, 1, Quote::Question, 0, u"В Вашем представлении качественное дошкольное образование - это образование, которое:"},
        {13, 1, Quote::Comment, 0, u"(расставьте все положения по степени значимости от 1 (наиболее значимое) до 7 (наименее значимое))"},
        {13, 1, Quote::Answer, 8, u"Текст|Другое (указать)"},
        {13, 12, Quote::Question, 0, u"Определите свое отношение  к внедрению инноваций (нововведений) в ДОУ"},
        {13, 12, Quote::Comment, 1, u"- поддерживаю, так как инновации:"},
        {13, 13, Quote::Comment, 1, u"- не поддерживаю, так как инновации:"},
        {13, 17, Quote::Question, 0, u"Определите свое отношение к мероприятиям в ДОУ, направленным на  демонстрацию достижений Вашего ребенка:"},
        {13, 17, Quote::Comment, 1, u"- поддерживаю, так как мероприятия:"},
        {13, 18, Quote::Comment, 1, u"- не поддерживаю, так как мероприятия:"},
        {14, 12, Quote::Comment, 1, u"- поддерживают, так как инновации:"},
        {14, 13, Quote::Comment, 1, u"- не поддерживают, так как инновации:"},
        {14, 17, Quote::Comment, 1, u"- поддерживают, так как мероприятия:"},
        {14, 18, Quote::Comment, 1, u"- не поддерживают, так как мероприятия:"},
        {13, 23, Quote::Answer, 1, u"нет, не испытывает трудностей"},
        {14, 23, Quote::Answer, 1, u"нет, не испытывают трудностей"},
        {13, 23, Quote::Answer, 7, u"Текст|да, другое"},
        {16, 1, Quote::Question, 0, u"В Вашем представлении качественное общее образование - это образование, которое:"},
        {16, 1, Quote::Comment, 0, u"(расставьте все положения по степени значимости от 1(наиболее значимое) до  8 (наименее значимое)"},
        {16, 1, Quote::Answer, 9, u"Текст|другое"},
        {16, 9, Quote::Question, 0, u"Определите свое отношение к профильному обучению:"},
        {16, 9, Quote::Comment, 1, u"- введение профильного обучения необходимо, так как оно:"},
        {16, 10, Quote::Comment, 1, u"- профильное обучение в ОУ не нужно, так как:"},
        {16, 16, Quote::Question, 0, u"Определите свое отношение к введению независимой оценки знаний выпускников (ЕГЭ)"},
        {16, 16, Quote::Comment, 1, u"- поддерживаю, так как ЕГЭ:"},
        {16, 17, Quote::Comment, 1, u"-не поддерживаю, так как:"},
        {16, 19, Quote::Question, 0, u"Определите свое отношение  к внедрению инноваций  в ОУ"},
        {16, 19, Quote::Comment, 1, u"-поддерживаю, так как инновации:"},
        {16, 20, Quote::Comment, 1, u"- не поддерживаю, так как инновации:"},
        {17, 16, Quote::Comment, 1, u"- поддерживают, так как ЕГЭ:"},
        {17, 17, Quote::Comment, 1, u"-не поддерживают, так как:"},
        {17, 19, Quote::Comment, 1, u"-поддерживают, так как инновации:"},
        {17, 20, Quote::Comment, 1, u"- не поддерживают, так как инновации:"},
        {18, 16, Quote::Comment, 1, u"- поддерживаю, так как ЕГЭ:"},
        {18, 17, Quote::Comment, 1, u"-не поддерживаю, так как:"},
        {18, 19, Quote::Comment, 1, u"-поддерживаю, так как инновации:"},
        {18, 20, Quote::Comment, 1, u"- не поддерживаю, так как инновации:"},
        {16, 24, Quote::Answer, 1, u"нет, не испытывает трудностей"},
        {17, 24, Quote::Answer, 1, u"нет, не испытывают трудностей"},
        {18, 24, Quote::Answer, 1, u"нет, не испытываю трудностей"},
        {16, 26, Quote::Answer, 9, u"затрудняюсь ответить"},
        {16, 33, Quote::Answer, 1, u"в  школе"},
        {16, 33, Quote::Answer, 2, u"в гимназии, лицее"},
        {16, 33, Quote::Answer, 3, u"Текст|в другом учебном заведении (в каком именно?)"},
    };
    // clang-format on
    std::map<int, Survey> surveys;
    // The comparisons are exact: doubled spaces, a missing space after a hyphen or an unclosed
    // bracket in a quote belong to the expected text. Each survey is loaded once, at its first
    // quote, and kept for the others.
    for (const Quote &q : quotes) {
        auto it = surveys.find(q.code);
        if (it == surveys.end())
            it = surveys.emplace(q.code, load(q.code)).first;
        const QuestionRecord &r = it->second.table.row(q.page - 1);
        const QString text = QString::fromUtf16(q.text);
        const QString where = QStringLiteral("bank %1 page %2").arg(q.code).arg(q.page);
        switch (q.slot) {
        case Quote::Question:
            // Only the first line after the label is compared, since a page may carry an
            // instruction on the next line.
            QVERIFY2(statementOf(r).section(QLatin1Char('\r'), 0, 0) == text,
                     qPrintable(where + QLatin1Char(' ') + statementOf(r)));
            break;
        case Quote::Comment:
            QVERIFY2((q.answer == 0 ? r.commentText()
                                    : r.commentText().section(QLatin1Char('\r'), q.answer - 1, q.answer - 1))
                         == text,
                     qPrintable(where + QLatin1Char(' ') + r.commentText()));
            break;
        case Quote::Answer:
            QVERIFY2(r.answerText(q.answer) == text, qPrintable(where + QLatin1Char(' ') + r.answerText(q.answer)));
            break;
        }
    }
    // Bank 12 adds the instruction to its first innovations page; bank 11 and 12 word the
    // answers of 10а as whole sentences.
    const Survey student = load(12);
    // Row 20 is page 21. Taking everything after the first '\r' leaves the instruction without the
    // question.
    QCOMPARE(statementOf(student.table.row(20)).section(QLatin1Char('\r'), 1),
             QStringLiteral("(можно выбрать несколько вариантов ответа)"));
    // With the instruction moved into the question, the comment has a single line.
    QCOMPARE(student.table.row(20).commentText().count(QLatin1Char('\r')), 0);
    for (int k = 1; k <= 4; ++k) {
        QVERIFY(load(11).table.row(10).answerText(k).startsWith(QStringLiteral("В УДО обучающиеся имеют возможность")));
        QVERIFY(student.table.row(10).answerText(k).startsWith(QStringLiteral("В УДО я имею возможность")));
    }
}

void TestBanks::themeHeadingsAreProgramTexts()
{
    // The group headings are shown in the collector's report and exports: program texts, in
    // Windows-1251 and with е for ё, like the statements.
    for (int code = catalogue::FirstCode; code <= catalogue::LastCode; ++code) {
        if (!catalogue::hasBank(code))
            continue;
        const std::vector<themes::Theme> ts = themes::ofSurvey(code);
        // Only social surveys must have themes. For other families an empty list is accepted, and
        // the loop below then checks nothing.
        if (catalogue::entry(code).family == Family::Social)
            QVERIFY2(!ts.empty(), qPrintable(QString::number(code)));
        for (const themes::Theme &t : ts) {
            // The title is inserted last, so a percent sign in it is not mistaken for a
            // placeholder.
            const QString where = QStringLiteral("bank %1: %2").arg(code).arg(t.title);
            QVERIFY2(cp1251::canEncode(t.title), qPrintable(where));
            // Both cases are tested because a heading may start with a capital, and Windows-1251
            // can encode either letter.
            QVERIFY2(!t.title.contains(QChar(u'ё')) && !t.title.contains(QChar(u'Ё')), qPrintable(where));
            QVERIFY2(t.title == t.title.trimmed() && !t.title.isEmpty(), qPrintable(where));
        }
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBanks)
#include "test_banks.moc"
