#include "runner/ResultsFile.h"

#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestResultsFile : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void nextName_data();
    void nextName();
    void savesBytesUnderItsName();
    void takenNameGoesToTheNextNumber();
    void neverWritesThroughALink();
    void failureLeavesNothingAndSaysWhy_data();
    void failureLeavesNothingAndSaysWhy();
};

void TestResultsFile::names_data()
{
    QTest::addColumn<QDateTime>("finished");
    QTest::addColumn<QString>("name");
    QTest::newRow("21st 14:05:09.347") << QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9, 347)) << QStringLiteral("14050934.dat");
    QTest::newRow("3rd 09:30:00.005") << QDateTime(QDate(2026, 3, 3), QTime(9, 30, 0, 5)) << QStringLiteral("39300005.dat");
    QTest::newRow("30th 20:00:00.060") << QDateTime(QDate(2026, 3, 30), QTime(20, 0, 0, 60)) << QStringLiteral("00000060.dat");
    QTest::newRow("10th midnight") << QDateTime(QDate(2026, 3, 10), QTime(0, 0)) << QStringLiteral("00000000.dat");
    QTest::newRow("14:05:09.050") << QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9, 50)) << QStringLiteral("14050950.dat");
    QTest::newRow("14:05:09.503, the same name") << QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9, 503)) << QStringLiteral("14050950.dat");
    QTest::newRow("24-hour clock") << QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59, 999)) << QStringLiteral("93595999.dat");
}

void TestResultsFile::names()
{
    QFETCH(QDateTime, finished);
    QFETCH(QString, name);
    QCOMPARE(results::fileName(finished), name);
}

void TestResultsFile::nextName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("next");
    QTest::newRow("plus one") << QStringLiteral("14050950.dat") << QStringLiteral("14050951.dat");
    QTest::newRow("carries") << QStringLiteral("00000099.dat") << QStringLiteral("00000100.dat");
    QTest::newRow("wraps") << QStringLiteral("99999999.dat") << QStringLiteral("00000000.dat");
}

void TestResultsFile::nextName()
{
    QFETCH(QString, name);
    QFETCH(QString, next);
    QCOMPARE(results::nextFileName(name), next);
}

void TestResultsFile::savesBytesUnderItsName()
{
    QTemporaryDir dir;
    const QByteArray bytes("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n");
    const results::SaveResult r = results::saveNew(QFile::encodeName(dir.path()), QStringLiteral("14050934.dat"), bytes);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileName, QStringLiteral("14050934.dat"));
    QFile f(dir.filePath(r.fileName));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    // Nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{r.fileName});
#ifndef Q_OS_WIN
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(f.fileName()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
#endif
}

void TestResultsFile::takenNameGoesToTheNextNumber()
{
    QTemporaryDir dir;
    for (const char *taken : {"99999999.dat", "00000000.dat"}) {
        QFile f(dir.filePath(QString::fromLatin1(taken)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier respondent\r\n");
    }
    const results::SaveResult r = results::saveNew(QFile::encodeName(dir.path()), QStringLiteral("99999999.dat"), QByteArray("new\r\n"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileName, QStringLiteral("00000001.dat"));
    for (const char *taken : {"99999999.dat", "00000000.dat"}) {
        QFile f(dir.filePath(QString::fromLatin1(taken)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier respondent\r\n"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

void TestResultsFile::neverWritesThroughALink()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("victim.txt"));
    // A dangling link and a link to a file both stand at names the save would take.
    QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("14050934.dat"))));
    {
        QFile victim(elsewhere.filePath(QStringLiteral("kept.txt")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
    }
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("kept.txt")), dir.filePath(QStringLiteral("14050935.dat"))));
    const results::SaveResult r = results::saveNew(QFile::encodeName(dir.path()), QStringLiteral("14050934.dat"), QByteArray("x\r\n"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileName, QStringLiteral("14050936.dat"));
    QVERIFY(!QFileInfo::exists(outside));
    QFile kept(elsewhere.filePath(QStringLiteral("kept.txt")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
}

void TestResultsFile::failureLeavesNothingAndSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder missing") << QStringLiteral("missing");
    QTest::newRow("folder is a file") << QStringLiteral("file");
    QTest::newRow("folder read-only") << QStringLiteral("readonly");
}

void TestResultsFile::failureLeavesNothingAndSaysWhy()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("results"));
    if (kind == QStringLiteral("file")) {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QStringLiteral("readonly")) {
#ifdef Q_OS_WIN
        QSKIP("folder permissions are not POSIX here");
#else
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
#endif
    }
    const results::SaveResult r = results::saveNew(QFile::encodeName(folder), QStringLiteral("12345678.dat"), QByteArray("x\r\n"));
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    const QString text = results::failureText(r, QFile::encodeName(folder));
    QVERIFY2(text.contains(QStringLiteral("12345678.dat")), qPrintable(text));
    QVERIFY(text.contains(r.error));
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("12345678.dat"))));
    if (kind == QStringLiteral("readonly")) {
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QTEST_GUILESS_MAIN(TestResultsFile)
#include "test_resultsfile.moc"
