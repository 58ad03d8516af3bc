/*
 * Checks how the bytes of a results file become a header and a list of answers, and which message
 * and line number a spoiled file gets. One good text of 23 lines is the stock: helpers cut it,
 * swap one of its lines or splice bytes into it, and the result goes to readResults with a lookup
 * that knows two survey shapes. The data slots build the rows, and the slots of the same name
 * without the suffix run them. The last slot goes the whole way round instead: page answers, rule
 * check, sheet, saved file, reader, and back to the sheet's lines.
 */
#include "Fixtures.h"

#include "collect/SurveyInfo.h"
#include "content/Catalogue.h"
#include "platform/Cp1251.h"
#include "results/PageAnswers.h"
#include "results/PageRules.h"
#include "results/ResultsFile.h"
#include "results/ResultsReader.h"
#include "setup/StartRules.h"

#include <QtTest>

// The reader against the small survey of every kind (under code 34, with 34's age codes),
// and against every real bank through files the program's own writer saved.
namespace {

const results::SurveyShape &fixtureShape()
{
    // Built once, on the first call, and kept until the program ends, since the lookup below hands
    // out its address. The age codes come from the start rules, so the header's age is judged
    // against the list kept there.
    static const results::SurveyShape shape = [] {
        QuestionTable table;
        quint8 last = 0;
        fixture::fillSurvey(table, last);
        std::vector<int> ages;
        for (const start::AgeGroup &g : start::ageGroups(34))
            ages.push_back(g.code);
        return results::shapeOf(34, table, last, ages);
    }();
    return shape;
}

// The same pages under code 19, a survey that asks no age.
const results::SurveyShape &noAgeShape()
{
    // A copy with two fields changed, so the pages are the same and the same answer lines fit both
    // codes. With 1 as the sole age code, the third header line has to be 1, and 23 there is
    // refused.
    static const results::SurveyShape shape = [] {
        results::SurveyShape s = fixtureShape();
        s.code = 19;
        s.ageCodes = {1};
        return s;
    }();
    return shape;
}

results::ShapeLookup fixtureLookup()
{
    // A null pointer tells the reader that no survey has the code, which the row with code 21
    // relies on.
    return [](int code) { return code == 34 ? &fixtureShape() : code == 19 ? &noAgeShape() : nullptr; };
}

// A good file of the fixture survey, CR LF.
const char *const kGood = "05.03.2010\r\n34\r\n23\r\n8\r\n"
                          "1,1,3\r\n1,2,1\r\n1,3,2\r\n1,4,4\r\n1,5,5\r\n1,6,6\r\n1,7,7\r\n"
                          "2,7,потому что, вот\r\n"
                          "3,1,1\r\n3,5,\r\n"
                          "4,1,6\r\n4,2,1\r\n4,3,2\r\n"
                          "5,1,1\r\n6,14,1\r\n7,6,1\r\n9,5,,с запятой впереди\r\n10,1,1\r\n"
                          "11,1,хорошая анкета, спасибо\r\n";

QByteArray good()
{
    return cp1251::encode(QString::fromUtf8(kGood));
}

// The first lines of the good file, each ended as it is there.
QByteArray firstLines(int count)
{
    // The joined lines get one CR LF at the end, so a cut falls between whole lines and is not
    // taken for an unfinished last line. firstLines(11) ends with 1,7,7, the last row of page 1.
    const QStringList lines = QString::fromUtf8(kGood).split(QStringLiteral("\r\n"));
    return cp1251::encode(lines.mid(0, count).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The good file with the text of one line (from 1) replaced.
QByteArray withLine(int line, const QString &text)
{
    // Splitting leaves an empty piece after the last CR LF, and joining it back keeps the file
    // properly ended. The text may hold a CR LF and so add a line. An empty text leaves an empty
    // line; rows that want the line gone squeeze the doubled CR LF into one afterwards.
    QStringList lines = QString::fromUtf8(kGood).split(QStringLiteral("\r\n"));
    lines[line - 1] = text;
    return cp1251::encode(lines.join(QStringLiteral("\r\n")));
}

} // namespace

class TestResultsReader : public QObject
{
    Q_OBJECT
private slots:
    void goodFiles_data();
    void goodFiles();
    void badFiles_data();
    void badFiles();
    void encodingOfTheText_data();
    void encodingOfTheText();
    void everyBankReadsBackWhatTheProgramSaved();
};

void TestResultsReader::goodFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("otherLineEnds");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<int>("answers");
    const QByteArray crlf = good();
    const QByteArray lf = QByteArray(crlf).replace("\r\n", "\n");
    QByteArray mixed = crlf;
    // Two lines lose their CR, the territory and the answer 3,1,1. The flag for other line ends
    // has to be set although the remaining 21 lines still end in CR LF.
    mixed.replace("3,1,1\r\n", "3,1,1\n").replace("8\r\n1,1,3", "8\n1,1,3");
    const QByteArray utf8 = QByteArray(kGood);
    const QByteArray utf8Lf = QByteArray(utf8).replace("\r\n", "\n");
    const QByteArray mark = "\xef\xbb\xbf";
    QTest::newRow("CR LF") << crlf << false << false << 19;
    QTest::newRow("LF only") << lf << true << false << 19;
    QTest::newRow("CR LF and LF mixed") << mixed << true << false << 19;
    QTest::newRow("UTF-8, CR LF") << utf8 << false << true << 19;
    QTest::newRow("UTF-8, LF") << utf8Lf << true << true << 19;
    QTest::newRow("UTF-8 with its mark, CR LF") << mark + utf8 << false << true << 19;
    QTest::newRow("UTF-8 with its mark, LF") << mark + utf8Lf << true << true << 19;
    QTest::newRow("no age asked: code 1")
        << QByteArray(crlf).replace("05.03.2010\r\n34\r\n23\r\n8\r\n", "05.03.2010\r\n19\r\n1\r\n1\r\n") << false
        << false << 19;
    // Edge values in one header: a real 29 February, the lowest age code of survey 34 and the
    // highest territory, next to the refused 41.
    QTest::newRow("leap day, territory 40")
        << QByteArray(crlf).replace("05.03.2010\r\n34\r\n23\r\n8\r\n", "29.02.2024\r\n34\r\n22\r\n40\r\n") << false
        << false << 19;
}

void TestResultsReader::encodingOfTheText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("value");
    // Typed in the program (Windows-1251): bytes that happen to be valid UTF-8 are read as typed.
    QTest::newRow("«Р°», UTF-8 «а»") << QByteArray("\xD0\xB0") << false << QStringLiteral("Р°");
    QTest::newRow("«а»") << QByteArray("\xE0") << false << QStringLiteral("а");
    QTest::newRow("«Т°», UTF-8 «Ұ»") << QByteArray("\xD2\xB0") << false << QStringLiteral("Т°");
    QTest::newRow("«Р… В«», UTF-8 «Ѕ «»") << QByteArray("\xD0\x85 \xC2\xAB") << false << QStringLiteral("Р… В«");
    // Re-saved as UTF-8: the Windows-1251 reading is no typed text.
    QTest::newRow("UTF-8 «хорошая анкета, спасибо»")
        << QStringLiteral("хорошая анкета, спасибо").toUtf8() << true << QStringLiteral("хорошая анкета, спасибо");
    QTest::newRow("UTF-8 «да»") << QStringLiteral("да").toUtf8() << true << QStringLiteral("да");
    QTest::newRow("UTF-8 «№ 5 — «Ёлка»»") << QStringLiteral("№ 5 — «Ёлка»").toUtf8() << true
                                        << QStringLiteral("№ 5 — «Ёлка»");
    // The letter и with a combining breve is two code points, and the breve has no place in
    // Windows-1251. The text is accepted all the same, and the value has to come back with the
    // single letter й.
    QTest::newRow("UTF-8 «й», decomposed") << QStringLiteral("и\u0306ду").toUtf8() << true << QStringLiteral("йду");
    // The same two bytes as in the first row, read as «а» here because the mark settles the
    // encoding.
    QTest::newRow("UTF-8 «а» after its mark") << QByteArray("\xEF\xBB\xBF\xD0\xB0") << true << QStringLiteral("а");
}

