/*
 * Checks how finished results get an eight-digit file name, how saveNew() puts them into a folder
 * without touching what is already there, and how files left by an interrupted save are recovered
 * or removed. The route tests take a row from addRoutes(), set it through useRoute(), save into a
 * fresh temporary folder, and rely on cleanup() to set the switches back. Tests that depend on
 * folder modes save as an ordinary user, because permission bits do not stop root.
 */
#include "platform/NewFile.h"
#include "results/ResultsFile.h"
#include "support/Folders.h"
#include "support/OrdinaryUser.h"

#include <QtTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(newfile::Route)

namespace {

// A whole results file of 42 bytes: four header lines, then answer lines, with CR LF ends. The
// last answer holds bytes that are not valid UTF-8, so a save that converted them as text could
// not give them back unchanged.
const QByteArray Sheet("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n3,5,\xea\xf0\xf3\xe6\xee\xea\r\n");

void addRoutes()
{
    QTest::addColumn<newfile::Route>("route");
    QTest::addColumn<bool>("renameOverRefused");
    QTest::newRow("rename without replacing") << newfile::Route::Rename << false;
    QTest::newRow("hard link") << newfile::Route::Link << false;
    QTest::newRow("exclusive create") << newfile::Route::Exclusive << false;
#ifndef Q_OS_WIN
    // A file system that renames onto no existing file (fusefat 0.3).
    QTest::newRow("exclusive create, no rename over a file") << newfile::Route::Exclusive << true;
#endif
}

// Call this only from tests whose rows come from addRoutes(), as QFETCH needs both columns. The
// settings outlive the test until cleanup() resets them.
void useRoute()
{
    QFETCH(newfile::Route, route);
    QFETCH(bool, renameOverRefused);
    newfile::setRouteForTests(route);
    newfile::setRenameOverRefusedForTests(renameOverRefused);
}

// A file that cannot be opened gives "(missing)", so a lost file does not pass for an empty one.
// The callers are compiled only outside Windows, hence maybe_unused.
[[maybe_unused]] QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

class TestResultsFile : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void nextName_data();
    void nextName();
    // Runs after each row, a failed one too, so a route forced by one test does not reach the
    // next.
    void cleanup()
    {
        newfile::setRouteForTests(newfile::Route::Rename);
        newfile::setRenameOverRefusedForTests(false);
    }
    void savesBytesUnderItsName_data() { addRoutes(); }
    void savesBytesUnderItsName();
    void takenNameGoesToTheNextNumber_data() { addRoutes(); }
    void takenNameGoesToTheNextNumber();
    void neverWritesThroughALink_data() { addRoutes(); }
    void neverWritesThroughALink();
    void folderNameNotUtf8();
    void dropFolderSaves();
    void leftoversRecoveredOrRemoved();
    void wholeResultsFiles_data();
    void wholeResultsFiles();
    void failureLeavesNothingAndSaysWhy_data();
    void failureLeavesNothingAndSaysWhy();
};

// The rows fix the layout of the name: last digit of the day, last digit of the hour, two digits
// each for minutes and seconds, then two for milliseconds. The 21st at 14:05:09.347 gives 1, 4,
// 05, 09, 34.
void TestResultsFile::names_data()
{
    QTest::addColumn<QDateTime>("finished");
    QTest::addColumn<QString>("name");
    QTest::newRow("21st 14:05:09.347") << QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9, 347))
                                       << QStringLiteral("14050934.dat");
    // Milliseconds are written without leading zeros, cut to two digits and padded if shorter: 5
    // gives 05, 60 stays 60 and 347 becomes 34.
    QTest::newRow("3rd 09:30:00.005") << QDateTime(QDate(2026, 3, 3), QTime(9, 30, 0, 5))
                                      << QStringLiteral("39300005.dat");
    // Day 30 and hour 20 both give 0. As the tens are dropped, names repeat between days, and a
    // save must expect a taken one.
    QTest::newRow("30th 20:00:00.060") << QDateTime(QDate(2026, 3, 30), QTime(20, 0, 0, 60))
                                       << QStringLiteral("00000060.dat");
    QTest::newRow("10th midnight") << QDateTime(QDate(2026, 3, 10), QTime(0, 0)) << QStringLiteral("00000000.dat");
    QTest::newRow("14:05:09.050") << QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9, 50))
                                  << QStringLiteral("14050950.dat");
    QTest::newRow("14:05:09.503, the same name")
        << QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9, 503)) << QStringLiteral("14050950.dat");
    QTest::newRow("24-hour clock") << QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59, 999))
                                   << QStringLiteral("93595999.dat");
}

