/*
 * Checks the Windows-1251 conversion against iconv on Linux and against itself by decoding and
 * encoding bytes, then the helpers for saved lines and for dates. The tests of typed text tie
 * three functions together: what representable returns must be encodable and must equal what
 * encoding and decoding the typed text gives. Expected bytes are written as hex escapes, so they
 * do not depend on the encoding of the source.
 */
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "platform/LineList.h"

#include <QtTest>

#ifdef Q_OS_LINUX
#include <iconv.h>
#endif

class TestCodePage : public QObject
{
    Q_OBJECT
private slots:
    void tableAgreesWithIconvOverTheWholeBmp();
    void bytesRoundTrip();
    void representable_data();
    void representable();
    void savedLinesEndWithCrLf();
    void datePatterns_data();
    void datePatterns();
};

void TestCodePage::tableAgreesWithIconvOverTheWholeBmp()
{
#ifdef Q_OS_LINUX
    // The byte order is named explicitly, so iconv expects no byte order mark and the bytes can be
    // laid out by hand below.
    iconv_t cd = iconv_open("CP1251", "UTF-32LE");
    QVERIFY(cd != iconv_t(-1));
    int mismatches = 0;
    QString firstMismatch;
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
        // Surrogates are halves of UTF-16 pairs and not characters, so there is nothing to
        // convert.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        // Puts the converter back into its initial state, so that a character it refused cannot
        // affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Lowest byte first, and the upper two are zero up to 0xFFFF: U+0416 becomes 16 04 00 00.
        char in[4] = {char(cp & 0xFF), char((cp >> 8) & 0xFF), 0, 0};
        char out[8] = {};
        char *inp = in;
        char *outp = out;
        size_t inLeft = 4;
        size_t outLeft = sizeof out;
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        // Without the cast a byte above 0x7F could turn negative where char is signed: Ж is 0xC6
        // and must compare as 198. -1 stands for a character the code page lacks.
        const int expected = r == size_t(-1) ? -1 : static_cast<unsigned char>(out[0]);
        // Mismatches are counted and checked only after iconv_close, because a failing QVERIFY2
        // here would return and leave the converter open.
        if (cp1251::byteFor(cp) != expected) {
            if (!mismatches++)
                firstMismatch = QStringLiteral("U+%1: ours %2, iconv %3")
                                    .arg(uint(cp), 4, 16, QLatin1Char('0'))
                                    .arg(cp1251::byteFor(cp))
                                    .arg(expected);
        }
    }
    iconv_close(cd);
    QVERIFY2(mismatches == 0, qPrintable(firstMismatch));
#else
    QSKIP("iconv is the reference only on Linux");
#endif
}

void TestCodePage::bytesRoundTrip()
{
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue; // the one byte the code page leaves unused
        const QByteArray one(1, char(b));
        QCOMPARE(cp1251::encode(cp1251::decode(one)), one);
    }
    // The 5 is written as \x35 because a plain 5 after \xB9 would be read as part of that hex
    // escape.
    QCOMPARE(cp1251::encode(QStringLiteral("Ёжик №5")), QByteArray("\xA8\xE6\xE8\xEA \xB9\x35"));
}

void TestCodePage::representable_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain Russian") << QStringLiteral("хорошая анкета, спасибо")
                                   << QStringLiteral("хорошая анкета, спасибо");
    QTest::newRow("й typed as и + combining breve")
        << QStringLiteral("мой").replace(QStringLiteral("й"), QStringLiteral("и\u0306")) << QStringLiteral("мой");
    QTest::newRow("Ё as Е + diaeresis") << QStringLiteral("Е\u0308лка") << QStringLiteral("Ёлка");
    // The emoji takes two UTF-16 units but must leave a single "?".
    QTest::newRow("emoji is one character") << QStringLiteral("ок \U0001F600!") << QStringLiteral("ок ?!");
    QTest::newRow("CJK") << QStringLiteral("中文") << QStringLiteral("??");
    QTest::newRow("euro and dashes kept") << QStringLiteral("5 € — «да»") << QStringLiteral("5 € — «да»");
    QTest::newRow("Latin accent outside the page") << QStringLiteral("café") << QStringLiteral("caf?");
}

void TestCodePage::representable()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(cp1251::representable(typed), stored);
    QVERIFY(cp1251::canEncode(stored));
    // What the memo shows is exactly what reaches the file.
    QCOMPARE(cp1251::decode(cp1251::encode(typed)), stored);
}

void TestCodePage::savedLinesEndWithCrLf()
{
    LineList lines;
    lines.append(QStringLiteral("05.03.2010"));
    lines.append(QStringLiteral("45,1,да"));
    // The last line gets its CR LF too, while an empty list gives no bytes at all, not an empty
    // line.
    QCOMPARE(lines.toBytes(), QByteArray("05.03.2010\r\n45,1,\xE4\xE0\r\n"));
    QCOMPARE(LineList().toBytes(), QByteArray());
}

void TestCodePage::datePatterns_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("header date") << QDateTime(QDate(2010, 3, 5), QTime(23, 59)) << QStringLiteral("dd.mm.yyyy")
                                 << QStringLiteral("05.03.2010");
    // In these patterns nn is minutes and mm the month. zz pads milliseconds to two digits but
    // does not cut them: 347 stays 347, 5 becomes 05 and 60 stays 60, so the result has 10 or 11
    // digits.
    QTest::newRow("21st 14:05:09.347") << QDateTime(QDate(2026, 1, 21), QTime(14, 5, 9, 347))
                                       << QStringLiteral("ddhhnnsszz") << QStringLiteral("21140509347");
    QTest::newRow("3rd 09:30:00.005") << QDateTime(QDate(2026, 1, 3), QTime(9, 30, 0, 5))
                                      << QStringLiteral("ddhhnnsszz") << QStringLiteral("0309300005");
    QTest::newRow("30th 20:00:00.060") << QDateTime(QDate(2026, 1, 30), QTime(20, 0, 0, 60))
                                       << QStringLiteral("ddhhnnsszz") << QStringLiteral("3020000060");
    // Single letters are not padded: 7 milliseconds give "7".
    QTest::newRow("bare numbers") << QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 7)) << QStringLiteral("d/m/yy h:n:s.z")
                                  << QStringLiteral("3/2/26 4:5:6.7");
}

void TestCodePage::datePatterns()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(dateformat::format(when, pattern), text);
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "test_codepage.moc"