// A file's encoding is Windows-1251, as the program writes it, unless a byte-order mark says
// UTF-8 or only the UTF-8 reading is text a respondent could type.
void TestResultsReader::encodingOfTheText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, utf8);
    QFETCH(QString, value);
    QByteArray bytes = good();
    // The other Cyrillic texts give way to ASCII, which reads alike in both encodings, so the
    // tested bytes alone decide which one the reader picks. The number of lines stays, and the
    // tested text is still the last answer.
    bytes.replace(cp1251::encode(QStringLiteral("2,7,потому что, вот")), "2,7,x")
        .replace(cp1251::encode(QStringLiteral("9,5,,с запятой впереди")), "9,5,y")
        .replace(cp1251::encode(QStringLiteral("11,1,хорошая анкета, спасибо")), "11,1," + text);
    // The mark belongs at the start of the file: it is taken out of the last line and put before
    // the date.
    if (text.startsWith("\xEF\xBB\xBF"))
        bytes = "\xEF\xBB\xBF" + bytes.replace("\xEF\xBB\xBF", "");
    const results::ReadOutcome r = results::readResults(bytes, fixtureLookup());
    QVERIFY2(r.ok, qPrintable(QStringLiteral("line %1: %2").arg(r.line).arg(r.reason)));
    QCOMPARE(r.file.utf8, utf8);
    QCOMPARE(r.file.answers.back().value, value);
}