void TestResultsFile::names()
{
    QFETCH(QDateTime, finished);
    QFETCH(QString, name);
    QCOMPARE(results::fileName(finished), name);
}

// The name counts as one eight-digit number with its leading zeros kept, and the highest is
// followed by zero, so a search for a free name can start anywhere.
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
    useRoute();
    QTemporaryDir dir;
    const QByteArray bytes("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n");
    const results::SaveResult r =
        results::saveNew(QFile::encodeName(dir.path()), QStringLiteral("14050934.dat"), bytes);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileName, QStringLiteral("14050934.dat"));
    QFile f(dir.filePath(r.fileName));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    // Nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{r.fileName});
#ifndef Q_OS_WIN
    // The umask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(f.fileName()).constData(), &st), 0);
    // The file must have the mode of an ordinarily created one, such as 0644 under a mask of 022.
    // A private temporary file moved into place as it is would show 0600.
    QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
#endif
}

// The first two names are taken, so the save must step twice and pass the wrap: 99999999,
// 00000000, then the free 00000001.
void TestResultsFile::takenNameGoesToTheNextNumber()
{
    useRoute();
    QTemporaryDir dir;
    for (const char *taken : {"99999999.dat", "00000000.dat"}) {
        QFile f(dir.filePath(QString::fromLatin1(taken)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier respondent\r\n");
    }
    const results::SaveResult r =
        results::saveNew(QFile::encodeName(dir.path()), QStringLiteral("99999999.dat"), QByteArray("new\r\n"));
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
    useRoute();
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
    const results::SaveResult r =
        results::saveNew(QFile::encodeName(dir.path()), QStringLiteral("14050934.dat"), QByteArray("x\r\n"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileName, QStringLiteral("14050936.dat"));
    QVERIFY(!QFileInfo::exists(outside));
    QFile kept(elsewhere.filePath(QStringLiteral("kept.txt")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
}

// Each kind leads to its own errno: ENOENT for a missing folder, ENOTDIR for a file in its place,
// EACCES for a folder without write permission.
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
        QVERIFY(QDir().mkpath(folder));
        // QTemporaryDir makes its folder for the owner alone. 0711 lets another user pass through,
        // so the refusal comes from the inner folder's 0555 and not from the way to it.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0711) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
#endif
    }
    results::SaveResult r;
    if (kind == QStringLiteral("readonly")) {
        // Root writes into read-only folders: the save runs as an ordinary user.
        const int code = asOrdinaryUser([&] {
            r = results::saveNew(QFile::encodeName(folder), QStringLiteral("12345678.dat"), QByteArray("x\r\n"));
            // 0: refused with the text for EACCES; 1: saved after all; 2: refused for another
            // reason. Only this number comes back from the child, not r.
            return r.ok ? 1 : r.error == results::reasonFor(EACCES) ? 0 : 2;
        });
        QCOMPARE(code, 0);
        // What the child saw, for the message below.
        r.fileName = QStringLiteral("12345678.dat");
        r.error = results::reasonFor(EACCES);
    } else {
        r = results::saveNew(QFile::encodeName(folder), QStringLiteral("12345678.dat"), QByteArray("x\r\n"));
        QCOMPARE(r.error, results::reasonFor(kind == QStringLiteral("file") ? ENOTDIR : ENOENT));
    }
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // failureText() gets only the result and the folder, so a failed save has to leave the name it
    // tried and the reason in the result.
    const QString text = results::failureText(r, QFile::encodeName(folder));
    QVERIFY2(text.contains(QStringLiteral("12345678.dat")), qPrintable(text));
    QVERIFY(text.contains(r.error));
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("12345678.dat"))));
    if (kind == QStringLiteral("readonly")) {
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The folder name travels as raw bytes from creation to removal, because a QString cannot reliably
// hold a name that is not valid UTF-8.
void TestResultsFile::folderNameNotUtf8()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // Windows names are Unicode, held as UTF-8: a Russian name.
    const QByteArray folder = folders::bytesOf(dir.path()) + "/Анкеты";
#else
    // "Анкеты" in Windows-1251.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/\xc0\xed\xea\xe5\xf2\xfb";
#endif
    QVERIFY(folders::make(folder));
    const results::SaveResult r = results::saveNew(folder, QStringLiteral("14050934.dat"), Sheet);
    QVERIFY2(r.ok, qPrintable(r.error));
    QByteArray bytes;
    QVERIFY(newfile::readFile(folder, "14050934.dat", bytes));
    QCOMPARE(bytes, Sheet);
    QCOMPARE(newfile::removeFile(folder, "14050934.dat"), 0);
    QVERIFY(folders::remove(folder));
}

void TestResultsFile::dropFolderSaves()
{
    // A folder that may be written but not read: the save syncs the file system through the
    // file, and it lands.
#ifdef Q_OS_WIN
    QSKIP("a POSIX folder mode: a Windows save needs no reading of its folder");
#else
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("drop"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0711) == 0);
    // Write and enter, no read, for everyone: the owner too, when the tests run as an
    // ordinary user who owns the folder.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0333) == 0);
    // 0: saved under the asked name with no leftovers; 1: anything else from the save; 3: the
    // folder could be read, so the run would prove nothing.
    const int code = asOrdinaryUser([&] {
        if (::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY) >= 0)
            return 3; // the folder is readable after all
        const results::SaveResult r =
            results::saveNew(QFile::encodeName(folder), QStringLiteral("14050934.dat"), Sheet);
        return r.ok && r.fileName == QStringLiteral("14050934.dat") && r.leftovers.isEmpty() ? 0 : 1;
    });
    // Reading is given back before the code is compared, as a failed QCOMPARE returns at once, and
    // both the listing below and QTemporaryDir's removal need it.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    QCOMPARE(code, 0);
    QCOMPARE(bytesOf(QDir(folder).filePath(QStringLiteral("14050934.dat"))), Sheet);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("14050934.dat")});
