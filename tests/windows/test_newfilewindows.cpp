#include "platform/NewFile.h"
#include "results/ResultsFile.h"

#include <QtTest>

#include <windows.h>

// The Windows half of writing a new results file, under Wine (tests/windows/wine.sh): a name
// that is taken is never replaced, a folder that is gone keeps nothing and says so, and the
// volume recorded at the start holds on the system drive and on a stick whose drive letter
// stays while the stick is pulled out (drive E: of the prefix, a folder the test takes away
// and puts back, with the serial wine.sh gave it); on Wine's Z:, which has no serial of its
// own, saving goes on by the path. Wine reads a drive's serial once, when its mount manager starts, so
// another stick under the same letter cannot be shown here: Linux's half of the tests shows it.

namespace {

const QByteArray Sheet("05.03.2010\r\n34\r\n23\r\n8\r\n1,2,1\r\n45,1,\xf1\xef\xe0\xf1\xe8\xe1\xee, \xe2\xf1\xe5\r\n");

QByteArray utf8(const QString &path)
{
    return path.toUtf8();
}

DWORD serialOf(const QString &root)
{
    DWORD serial = 0;
    const std::wstring r = QDir::toNativeSeparators(root).toStdWString();
    return GetVolumeInformationW(r.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ? serial : 0;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// The stick: drive E: of the prefix, and where its folder stands on the Unix side (Z:).
struct Stick
{
    QString drive = qEnvironmentVariable("VESPRA_WINE_STICK_DRIVE");
    QString folder = qEnvironmentVariable("VESPRA_WINE_STICK");

    bool present() const { return !drive.isEmpty() && !folder.isEmpty(); }
    // A stick with this serial put in (the folder made, its serial file written).
    bool putIn(const char *serial) const
    {
        if (!QDir().mkpath(folder))
            return false;
        QFile f(folder + QStringLiteral("/.windows-serial"));
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(serial) + '\n') > 0;
    }
    bool pullOut() const { return QDir(folder).removeRecursively(); }
};

} // namespace

class TestNewFileWindows : public QObject
{
    Q_OBJECT
private slots:
    void takenNameIsNeverReplaced();
    void goneFolderKeepsNothingAndSaysWhy();
    void systemDriveIsPinned();
    void stickPulledOutAndPutBack();
    void noSerialStillSaves();
    void leftoversAreTheProgramsOwn();
};

void TestNewFileWindows::takenNameIsNeverReplaced()
{
    QTemporaryDir dir;
    const QByteArray folder = utf8(dir.path());
    {
        QFile f(dir.filePath(QStringLiteral("14050934.dat")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier respondent\r\n");
    }
    newfile::Writer w(folder);
    QCOMPARE(w.stage(Sheet), 0);
    const QString staged = QString::fromUtf8(w.temporaryName());
    QVERIFY(newfile::isTemporaryName(w.temporaryName()));
    QVERIFY(QFileInfo::exists(dir.filePath(staged)));
    const newfile::Outcome taken = w.publish("14050934.dat");
    QCOMPARE(taken.status, newfile::Outcome::Taken);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("14050934.dat"))), QByteArray("earlier respondent\r\n"));
    const newfile::Outcome saved = w.publish("14050935.dat");
    QCOMPARE(saved.status, newfile::Outcome::Saved);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("14050935.dat"))), Sheet);
    QVERIFY(!QFileInfo::exists(dir.filePath(staged)));

    // The results file's own save goes on to the next free number, in a Russian folder too.
    const QString russian = dir.filePath(QStringLiteral("Анкеты"));
    QVERIFY(QDir().mkdir(russian));
    for (const char *name : {"14050934.dat", "14050935.dat"}) {
        QFile f(russian + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    const results::SaveResult r = results::saveNew(utf8(russian), QStringLiteral("14050934.dat"), Sheet);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileName, QStringLiteral("14050936.dat"));
    QCOMPARE(bytesOf(russian + QStringLiteral("/14050936.dat")), Sheet);
    QCOMPARE(bytesOf(russian + QStringLiteral("/14050934.dat")), QByteArray("earlier\r\n"));
    QCOMPARE(QDir(russian).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

void TestNewFileWindows::goneFolderKeepsNothingAndSaysWhy()
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("results"));
    QVERIFY(QDir().mkdir(gone));
    const QByteArray folder = newfile::pinFolder(utf8(gone));
    QVERIFY(QDir().rmdir(gone));
    const results::SaveResult r = results::saveNew(folder, QStringLiteral("12345678.dat"), Sheet);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, results::reasonFor(ENOENT));
    QVERIFY(results::failureText(r, folder).contains(QStringLiteral("12345678.dat")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // The folder back: the same save now lands.
    QVERIFY(QDir().mkdir(gone));
    const results::SaveResult again = results::saveNew(folder, QStringLiteral("12345678.dat"), Sheet);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(bytesOf(gone + QStringLiteral("/12345678.dat")), Sheet);
}

void TestNewFileWindows::systemDriveIsPinned()
{
    QTemporaryDir dir;
    QVERIFY2(dir.path().startsWith(QStringLiteral("C:"), Qt::CaseInsensitive), qPrintable(dir.path()));
    QVERIFY2(serialOf(QStringLiteral("C:\\")) != 0, "drive C: has no serial");
    const QByteArray folder = newfile::pinFolder(utf8(dir.path()));
    const results::SaveResult r = results::saveNew(folder, QStringLiteral("12345678.dat"), Sheet);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("12345678.dat"))), Sheet);
}