void TestResultsReader::goodFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, otherLineEnds);
    QFETCH(bool, utf8);
    QFETCH(int, answers);
    const results::ReadOutcome r = results::readResults(bytes, fixtureLookup());
    QVERIFY2(r.ok, qPrintable(QStringLiteral("line %1: %2").arg(r.line).arg(r.reason)));
    QCOMPARE(r.file.otherLineEnds, otherLineEnds);
    QCOMPARE(r.file.utf8, utf8);
    QCOMPARE(int(r.file.answers.size()), answers);
    // Every copy is the same respondent: the canonical form is the program's own file.
    const QByteArray canonical = results::canonicalForm(r.file.header, r.file.answers);
    QCOMPARE(r.sha256, results::identityOf(canonical));
    // Two rows carry another header, one with survey 19 and one with age code 22; the rest must
    // rebuild the good file byte for byte. This shows that LF and UTF-8 copies come back as
    // Windows-1251 with CR LF.
    if (r.file.header.surveyCode == 34 && r.file.header.ageCode == 23)
        QCOMPARE(canonical, good());
    if (answers == 19) {
        if (r.file.header.surveyCode == 34 && r.file.header.ageCode == 23) {
            QCOMPARE(r.file.header.date, QDate(2010, 3, 5));
            QCOMPARE(r.file.header.territory, 8);
        }
        // Split at the first two commas only; empty and comma-led free texts kept as they are.
        const results::Answer &first = r.file.answers.front();
        QCOMPARE(first.page, 1);
        QCOMPARE(first.row, 1);
        QCOMPARE(first.value, QStringLiteral("3"));
        QCOMPARE(r.file.answers[7].value, QStringLiteral("потому что, вот"));
        QCOMPARE(r.file.answers[9].value, QString());
        QCOMPARE(r.file.answers[16].value, QStringLiteral(",с запятой впереди"));
        QCOMPARE(r.file.answers.back().value, QStringLiteral("хорошая анкета, спасибо"));
    }
}