#endif
}

// One pass over a folder of mixed leftovers: a whole one is saved under the name its modification
// time gives, cut or doubled ones are removed, and links, locked files and other names stay.
void TestResultsFile::leftoversRecoveredOrRemoved()
{
#ifdef Q_OS_WIN
    QSKIP("hard links, flock and file times of POSIX; Windows' leftovers: test_newfilewindows");
#else
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A whole respondent whose results name is taken by an earlier one.
    put(QStringLiteral("vespra-aaaaaa.tmp"), Sheet);
    const QDateTime written(QDate(2026, 3, 21), QTime(14, 5, 9, 347));
    const struct timespec times[2] = {{written.toSecsSinceEpoch(), 347000000}, {written.toSecsSinceEpoch(), 347000000}};
    // The file time stands for the moment of finishing: the 21st at 14:05:09.347 gives
    // 14050934.dat. That name is taken just below, so the sheet must land in 14050935.dat.
    QCOMPARE(::utimensat(AT_FDCWD, (folder + "/vespra-aaaaaa.tmp").constData(), times, 0), 0);
    put(QStringLiteral("14050934.dat"), "earlier\r\n");
    // Cut short while written.
    put(QStringLiteral("vespra-bbbbbb.tmp"), Sheet.left(20));
    // The 20 bytes kept above end after the third header line, so the fourth is missing. This file
    // has no bytes at all.
    put(QStringLiteral("vespra-bbbbb2.tmp"), QByteArray());
    // The second name of a results file that landed.
    put(QStringLiteral("00000001.dat"), Sheet);
    // Both names lead to the same bytes, which are whole, so a decision by looksWhole() alone
    // would save this respondent twice.
    QCOMPARE(::link((folder + "/00000001.dat").constData(), (folder + "/vespra-cccccc.tmp").constData()), 0);
    // Not the program's, or held by a save going on now.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("00000001.dat")), dir.filePath(QStringLiteral("vespra-dddddd.tmp"))));
    put(QStringLiteral("vespra-eeeeee.tmp"), Sheet);
    // An flock belongs to the open file, so it also holds off a second open in the same process.
    // Closing held drops the lock, so that must wait until recoverLeftovers() returns.
    const int held = ::open((folder + "/vespra-eeeeee.tmp").constData(), O_RDONLY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    // This file and the next hold a whole sheet, so only their names keep them in place: one
    // character instead of six, then another extension.
    put(QStringLiteral("vespra-f.tmp"), Sheet);
    put(QStringLiteral("vespra-ffffff.txt"), Sheet);

    const results::Recovery r = results::recoverLeftovers(folder, &results::looksWhole);
    ::close(held);
    QCOMPARE(r.saved, QStringList{QStringLiteral("14050935.dat")});
    // Compared as sets, since the order of reading a folder is not fixed. The recovered
    // vespra-aaaaaa.tmp is reported through saved, not here.
    QCOMPARE(QSet<QString>(r.removed.begin(), r.removed.end()),
             (QSet<QString>{QStringLiteral("vespra-bbbbbb.tmp"), QStringLiteral("vespra-bbbbb2.tmp"),
                            QStringLiteral("vespra-cccccc.tmp")}));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("14050935.dat"))), Sheet);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("14050934.dat"))), QByteArray("earlier\r\n"));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("00000001.dat"))), Sheet);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("00000001.dat"), QStringLiteral("14050934.dat"),
                                QStringLiteral("14050935.dat"), QStringLiteral("vespra-dddddd.tmp"),
                                QStringLiteral("vespra-eeeeee.tmp"), QStringLiteral("vespra-f.tmp"),
                                QStringLiteral("vespra-ffffff.txt")}));