void TestNewFileWindows::stickPulledOutAndPutBack()
{
    const Stick stick;
    if (!stick.present())
        QSKIP("no stick drive: run under tests/windows/wine.sh");
    QVERIFY(stick.putIn("5a1e0001"));
    const QString root = stick.drive + QStringLiteral("\\");
    QCOMPARE(serialOf(root), DWORD(0x5a1e0001));
    const QString results = stick.drive + QStringLiteral("/Анкеты");
    QVERIFY(QDir().mkpath(results));
    const QByteArray folder = newfile::pinFolder(utf8(results));
    QVERIFY(results::saveNew(folder, QStringLiteral("00000001.dat"), Sheet).ok);

    // Pulled out: the letter stays, the folder is gone.
    QVERIFY(stick.pullOut());
    results::SaveResult r = results::saveNew(folder, QStringLiteral("00000002.dat"), Sheet);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, results::reasonFor(ENOENT));

    // The respondent's own stick back: the answers land there.
    QVERIFY(stick.putIn("5a1e0001"));
    QVERIFY(QDir().mkpath(results));
    r = results::saveNew(folder, QStringLiteral("00000002.dat"), Sheet);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(bytesOf(results + QStringLiteral("/00000002.dat")), Sheet);
    QCOMPARE(QDir(results).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("00000002.dat")});
}

void TestNewFileWindows::noSerialStillSaves()
{
    // Wine's Z: (the Unix root) has no serial of its own (Wine makes one up from the letter):
    // saving there goes on by the path.
    if (qEnvironmentVariable("VESPRA_WINE_NOSERIAL").isEmpty())
        QSKIP("no Z: drive: run under tests/windows/wine.sh");
    const QString unixFolder = qEnvironmentVariable("VESPRA_WINE_NOSERIAL") + QStringLiteral("/no-serial");
    QVERIFY(QDir().mkpath(unixFolder));
    const auto cleanup = qScopeGuard([&] { QDir(unixFolder).removeRecursively(); });
    const QByteArray z = newfile::pinFolder(utf8(unixFolder));
    QVERIFY(results::saveNew(z, QStringLiteral("12345678.dat"), Sheet).ok);
    QCOMPARE(bytesOf(unixFolder + QStringLiteral("/12345678.dat")), Sheet);
}

void TestNewFileWindows::leftoversAreTheProgramsOwn()
{
    QTemporaryDir dir;
    for (const char *name : {"vespra-aaaaaa.tmp", "vespra-f.tmp", "vespra-bbbbbb.txt", "14050934.dat"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Sheet);
    }
    const std::vector<newfile::Leftover> left = newfile::leftovers(utf8(dir.path()));
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left.front().name, QByteArray("vespra-aaaaaa.tmp"));
    QByteArray bytes;
    QVERIFY(newfile::readFile(utf8(dir.path()), "vespra-aaaaaa.tmp", bytes));
    QCOMPARE(bytes, Sheet);
    QCOMPARE(newfile::removeFile(utf8(dir.path()), "vespra-aaaaaa.tmp"), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("vespra-aaaaaa.tmp"))));
}

QTEST_MAIN(TestNewFileWindows)
#include "test_newfilewindows.moc"