void TestResultsReader::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    auto row = [](const char *name, const QByteArray &bytes, int line, const char *reason) {
        QTest::newRow(name) << bytes << line << QString::fromUtf8(reason);
    };
    // The file as a whole.
    row("empty file", QByteArray(), 0, "файл пуст");
    row("last line not ended", good().chopped(2), 23, "последняя строка не закончена");
    // Windows-1251 has no character for 0x98, so the encoder cannot be asked for it; the word is
    // encoded first and its bytes are replaced afterwards.
    row("byte 0x98", withLine(23, QStringLiteral("11,1,хорошо")).replace("\xf5\xee\xf0\xee\xf8\xee", "\xf5\xee\x98"),
        23, "байт 0x98");
    row("zero byte", withLine(12, QStringLiteral("2,7,a")).replace("2,7,a", QByteArray("2,7,\0a", 6)), 12,
        "нулевой байт");
    row("bare CR", withLine(12, QStringLiteral("2,7,a\rb")), 12, "возврата каретки");
    row("line break inside a value",
        cp1251::encode(QString::fromUtf8(kGood).replace(QStringLiteral("что, вот"), QStringLiteral("что,\r\n вот"))),
        13, "разорван переводом строки");
    row("empty line", good() + "\r\n", 24, "пустая строка");
    row("header cut short", QByteArray("05.03.2010\r\n34\r\n"), 3, "в нем 2 строки из четырех");
    // Header lines.
    row("date form", withLine(1, QStringLiteral("5.3.2010")), 1, "не дата вида дд.мм.гггг");
    row("date of another form", withLine(1, QStringLiteral("2010-03-05")), 1, "не дата вида дд.мм.гггг");
    row("date that does not exist", withLine(1, QStringLiteral("30.02.2010")), 1, "даты 30.02.2010 не бывает");
    row("UTF-8 mark before Windows-1251 text", QByteArray("\xef\xbb\xbf") + good(), 12,
        "в начале файла метка UTF-8, а байт 0xEF не из текста UTF-8");
    row("UTF-8 with a letter Windows-1251 lacks", QByteArray(kGood).replace("вот", "\xc4\x9f"), 12,
        "знак «ğ» (U+011F) не из кодировки Windows-1251");
    row("survey code not a number", withLine(2, QStringLiteral("3 4")), 2, "не код анкеты");
    row("survey code with a zero", withLine(2, QStringLiteral("034")), 2, "не код анкеты");
    row("survey without a bank", withLine(2, QStringLiteral("21")), 2, "анкеты с кодом 21 нет");
    row("age code not a number", withLine(3, QString()), 3, "не код возраста");
    row("age code of another grade", withLine(3, QStringLiteral("5")), 3,
        "кода возраста 5 нет в анкете 34 (в ней коды 22–25)");
    row("age asked where none is", withLine(2, QStringLiteral("19")), 3,
        "код возраста 23, а анкета 19 возраст не спрашивает (ее код возраста 1)");
    row("territory not a number", withLine(4, QStringLiteral("-8")), 4, "не номер территории");
    row("territory 0", withLine(4, QStringLiteral("0")), 4, "территории 0 нет");
    row("territory 41", withLine(4, QStringLiteral("41")), 4, "территории 41 нет");
    // Answer lines.
    row("no commas", withLine(5, QStringLiteral("113")), 5, "не ответ «страница,вариант,значение»");
    row("one comma", withLine(5, QStringLiteral("1,1")), 5, "не ответ");
    row("page not a number", withLine(5, QStringLiteral("a,1,3")), 5, "не номер страницы");
    row("page 0", withLine(5, QStringLiteral("0,1,3")), 5, "страница 0 вне анкеты (в анкете 11 страниц)");
    row("page past the last", withLine(23, QStringLiteral("40,1,x")), 23,
        "страница 40 вне анкеты (в анкете 11 страниц)");
    row("row not a number", withLine(5, QStringLiteral("1,,3")), 5, "не номер варианта ответа");
    row("row 15", withLine(19, QStringLiteral("6,15,1")), 19,
        "на странице 6 нет варианта ответа 15 (на ней 14 вариантов)");
    row("row absent on the page", withLine(20, QStringLiteral("7,7,1")), 20,
        "на странице 7 нет варианта ответа 7 (на ней 6 вариантов)");
    row("tick value 2", withLine(13, QStringLiteral("3,1,2")), 13, "отмечается значением 1, а записано «2»");
    row("tick value empty", withLine(13, QStringLiteral("3,1,")), 13, "отмечается значением 1");
    // List values count from 1: with 7 items 1 to 7 pass and 0 does not. The list of page 4 has 6
    // items, which makes 7 one too many there.
    row("list value 0", withLine(5, QStringLiteral("1,1,0")), 5,
        "пункта 0 нет в списке варианта 1 страницы 1 (в списке 7 пунктов)");
    row("list value past the list", withLine(15, QStringLiteral("4,1,7")), 15,
        "пункта 7 нет в списке варианта 1 страницы 4 (в списке 6 пунктов)");
    row("list value not a number", withLine(5, QStringLiteral("1,1,три")), 5, "нужен номер пункта списка (от 1 до 7)");
    row("list value with a space", withLine(5, QStringLiteral("1,1, 3")), 5, "нужен номер пункта списка");
    row("pages descending", withLine(18, QStringLiteral("2,1,1")), 18, "страница 2 после страницы 4");
    row("page and row twice", withLine(6, QStringLiteral("1,1,2")), 6, "вариант 1 страницы 1 уже записан в строке 5");
    // Files cut short: the program writes a file only once every page was confirmed.
    row("header alone", QByteArray("05.03.2010\r\n34\r\n23\r\n8\r\n"), 0, "в файле только заголовок, ответов нет");
    // No line is wrong in itself here, so the line is 0; the message names the last page present
    // and the first page that could not have been left without an answer.
    row("cut after the ranking", firstLines(11), 0,
        "файл обрывается после страницы 1 из 11: на странице 2 нет ответа, а без него анкету нельзя продолжить "
        "(«Выберите ответ!»)");
    row("cut after the single choice", firstLines(12), 0,
        "файл обрывается после страницы 2 из 11: на странице 3 нет ответа");
    row("cut after the multiple choice", firstLines(14), 0,
        "на странице 4 нет ответа, а без него анкету нельзя продолжить («Выберите ответы из каждого списка!»)");
    row("cut after the scale rows", firstLines(17), 0, "файл обрывается после страницы 4 из 11: на странице 5");
    row("cut after the exclusive first", firstLines(18), 0, "файл обрывается после страницы 5 из 11: на странице 6");
    // The message goes from page 7 straight to page 9, because page 8 may stay blank and has no
    // answer in the good file either. The next row passes over page 10 in the same way.
    row("cut before the pair", firstLines(20), 0,
        "файл обрывается после страницы 7 из 11: на странице 9 нет ответа, а без него анкету нельзя продолжить "
        "(«На вопросы 8а или 8б должен быть хотя бы один ответ»)");
    row("cut after the pair", firstLines(21), 0, "файл обрывается после страницы 9 из 11: на странице 11 нет ответа");
    // Pages the window would have refused.
    row("two ticks on a single choice", withLine(20, QStringLiteral("7,2,1\r\n7,6,1")), 20,
        "на странице 7 выбирается один ответ, а отмечено 2 варианта");
    row("exclusive first row with another", withLine(18, QStringLiteral("5,1,1\r\n5,3,1")), 18,
        "ответы страницы 5 анкета не приняла бы: «Вы ввели взаимоисключающие ответы! Исправьте, пожалуйста.»");
    row("both halves of the pair blank", withLine(21, QString()).replace("\r\n\r\n", "\r\n"), 0,
        "на странице 9 нет ответа, а без него анкету нельзя продолжить («На вопросы 8а или 8б должен быть хотя бы "
        "один ответ»)");
    row("a repeated rank", withLine(6, QStringLiteral("1,2,3")), 5,
        "ответы страницы 1 анкета не приняла бы: «Среди рейтингов не должно быть повторов!»");
    row("a list of the grid left empty", withLine(17, QString()).replace("\r\n\r\n", "\r\n"), 15,
        "ответы страницы 4 анкета не приняла бы: «Выберите ответы из каждого списка!»");
    row("a ranking list left empty", withLine(11, QString()).replace("\r\n\r\n", "\r\n"), 5,
        "ответы страницы 1 анкета не приняла бы: «Выберите ответы из каждого списка!»");
    row("a single choice page left out", withLine(19, QString()).replace("\r\n\r\n", "\r\n"), 0,
        "на странице 6 нет ответа, а без него анкету нельзя продолжить («Выберите ответ!»)");
}

