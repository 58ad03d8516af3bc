/*
 * Follows a folder name from argv to the working folder, first step by step and then through
 * enterFromArguments(). Argv builds the writable argument array that takeOption() shortens in
 * place. enter() answers with an empty string on success and with a Russian message on failure,
 * when the working folder must stay as it was. The working folder and HOME belong to the whole
 * process, so init() notes them and cleanup() puts them back.
 */
#include "setup/ResultsFolder.h"
#include "support/OrdinaryUser.h"

#include <QtTest>

#include <vector>

// The --folder option of the editions: read off the command line before the window platform
// sees it, resolved under the home folder, created and entered.
class TestResultsFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void takeOption_data();
    void takeOption();
    void resolve_data();
    void resolve();
    void createsAndEntersMissingFolders();
    void entersAnExistingFolderAndKeepsItsFiles();
    void refusesWhatIsNotAFolder_data();
    void refusesWhatIsNotAFolder();
    void refusesAFolderItCannotWriteTo();
    void menuCommandLineEndToEnd();

private:
    QString m_previousFolder;
    QByteArray m_previousHome;
};

namespace {

// argv as main() gets it: writable strings in the system's encoding of names (on Windows its
// code page), ending in a null pointer.
struct Argv
{
    // All strings are stored before the first pointer is taken. The pointers aim into storage, so
    // it must stay unchanged while they are in use.
    explicit Argv(const QStringList &args)
    {
        for (const QString &a : args)
            storage.push_back(QFile::encodeName(a));
        for (QByteArray &s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        argc = int(storage.size());
    }
    // Reads through pointers and argc, not storage, so it shows what remains after takeOption()
    // has taken its words out.
    QStringList rest() const
    {
        QStringList out;
        for (int i = 0; i < argc; ++i)
            out << QFile::decodeName(pointers[std::size_t(i)]);
        return out;
    }
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
    // Does not count the closing null pointer, so pointers starts with argc + 1 entries.
    int argc = 0;
};

} // namespace

void TestResultsFolder::init()
{
    m_previousFolder = QDir::currentPath();
    m_previousHome = qgetenv("HOME");
}

// Runs after a failed test too, so a test may end while the process still stands in its temporary
// folder.
void TestResultsFolder::cleanup()
{
    QDir::setCurrent(m_previousFolder);
    qputenv("HOME", m_previousHome);
}

// The given column tells that the option was present, even with a bad value; refused stands for a
// non-empty error; rest is what must remain for the window platform.
void TestResultsFolder::takeOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("rest");
    const QString p = QStringLiteral("vespra-parent");
    QTest::newRow("no option") << QStringList{p} << false << QString() << false << QStringList{p};
    QTest::newRow("platform options stay")
        << QStringList{p, QStringLiteral("-platform"), QStringLiteral("offscreen")} << false << QString() << false
        << QStringList{p, QStringLiteral("-platform"), QStringLiteral("offscreen")};
    QTest::newRow("separate value") << QStringList{p, QStringLiteral("--folder"), QStringLiteral("Анкеты")} << true
                                    << QStringLiteral("Анкеты") << false << QStringList{p};
    QTest::newRow("joined value with a space") << QStringList{p, QStringLiteral("--folder=Анкеты школы 5")} << true
                                               << QStringLiteral("Анкеты школы 5") << false << QStringList{p};
    QTest::newRow("among platform options") << QStringList{p, QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                           QStringLiteral("--folder"), QStringLiteral("/srv/анкеты")}
                                            << true << QStringLiteral("/srv/анкеты") << false
                                            << QStringList{p, QStringLiteral("-platform"), QStringLiteral("offscreen")};
    // Both spellings in one command line: b wins over a, and the words of both are taken out.
    QTest::newRow("the last counts") << QStringList{p, QStringLiteral("--folder"), QStringLiteral("a"),
                                                    QStringLiteral("--folder=b")}
                                     << true << QStringLiteral("b") << false << QStringList{p};
    // The word after --folder is its value whatever it looks like, so this -platform does not stay
    // in the list.
    QTest::newRow("a value that looks like an option")
        << QStringList{p, QStringLiteral("--folder"), QStringLiteral("-platform")} << true
        << QStringLiteral("-platform") << false << QStringList{p};
    // A refused option is still taken out of the list, and folder stays empty.
    QTest::newRow("no value") << QStringList{p, QStringLiteral("--folder")} << true << QString() << true
                              << QStringList{p};
    QTest::newRow("empty value") << QStringList{p, QStringLiteral("--folder=")} << true << QString() << true
                                 << QStringList{p};
    // Matching only the start of the word would catch this one; it has to pass through untouched
    // and without an error.
    QTest::newRow("a longer word is not the option")
        << QStringList{p, QStringLiteral("--folders")} << false << QString() << false
        << QStringList{p, QStringLiteral("--folders")};
}