#endif
}

// recoverLeftovers() is given looksWhole() to choose between saving and removing: a wrong true
// keeps a broken file, a wrong false loses a respondent.
void TestResultsFile::wholeResultsFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::newRow("header and answers") << Sheet << true;
    QTest::newRow("header alone") << QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n") << true;
    QTest::newRow("free text with commas") << QByteArray("05.03.2010\r\n36\r\n1\r\n8\r\n45,1,да, нет\r\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
    // Three bytes less takes the CR LF and one byte of the text, so the last line has no end.
    QTest::newRow("cut in a line") << Sheet.chopped(3) << false;
    QTest::newRow("cut in the header") << QByteArray("05.03.2010\r\n36\r\n") << false;
    QTest::newRow("LF alone") << QByteArray("05.03.2010\n36\n23\n8\n") << false;
    QTest::newRow("zeros of a cut write") << QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,\0\0\r\n") << false;
    QTest::newRow("not an answer line") << QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\nx,2,1\r\n") << false;
    QTest::newRow("not a date") << QByteArray("5.3.2010\r\n36\r\n23\r\n8\r\n") << false;
}

void TestResultsFile::wholeResultsFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(results::looksWhole(bytes), whole);
}

QTEST_GUILESS_MAIN(TestResultsFile)
#include "test_resultsfile.moc"