void TestResultsReader::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);
    const results::ReadOutcome r = results::readResults(bytes, fixtureLookup());
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    QCOMPARE(r.line, line);
}

// Each of the 24 surveys answered on every page the way its rows allow (ticks, list items,
// free text with commas), saved by the program's writer into a file, and read back.
void TestResultsReader::everyBankReadsBackWhatTheProgramSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const results::ShapeLookup shapes = collect::shapeLookup();
    for (int code = catalogue::FirstCode; code <= catalogue::LastCode; ++code) {
        if (!catalogue::hasBank(code))
            continue;
        const std::optional<Survey> survey = catalogue::load(code);
        QVERIFY(survey);
        const QuestionTable &table = survey->table;
        const quint8 last = survey->lastQuestion;
        const QList<start::AgeGroup> ages = start::ageGroups(quint8(code));

        ResponseSheet sheet;
        // The territory goes in as 39 and is read back as 40 below: headerLines takes a value one
        // lower than the number in the file.
        const QStringList header = start::headerLines(QDate(2026, 12, 31), quint8(code), ages.last().code, 39);
        for (qsizetype i = 0; i < header.size(); ++i)
            sheet.insert(i, header.at(i));
        for (int p = 0; p <= int(last); ++p) {
            const QuestionRecord &record = table.row(p);
            PageAnswers a;
            int items = 0;
            for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
                switch (rowMode(record, n)) {
                case RowMode::Absent:
                    break;
                // With p = 0 the rows 3, 6, 9 and so on are passed over, with p = 1 the rows 2, 5,
                // 8, so neighbouring pages differ. Free-text rows are exempt from this skipping,
                // which brings the memo with its commas into the file.
                case RowMode::Tick:
                    // Clicked as a respondent would: a single choice keeps the last row
                    // clicked, and an exclusive first answer is left alone beside others.
                    if (((n + p) % 3 != 0 || convention::isFreeText(record.answerText(n)))
                        && !(n == 1 && record.kindCode() == kind::ExclusiveFirst)) {
                        a.setTicked(n, true);
                        // Has to follow each tick, since it clears what cannot stand beside row n.
                        // Without it a single choice would gather several ticks and checkPage
                        // would not accept the page.
                        rules::applyRowRelease(record, a, n);
                    }
                    break;
                case RowMode::DropDown:
                    // Items are handed out in turn from 0 and start again at the end of the list,
                    // so a ranking repeats no rank as long as it has no more rows than items.
                    a.setSelection(n, items++ % int(convention::scaleItemList(record.scaleItems()).size()));
                    break;
                }
            }
            a.memo = QStringLiteral(",ответ, с запятыми; «кавычки» и № %1").arg(p + 1);
            // The sheet passed in holds the header and the pages committed so far, so each page is
            // checked and committed before the next one is filled.
            const rules::Verdict verdict = rules::checkPage(table, p, a, sheet);
            QVERIFY2(verdict.outcome == rules::Verdict::Accept,
                     qPrintable(QStringLiteral("survey %1, page %2: %3").arg(code).arg(p + 1).arg(verdict.message)));
            commitPage(sheet, p, record, a);
        }
        const results::SaveResult saved =
            results::saveNew(dir.path(), QStringLiteral("%1000000.dat").arg(code), sheet.toBytes());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QFile f(dir.filePath(saved.fileName));
        QVERIFY(f.open(QIODevice::ReadOnly));

        const results::ReadOutcome r = results::readResults(f.readAll(), shapes);
        QVERIFY2(r.ok, qPrintable(QStringLiteral("survey %1, line %2: %3").arg(code).arg(r.line).arg(r.reason)));
        QCOMPARE(r.file.otherForm(), false);
        QCOMPARE(r.sha256, results::identityOf(sheet.toBytes()));
        QCOMPARE(r.file.header.date, QDate(2026, 12, 31));
        QCOMPARE(r.file.header.surveyCode, code);
        QCOMPARE(r.file.header.ageCode, int(ages.last().code));
        QCOMPARE(r.file.header.territory, 40);
        QStringList back;
        for (const results::Answer &answer : r.file.answers)
            back << QStringLiteral("%1,%2,%3").arg(answer.page).arg(answer.row).arg(answer.value);
        // The first four lines are the header, already compared field by field; the rest must
        // match line for line, with the commas of the memo intact.
        QCOMPARE(back, sheet.lines().mid(4));
    }
}

QTEST_GUILESS_MAIN(TestResultsReader)
#include "test_resultsreader.moc"