void TestResultsFolder::takeOption()
{
    QFETCH(QStringList, args);
    for (const QString &a : args) {
        // Windows gives main() its code page's bytes; names it lacks come from the wide
        // command line, which a list made up here does not have.
        if (QFile::decodeName(QFile::encodeName(a)) != a)
            QSKIP("the system's code page has no such letters");
    }
    Argv argv(args);
    // Changes argv in place: in the row with the option after the platform options, argc goes from
    // 5 to 3.
    const results_folder::Choice choice = results_folder::takeOption(argv.argc, argv.pointers.data());
    QTEST(choice.given, "given");
    QTEST(choice.folder, "folder");
    QFETCH(bool, refused);
    QCOMPARE(!choice.error.isEmpty(), refused);
    if (refused)
        QVERIFY2(choice.error.contains(u"--folder"), qPrintable(choice.error));
    QTEST(argv.rest(), "rest");
    // Code that walks argv may stop at the null pointer instead of counting, so the null has to
    // stand at the new end.
    QCOMPARE(argv.pointers[std::size_t(argv.argc)], nullptr);
}

// The home folder is passed in, so the expected paths are plain text and need not exist on disk.
// Relative names go under it, an absolute one ignores it, and a trailing slash is dropped.
void TestResultsFolder::resolve_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("relative") << QStringLiteral("Анкеты") << QStringLiteral("/home/учитель/Анкеты");
    QTest::newRow("nested") << QStringLiteral("Анкеты/2027/") << QStringLiteral("/home/учитель/Анкеты/2027");
    QTest::newRow("written with a tilde") << QStringLiteral("~/Анкеты") << QStringLiteral("/home/учитель/Анкеты");
    QTest::newRow("the home folder itself") << QStringLiteral("~") << QStringLiteral("/home/учитель");
    QTest::newRow("absolute") << QStringLiteral("/srv/общая/анкеты") << QStringLiteral("/srv/общая/анкеты");
    QTest::newRow("dots cleaned") << QStringLiteral("./a/../Анкеты") << QStringLiteral("/home/учитель/Анкеты");
}

void TestResultsFolder::resolve()
{
    QFETCH(QString, folder);
    QTEST(results_folder::resolve(folder, QStringLiteral("/home/учитель")), "path");
}

void TestResultsFolder::createsAndEntersMissingFolders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Анкеты/школа 5"));
    QCOMPARE(results_folder::enter(path), QString());
    // currentPath() gives the path with links resolved, so the expected one is made canonical too;
    // a temporary folder behind a link would fail otherwise.
    QCOMPARE(QDir::currentPath(), QFileInfo(path).canonicalFilePath());
    // What the program saves lands there.
    QFile file(QStringLiteral("12345678.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::exists(path + QStringLiteral("/12345678.dat")));
}

void TestResultsFolder::entersAnExistingFolderAndKeepsItsFiles()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Анкеты")));
    QFile earlier(dir.filePath(QStringLiteral("Анкеты/01020304.dat")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("05.03.2010\r\n");
    earlier.close();
    QCOMPARE(results_folder::enter(dir.filePath(QStringLiteral("Анкеты"))), QString());
    // The earlier file must be alone here: a trial file left from testing write permission would
    // show up.
    QCOMPARE(QDir(QDir::currentPath()).entryList(QDir::Files), QStringList{QStringLiteral("01020304.dat")});
    // The date and CR LF make 12 bytes, so the file was not emptied on entering.
    QCOMPARE(QFileInfo(QStringLiteral("01020304.dat")).size(), 12);
}

// The file stands at the end of the path in one row and on the way in the other. The message must
// name the full asked path in both.
void TestResultsFolder::refusesWhatIsNotAFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("a file of that name") << QStringLiteral("Анкеты");
    QTest::newRow("a file on the way") << QStringLiteral("Анкеты/2027");
}

void TestResultsFolder::refusesWhatIsNotAFolder()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("Анкеты")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Noted because files are saved by relative name: a refusal that still moved the process would
    // send them elsewhere.
    const QString before = QDir::currentPath();
    const QString path = dir.filePath(relative);
    const QString error = results_folder::enter(path);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(u"файл, а не папка"), qPrintable(error));
    QCOMPARE(QDir::currentPath(), before);
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

void TestResultsFolder::refusesAFolderItCannotWriteTo()
{
#ifdef Q_OS_WIN
    QSKIP("folder permissions are not POSIX here");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Анкеты"));
    QVERIFY(QDir().mkdir(path));
    // 0711 lets another user pass through the temporary folder. The 0555 set next allows entering
    // but not writing, so merely changing into the folder would succeed and the refusal must come
    // from a check for writing.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                                  | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther));
    // 0: refused for want of write permission and the working folder kept; 1: entered; 2: another reason.
    const int code = asOrdinaryUser([&] {
        const QString before = QDir::currentPath();
        const QString error = results_folder::enter(path);
        if (error.isEmpty())
            return 1;
        return error.contains(u"нет права на запись") && QDir::currentPath() == before ? 0 : 2;
    });
    // Put back before the comparison, which leaves the test at once on failure.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(code, 0);
#endif
}

// What a menu entry runs: "vespra-parent --folder Анкеты" with the user's home.
void TestResultsFolder::menuCommandLineEndToEnd()
{
#ifdef Q_OS_WIN
    // Windows takes the home folder from the user's profile, not from the environment; the
    // name in Russian where the system's code page has its letters.
    QString folderName = QStringLiteral("Анкеты-%1").arg(QCoreApplication::applicationPid());
    if (QFile::decodeName(QFile::encodeName(folderName)) != folderName)
        folderName = QStringLiteral("results-%1").arg(QCoreApplication::applicationPid());
    const QDir home(QDir::homePath());
    // The folder is made in the user's real home here, so the guard removes it however the test
    // ends. It leaves the folder first, since Windows does not delete one that is a process's
    // working folder.
    const auto removeFolder = qScopeGuard([&] {
        QDir::setCurrent(m_previousFolder);
        QDir(home.filePath(folderName)).removeRecursively();
    });
#else
    const QString folderName = QStringLiteral("Анкеты");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
#endif
    Argv argv({QStringLiteral("vespra-parent"), QStringLiteral("--folder"), folderName});
    // One call does all the steps: takes the option out of argv, resolves the name under the home
    // folder, creates the folder and enters it.
    QCOMPARE(results_folder::enterFromArguments(argv.argc, argv.pointers.data()), QString());
    QCOMPARE(QDir::currentPath(), QFileInfo(home.filePath(folderName)).canonicalFilePath());
    QCOMPARE(argv.rest(), QStringList{QStringLiteral("vespra-parent")});

    // Without the option nothing changes.
    QDir::setCurrent(home.path());
    // An empty answer here means that no option was given, not that a folder was entered, so the
    // working folder is compared as well.
    Argv plain({QStringLiteral("vespra-parent")});
    QCOMPARE(results_folder::enterFromArguments(plain.argc, plain.pointers.data()), QString());
    QCOMPARE(QDir::currentPath(), QFileInfo(home.path()).canonicalFilePath());
}

// A QCoreApplication is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestResultsFolder)
#include "test_resultsfolder.moc"
