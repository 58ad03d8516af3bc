#include "ArchiveFixtures.h"

#include "collect/Sources.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

#include <zlib.h>


#include <atomic>
#include <clocale>
#include <thread>

#include <linux/capability.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The number goes into the answer line, so files made with different numbers have different bytes
// and a test can tell which one it was given. The walk looks for names and bytes, so the answers
// need not make up a complete survey.
QByteArray resultsBytes(int n)
{
    return QByteArray("05.03.2010\r\n34\r\n23\r\n8\r\n1,") + QByteArray::number(n) + ",1\r\n";
}

// Creates the parent folders first, so tests can name deep paths directly. It returns false if the
// file does not open or the write is short.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened, which a caller cannot tell from an empty
// file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects what one walk reported. Both lists keep the order of the callbacks, and tests index
// into them on that basis.
struct Walked
{
    std::vector<collect::FoundFile> files;
    std::vector<collect::SourceProblem> problems;

    QStringList sources() const
    {
        QStringList out;
        for (const collect::FoundFile &f : files)
            out << f.source;
        return out;
    }
    // Joins all the problems into one text, for the message of a failed check.
    QString problemText() const
    {
        QStringList out;
        for (const collect::SourceProblem &p : problems)
            out << p.source + QStringLiteral(": ") + p.reason;
        return out.join(QLatin1Char('\n'));
    }
};

// While it lives, the process reads as a user without the right to read everything, even
// when it runs as root (as in CI): root's overrides of file permissions are set aside.
class PermissionsHold
{
public:
    // An ordinary user already lacks the overrides, so nothing is changed and nothing will be
    // restored. For root, the current capabilities are saved first and a reduced copy is then
    // applied.
    PermissionsHold()
    {
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is reduced. The permitted set keeps both rights, and that is what
        // lets the destructor raise them again. Both capability numbers are below 32, so they sit
        // in the first of the two structures.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = ::syscall(SYS_capset, &m_header, reduced) == 0;
        m_restore = m_ok;
    }
    // Puts back the saved capabilities only if the constructor really lowered them. It must run on
    // the same thread, because Linux keeps capabilities per thread.
    ~PermissionsHold()
    {
        if (m_restore)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would restore the rights when it was destroyed, while the original was still supposed
    // to hold them back.
    PermissionsHold(const PermissionsHold &) = delete;
    PermissionsHold &operator=(const PermissionsHold &) = delete;
    // False means that root's rights could not be lowered. Tests then skip, since a file without
    // permissions would still be readable.
    bool ok() const { return m_ok; }

private:
    // Version 3 of this interface splits the capabilities over two structures, hence the array of
    // two below. The 0 means the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
    bool m_restore = false;
};

// One walk, the files on disk read by the walk itself or handed over unread and read
// after it by a FileReader; order lists what it met, files and problems, in its order.
Walked walkOnce(const std::vector<QByteArray> &paths, collect::Sources::Reading reading, QStringList *order = nullptr)
{
    // Gathers the results of a single pass. When an order list is given, files and problems also
    // go into it as lines of text, so that two passes can be compared as a whole.
    Walked w;
    collect::FileReader reader;
    // Used for problems from the walk and for those from the reader alike, so both end up in one
    // sequence at the point where they occurred.
    auto problem = [&](const collect::SourceProblem &p) {
        w.problems.push_back(p);
        if (order)
            *order << QStringLiteral("problem %1: %2 (%3)").arg(p.source, p.reason).arg(p.resultsFile);
    };
    collect::Sources(paths).walk(
        [&](collect::FoundFile &f) {
            collect::SourceProblem p;
            // A path that is not empty marks a file handed over without its bytes, so it is read
            // here and now. If that fails, the problem takes the file's place in the order and the
            // walk goes on.
            if (!f.path.isEmpty() && !reader.read(f, p)) {
                problem(p);
                return true;
            }
            w.files.push_back(f);
            // The line holds the link mark and a hash of the bytes besides the names, so a
            // difference in content between two passes shows up as well as a difference in names.
            if (order)
                *order << QStringLiteral("file %1 %2 link %3: %4")
                              .arg(f.source, f.fileName)
                              .arg(f.link)
                              .arg(QString::fromLatin1(
                                  QCryptographicHash::hash(f.bytes, QCryptographicHash::Sha256).toHex()));
            return true;
        },
        problem, {}, reading);
    return w;
}

// A walk that reads the files itself, and the same again with the files read after it: both
// must meet the same files and the same problems in the same order.
Walked walk(const std::vector<QByteArray> &paths)
{
    // The result of the second pass is used only through its order list; callers get the first
    // one.
    QStringList now;
    QStringList later;
    const Walked w = walkOnce(paths, collect::Sources::Reading::Now, &now);
    walkOnce(paths, collect::Sources::Reading::Later, &later);
    // The failure is recorded by calling qFail directly, because the QFAIL macro returns without a
    // value and this function must return one. The test that called it therefore carries on with
    // the first pass, but is marked as failed.
    if (now != later)
        QTest::qFail(qPrintable(QStringLiteral("read by the walk:\n%1\nread after it:\n%2")
                                    .arg(now.join(QLatin1Char('\n')), later.join(QLatin1Char('\n')))),
                     __FILE__, __LINE__);
    return w;
}

// Turns the path into the bytes the file system uses. Names are passed to the walk as bytes
// because they need not be valid text.
Walked walk(const QString &path)
{
    return walk(std::vector<QByteArray>{QFile::encodeName(path)});
}

} // namespace

class TestSources : public QObject
{
    Q_OBJECT
private slots:
    void displayNames_data();
    void displayNames();
    void archivesOfEveryKind_data();
    void archivesOfEveryKind();
    void archivesInsideArchives();
    void hostileInput_data();
    void hostileInput();
    void namesInAnyBytes();
    void countMatchesAndNothingIsChanged();
    void namesUnderAnyLocale_data();
    void namesUnderAnyLocale();
    void damagedStreams_data();
    void damagedStreams();
    void cutTar();
    void folderGoneDuringTheWalk();
    void fileChangingWhileRead();
    void changedBetweenWalkAndRead();
    void temporaryCopiesBudget();
    void explorerZipNamesInCp866();
    void tarMadeInItsFolder();
};

// Valid UTF-8 is shown as it is, and each byte that cannot be shown becomes a backslash, an x and
// two hex digits. The same happens to characters that would upset a line of output, even if they
// are encoded correctly.
void TestSources::displayNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("Школа 5/14050934.dat") << QStringLiteral("Школа 5/14050934.dat");
    QTest::newRow("Windows-1251") << QByteArray("\xd8\xea\xee\xeb\xe0") << QStringLiteral("\\xD8\\xEA\\xEE\\xEB\\xE0");
    // Only the stray byte is escaped; the valid letter before it stays readable.
    QTest::newRow("valid then a stray byte") << QByteArray("я\xff.dat") << QStringLiteral("я\\xFF.dat");
    QTest::newRow("cut short") << QByteArray("a\xd0") << QStringLiteral("a\\xD0");
    // A slash written in two bytes where one is enough. Standard UTF-8 forbids this, so it must
    // not turn into a real slash in the name shown.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xC0\\xAF");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xED\\xA0\\x80");
    QTest::newRow("line break and escape") << QByteArray("a\nb\x1b[2J.dat") << QStringLiteral("a\\x0Ab\\x1B[2J.dat");
    // The three bytes are a valid character that reverses the direction of the text after it.
    // Shown as it is, it would make the end of the name read backwards, so all three are escaped.
    QTest::newRow("right-to-left override")
        << QByteArray("x\xe2\x80\xaetad.exe") << QStringLiteral("x\\xE2\\x80\\xAEtad.exe");
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
}

void TestSources::displayNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QCOMPARE(collect::displayName(name), shown);
}

// The format says how the archive is written, the name how it is found. The two .tar.gz rows share
// a format and differ only in the ending, and the ZIP row checks that case does not matter.
void TestSources::archivesOfEveryKind_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << QStringLiteral("zip") << QStringLiteral("mail.zip");
    QTest::newRow("ZIP, upper case") << QStringLiteral("zip") << QStringLiteral("MAIL.ZIP");
    QTest::newRow("7z") << QStringLiteral("7z") << QStringLiteral("mail.7z");
    QTest::newRow("tar.gz") << QStringLiteral("tar.gz") << QStringLiteral("mail.tar.gz");
    QTest::newRow("tgz") << QStringLiteral("tar.gz") << QStringLiteral("mail.tgz");
    QTest::newRow("rar") << QStringLiteral("rar") << QStringLiteral("mail.rar");
}

// Each kind of archive read in place beside a plain file, in a folder: results files of
// any case of ".dat" found, everything else passed over.
void TestSources::archivesOfEveryKind()
{
    QFETCH(QString, format);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const std::vector<archives::Member> members = {
        {"school 5/14050934.dat", resultsBytes(1)},
        {"school 5/readme.txt", "not a results file"},
        {"OTHER/14050935.DAT", resultsBytes(2)},
    };
    const QString path = dir.filePath(QStringLiteral("in/") + name);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in"))));
    // RAR archives come from a separate helper that returns bytes. The other kinds go through a
    // writer that returns an error text, so an empty string there means success.
    if (format == QLatin1String("rar"))
        QVERIFY(writeFile(path, archives::rar4(members)));
    else
        QCOMPARE(archives::write(path, format, members), QString());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/plain.dat")), resultsBytes(3)));

    const Walked w = walk(dir.filePath(QStringLiteral("in")));
    QVERIFY2(w.problems.empty(), qPrintable(w.problemText()));
    const QString in = dir.filePath(QStringLiteral("in/"));
    // A member is named by the archive's path, an exclamation mark and its path inside. Members
    // keep the order in which they were stored, so "school 5" comes before "OTHER" although
    // sorting would put it last.
    QCOMPARE(w.sources(),
             (QStringList{in + name + QStringLiteral("!school 5/14050934.dat"),
                          in + name + QStringLiteral("!OTHER/14050935.DAT"), in + QStringLiteral("plain.dat")}));
    QCOMPARE(w.files[0].bytes, resultsBytes(1));
    // The file name is the last part of the member's path alone, with its case kept.
    QCOMPARE(w.files[0].fileName, QStringLiteral("14050934.dat"));
    QCOMPARE(w.files[1].bytes, resultsBytes(2));
    QCOMPARE(w.files[1].fileName, QStringLiteral("14050935.DAT"));
    QCOMPARE(w.files[2].bytes, resultsBytes(3));
}

void TestSources::archivesInsideArchives()
{
    QTemporaryDir dir;
    // The inner archives are prepared outside the folder that is walked; otherwise they would be
    // found a second time on their own.
    const QString tmp = dir.filePath(QStringLiteral("parts/"));
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in"))));
    QCOMPARE(archives::write(tmp + QStringLiteral("inner.7z"), QStringLiteral("7z"), {{"x.dat", resultsBytes(1)}}),
             QString());
    QCOMPARE(archives::write(dir.filePath(QStringLiteral("in/a.zip")), QStringLiteral("zip"),
                             {{"inner.7z", readFile(tmp + QStringLiteral("inner.7z"))}}),
             QString());
    QCOMPARE(archives::write(tmp + QStringLiteral("c.zip"), QStringLiteral("zip"), {{"d/y.dat", resultsBytes(2)}}),
             QString());
    QCOMPARE(archives::write(dir.filePath(QStringLiteral("in/b.tar.gz")), QStringLiteral("tar.gz"),
                             {{"sub/c.zip", readFile(tmp + QStringLiteral("c.zip"))}}),
             QString());
    // Archives one inside another, five deep: the innermost is not opened.
    QString deepest = tmp + QStringLiteral("level0.zip");
    QCOMPARE(archives::write(deepest, QStringLiteral("zip"), {{"deep.dat", resultsBytes(3)}}), QString());
    // Each turn packs the previous archive into a new one. After four turns level4 holds level3,
    // and so on down to level0, which makes five archives in all.
    for (int level = 1; level <= 4; ++level) {
        const QString outer = tmp + QStringLiteral("level%1.zip").arg(level);
        QCOMPARE(archives::write(outer, QStringLiteral("zip"),
                                 {{QFileInfo(deepest).fileName().toUtf8(), readFile(deepest)}}),
                 QString());
        deepest = outer;
    }
    QVERIFY(QFile::copy(deepest, dir.filePath(QStringLiteral("in/deep.zip"))));

    const Walked w = walk(dir.filePath(QStringLiteral("in")));
    const QString in = dir.filePath(QStringLiteral("in/"));
    QCOMPARE(w.sources(), (QStringList{in + QStringLiteral("a.zip!inner.7z!x.dat"),
                                       in + QStringLiteral("b.tar.gz!sub/c.zip!d/y.dat")}));
    QCOMPARE(w.files[0].bytes, resultsBytes(1));
    QCOMPARE(w.files[1].bytes, resultsBytes(2));
    // The three levels between deep.zip and the innermost archive are opened without complaint.
    // The single problem names the archive that was refused, with the whole chain leading to it,
    // and deep.dat never appears among the files.
    QCOMPARE(int(w.problems.size()), 1);
    QCOMPARE(w.problems[0].source, in + QStringLiteral("deep.zip!level3.zip!level2.zip!level1.zip!level0.zip"));
    QVERIFY2(w.problems[0].reason.contains(QStringLiteral("слишком глубоко")), qPrintable(w.problems[0].reason));
}

// The source has the form the walk reports, with an exclamation mark before a member. The last
// column is true where the fault costs a file named .dat, and false where it concerns a folder, a
// link to a folder or an archive as a whole.
void TestSources::hostileInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source"); // relative to the folder walked
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("resultsFile");
    QTest::newRow("file of 5 MiB") << "big"
                                   << "big.dat"
                                   << "больше 4 МБ (5,0 МБ)" << true;
    QTest::newRow("zip member of 100 MiB") << "bomb"
                                           << "bomb.zip!bomb.dat"
                                           << "больше 4 МБ (100,0 МБ)" << true;
    QTest::newRow("zip member of 100 MiB, its size not told") << "stream-bomb"
                                                              << "bomb.zip!bomb.dat"
                                                              << "распаковывается больше чем в 4 МБ" << true;
    QTest::newRow("not an archive") << "garbage"
                                    << "junk.zip"
                                    << "архив не открывается" << false;
    QTest::newRow("zip cut short") << "truncated"
                                   << "cut.zip!14050910.dat"
                                   << "архив поврежден" << true;
    QTest::newRow("damaged member") << "crc"
                                    << "crc.zip!14050934.dat"
                                    << "не распаковывается" << true;
    QTest::newRow("encrypted zip") << "zipcrypt"
                                   << "secret.zip!14050934.dat"
                                   << "зашифрован" << true;
    QTest::newRow("AES-encrypted zip") << "aes256"
                                       << "secret.zip!14050934.dat"
                                       << "зашифрован" << true;
    QTest::newRow("link loop") << "loop"
                               << "sub/back"
                               << "петля" << false;
    QTest::newRow("dangling link") << "dangling"
                                   << "gone.dat"
                                   << "ссылка ведет на файл, которого нет" << true;
    QTest::newRow("pipe named .dat") << "fifo"
                                     << "pipe.dat"
                                     << "не обычный файл" << true;
    QTest::newRow("unreadable file") << "noread"
                                     << "locked.dat"
                                     << "нет права на чтение" << true;
    QTest::newRow("unreadable folder") << "noreaddir"
                                       << "locked"
                                       << "нет права на чтение" << false;
    QTest::newRow("missing source") << "missing"
                                    << "nowhere"
                                    << "нет такого файла или папки" << false;
}

// Every fault reported with where and why, and the good file beside it still found.
void TestSources::hostileInput()
{
    // Each kind sets up one fault next to a sound file, and then all the kinds share the same walk
    // and the same checks. A new kind therefore needs a row in the table and a branch here.
    QFETCH(QString, kind);
    QFETCH(QString, source);
    QFETCH(QString, reason);
    QFETCH(bool, resultsFile);

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    QVERIFY(writeFile(in + QStringLiteral("good/00000001.dat"), resultsBytes(1)));
    std::vector<QByteArray> paths{QFile::encodeName(dir.filePath(QStringLiteral("in")))};
    // The part before the first exclamation mark is what exists on disk: "bomb.zip!bomb.dat" gives
    // the path of bomb.zip.
    const QString target = in + source.section(QLatin1Char('!'), 0, 0);
    const QByteArray member = "14050934.dat";
    if (kind == QLatin1String("big")) {
        QVERIFY(writeFile(target, QByteArray(5 * 1024 * 1024, '1')));
    } else if (kind == QLatin1String("bomb")) {
        QCOMPARE(archives::write(target, QStringLiteral("zip"), {{"bomb.dat", {}, qint64(100) * 1024 * 1024}}),
                 QString());
        // The packed archive is under 1 MiB, so it cannot be refused for its own size. Only the
        // size of the member inside can trigger the limit.
        QVERIFY(QFileInfo(target).size() < 1024 * 1024);
    } else if (kind == QLatin1String("stream-bomb")) {
        // Written as a stream (sizes only after the data) and cut before the central
        // directory: only unpacking tells how large the member is.
        QCOMPARE(archives::write(target, QStringLiteral("zip"), {{"bomb.dat", {}, qint64(100) * 1024 * 1024, false}}),
                 QString());
        QByteArray zip = readFile(target);
        // This signature begins an entry of the central directory. Everything from the first one
        // on is cut away, leaving just the member's own header and data.
        const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(central > 0);
        QVERIFY(writeFile(target, zip.left(central)));
    } else if (kind == QLatin1String("garbage")) {
        QVERIFY(writeFile(target, QByteArray(3000, '\x5a')));
    } else if (kind == QLatin1String("truncated")) {
        // The 20 members are stored without compression, so they are all about the same size. Half
        // of the file is ten members plus half of the small directory at the end, which puts the
        // cut inside the eleventh, 14050910.dat. The ten before it are whole.
        std::vector<archives::Member> many;
        for (int i = 0; i < 20; ++i)
            many.push_back({QByteArray::number(14050900 + i) + ".dat", resultsBytes(i) + QByteArray(4000, 'x')});
        QCOMPARE(archives::write(target, QStringLiteral("zip-stored"), many), QString());
        QFile f(target);
        QVERIFY(f.resize(f.size() / 2));
    } else if (kind == QLatin1String("crc")) {
        // Stored without compression, the marker can be found in the archive as plain bytes.
        // Changing one of them leaves the structure intact but no longer matches the member's
        // checksum.
        const QByteArray bytes = resultsBytes(7) + "MARKER";
        QCOMPARE(archives::write(target, QStringLiteral("zip-stored"), {{member, bytes}}), QString());
        QByteArray zip = readFile(target);
        const qsizetype at = zip.indexOf("MARKER");
        QVERIFY(at > 0);
        zip[at] = 'X';
        QVERIFY(writeFile(target, zip));
    } else if (kind == QLatin1String("zipcrypt") || kind == QLatin1String("aes256")) {
        // The kind doubles as the value of the zip writer's encryption option, so both encrypted
        // rows share this branch.
        const QByteArray option = "zip:encryption=" + kind.toLatin1();
        QCOMPARE(
            archives::write(target, QStringLiteral("zip"), {{member, resultsBytes(2)}}, option.constData(), "пароль"),
            QString());
    } else if (kind == QLatin1String("loop")) {
        // The link inside sub points back to the folder being walked, so following it would lead
        // to sub again without end.
        QVERIFY(writeFile(in + QStringLiteral("sub/00000002.dat"), resultsBytes(2)));
        QVERIFY(QFile::link(in, target));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(in + QStringLiteral("not-there.dat"), target));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a pipe for reading normally waits until something opens it for writing, and
        // nothing does here. The walk has to recognise it beforehand or the test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    } else if (kind == QLatin1String("noread")) {
        QVERIFY(writeFile(target, resultsBytes(2)));
        QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions()));
    } else if (kind == QLatin1String("noreaddir")) {
        QVERIFY(writeFile(target + QStringLiteral("/00000002.dat"), resultsBytes(2)));
        QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions()));
    } else if (kind == QLatin1String("missing")) {
        // The missing path is given as a second source beside the folder, so this also shows that
        // one bad source does not stop the others.
        paths.push_back(QFile::encodeName(target));
    }

    Walked w;
    {
        // The block limits the lowered rights to the walk itself. The cleanup and the checks after
        // it run with the rights the test began with.
        PermissionsHold hold;
        if (!hold.ok())
            QSKIP("running as root, and root's right to read every file could not be set aside");
        w = walk(paths);
    }
    // Without its permissions back, the folder could not be emptied when the temporary directory
    // is removed.
    if (kind == QLatin1String("noreaddir"))
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(w.sources().contains(in + QStringLiteral("good/00000001.dat")),
             qPrintable(w.sources().join(QLatin1Char('\n'))));
    // (A zip cut before its directory is also reported as cut.)
    QVERIFY2(w.problems.size() == (kind == QLatin1String("stream-bomb") ? 2 : 1), qPrintable(w.problemText()));
    // For the zip without a directory, the problem with the member comes first and the one about
    // the cut second, so index 0 is the right one for every kind.
    QCOMPARE(w.problems[0].source, in + source);
    QVERIFY2(w.problems[0].reason.contains(reason), qPrintable(w.problems[0].reason));
    QCOMPARE(w.problems[0].resultsFile, resultsFile);
    if (kind == QLatin1String("loop")) // the folder's own file once, not once per turn of the loop
        QCOMPARE(w.sources().count(in + QStringLiteral("sub/00000002.dat")), 1);
    if (kind == QLatin1String("truncated"))
        QVERIFY(w.files.size() > 1); // the members before the cut are still read
}

void TestSources::namesInAnyBytes()
{
    QTemporaryDir dir;
    const QByteArray in = QFile::encodeName(dir.filePath(QStringLiteral("in")));
    // A folder named in Windows-1251 ("Школа"), a file whose name holds a line break.
    const QByteArray folder = in + "/\xd8\xea\xee\xeb\xe0";
    QCOMPARE(::mkdir(in.constData(), 0755), 0);
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const std::vector<QByteArray> names{"/14050934.dat", "/a\nb.dat"};
    for (const QByteArray &name : names) {
        const QByteArray path = folder + name;
        FILE *f = std::fopen(path.constData(), "wb");
        QVERIFY(f);
        const QByteArray bytes = resultsBytes(int(name.size()));
        QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
        std::fclose(f);
    }
    // A zip member named in the DOS code page of Russian Windows ("Пакет"), without the
    // UTF-8 flag, as Windows' own zip writes them: read as that code page.
    QCOMPARE(archives::write(QFile::decodeName(in) + QStringLiteral("/mail.zip"), QStringLiteral("zip"),
                             {{"Пакет/1.dat", resultsBytes(1)}}, "zip:hdrcharset=CP866"),
             QString());

    const Walked w = walk(std::vector<QByteArray>{in});
    // Qt cannot name what is inside that folder to remove it.
    for (const QByteArray &name : names)
        ::unlink((folder + name).constData());
    ::rmdir(folder.constData());
    QVERIFY2(w.problems.empty(), qPrintable(w.problemText()));
    const QString shownIn = collect::displayName(in);
    QCOMPARE(w.sources(), (QStringList{shownIn + QStringLiteral("/mail.zip!Пакет/1.dat"),
                                       shownIn + QStringLiteral("/\\xD8\\xEA\\xEE\\xEB\\xE0/14050934.dat"),
                                       shownIn + QStringLiteral("/\\xD8\\xEA\\xEE\\xEB\\xE0/a\\x0Ab.dat")}));
    QCOMPARE(w.files[0].bytes, resultsBytes(1));
    QCOMPARE(w.files[1].bytes, resultsBytes(13));
    QCOMPARE(w.files[2].fileName, QStringLiteral("a\\x0Ab.dat"));
    // A folder named by the byte E0 and one named by the text \xE0 are shown apart.
    QCOMPARE(collect::displayName("a/\xE0/1.dat"), QStringLiteral("a/\\xE0/1.dat"));
    QCOMPARE(collect::displayName("a/\\xE0/1.dat"), QStringLiteral("a/\\\\xE0/1.dat"));
}

// The count before a collection agrees with the walk, and walking changes nothing: not a
// byte, not a modification time.
void TestSources::countMatchesAndNothingIsChanged()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    // Even numbers go to folder f0 and odd ones to f1, so the five files are spread three and two.
    for (int i = 0; i < 5; ++i)
        QVERIFY(writeFile(in + QStringLiteral("f%1/%2.dat").arg(i % 2).arg(10000000 + i), resultsBytes(i)));
    QVERIFY(writeFile(in + QStringLiteral("big.DAT"), QByteArray(5 * 1024 * 1024, '1')));
    QCOMPARE(archives::write(in + QStringLiteral("a.zip"), QStringLiteral("zip"),
                             {{"1.dat", resultsBytes(1)}, {"2.dat", resultsBytes(2)}}),
             QString());
    QCOMPARE(archives::write(in + QStringLiteral("b.tar.gz"), QStringLiteral("tar.gz"),
                             {{"3.dat", resultsBytes(3)}, {"x.txt", "x"}}),
             QString());

    // Describes each file by path, modification time in milliseconds and a hash of its content.
    // The list is sorted because the directory iterator promises no order.
    auto snapshot = [&] {
        QStringList out;
        QDirIterator it(in, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out << path + QLatin1Char(' ') + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch())
                       + QLatin1Char(' ')
                       + QString::fromLatin1(
                           QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        }
        out.sort();
        return out;
    };
    const QStringList before = snapshot();
    const collect::Sources sources({QFile::encodeName(dir.filePath(QStringLiteral("in")))});
    // Counting needs no reading of contents, so it cannot know that the big file will be refused.
    const qint64 counted = sources.count();
    const Walked w = walk(dir.filePath(QStringLiteral("in")));
    QCOMPARE(counted, qint64(w.files.size()) + 1); // the big file is counted and refused
    // Five plain files, two from the zip and one from the .tar.gz make 8; the count is 9 with the
    // big one. The text file in the second archive is in neither number.
    QCOMPARE(int(w.files.size()), 8);
    QCOMPARE(int(w.problems.size()), 1);
    QCOMPARE(snapshot(), before);
}

void TestSources::namesUnderAnyLocale_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("locale"); // LC_ALL; empty: no locale variable at all
    // Two formats under three settings make six rows. The empty one stands for a process started
    // with no locale variables, which ends up in the C locale.
    for (const char *format : {"7z", "zip"}) {
        for (const char *locale : {"C", "POSIX", ""})
            QTest::addRow("%s, %s", format, *locale ? locale : "empty environment")
                << QString::fromLatin1(format) << QByteArray(locale);
    }
}

// Members named in Cyrillic, in a 7z (names in UTF-16) and in a zip that marks its names as
// UTF-8, are read whatever the locale, and their names come out as UTF-8.
void TestSources::namesUnderAnyLocale()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, locale);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("школа.") + format);
    std::vector<archives::Member> members;
    for (int i = 1; i <= 5; ++i)
        members.push_back({QStringLiteral("Школа 5/1405093%1.dat").arg(i).toUtf8(), resultsBytes(i)});
    {
        // Written in UTF-8, whatever this test runs under.
        locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        QVERIFY(utf8);
        // uselocale changes the locale of this thread only. It is undone before the error is
        // checked, because a failed check leaves the function at once.
        const locale_t old = ::uselocale(utf8);
        const QString error = archives::write(path, format, members, format == QLatin1String("zip") ? "zip:hdrcharset=UTF-8" : nullptr);
        ::uselocale(old);
        ::freelocale(utf8);
        QCOMPARE(error, QString());
    }

    // The name is copied into a byte array, since the string that setlocale returns may be
    // overwritten by the next call.
    const QByteArray saved(std::setlocale(LC_ALL, nullptr));
    QHash<QByteArray, QByteArray> env;
    // LC_ALL overrides the other variables, but all four are cleared so that the empty case is
    // really empty whatever the machine has set.
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
        env.insert(name, qgetenv(name));
        qunsetenv(name);
    }
    if (!locale.isEmpty())
        qputenv("LC_ALL", locale);
    // An empty name tells the C library to take its locale from the environment just prepared;
    // changing the variables alone would have no effect on a running program.
    std::setlocale(LC_ALL, "");
    const Walked w = walk(path);
    std::setlocale(LC_ALL, saved.constData());
    // Locale and environment are both put back before the checks, so a failure here cannot affect
    // later tests. A variable that was unset or empty before ends up unset.
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.value().isEmpty())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }

    QVERIFY2(w.problems.empty(), qPrintable(w.problemText()));
    QCOMPARE(int(w.files.size()), 5);
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(w.files[size_t(i - 1)].source, path + QStringLiteral("!Школа 5/1405093%1.dat").arg(i));
        QCOMPARE(w.files[size_t(i - 1)].bytes, resultsBytes(i));
    }
}

// The rows damage the compressed data itself and then the parts of the trailer after it, which a
// reader reaches only once all the members have already come out.
void TestSources::damagedStreams_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addRow("one digit changed in the data") << "data";
    QTest::addRow("checksum") << "crc";
    QTest::addRow("length") << "length";
    QTest::addRow("cut in the trailer") << "cut";
}

// One byte wrong anywhere in a .tar.gz makes the whole archive bad: none of its files is
// taken, not even those that look whole.
void TestSources::damagedStreams()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mail.tar.gz"));
    // Deflate at level 0 keeps the bytes as they are: a changed digit is still a good file.
    const QByteArray first = QByteArray("05.03.2010\r\n34\r\n23\r\n8\r\n1,3,3\r\n2,3,3\r\n");
    QCOMPARE(archives::write(path, QStringLiteral("tar.gz"), {{"1.dat", first}, {"2.dat", resultsBytes(2)}},
                             "gzip:compression-level=0"),
             QString());
    QByteArray bytes = readFile(path);
    // Shows that the archive is sound before it is damaged, so the empty result later can only
    // come from the damage.
    QCOMPARE(walk(path).files.size(), size_t(2)); // whole, both are read
    if (damage == QLatin1String("data")) {
        const qsizetype at = bytes.indexOf("1,3,3");
        QVERIFY(at > 0);
        // Turns "1,3,3" into "1,3,4", which is still a well-formed answer. Nothing in the file
        // itself betrays the change; only the checksum at the end of the stream does.
        bytes[at + 4] = '4';
    } else if (damage == QLatin1String("crc")) {
        // A gzip stream ends with eight bytes, four of checksum and then four of length, so the
        // offsets 8 and 4 from the end are the first byte of each. Flipping a bit with XOR changes
        // the byte whatever its value.
        bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 0x01);
    } else if (damage == QLatin1String("length")) {
        bytes[bytes.size() - 4] = char(bytes[bytes.size() - 4] ^ 0x01);
    } else {
        // Leaves five bytes of the trailer: the whole checksum but only one byte of the length.
        bytes.chop(3);
    }
    QVERIFY(writeFile(path, bytes));
    const Walked w = walk(path);
    QVERIFY2(w.files.empty(), qPrintable(w.sources().join(QLatin1Char('\n'))));
    QCOMPARE(int(w.problems.size()), 1);
    // The problem names the archive and no member, because the damage cannot be pinned to one of
    // them.
    QCOMPARE(w.problems[0].source, path);
    QVERIFY2(w.problems[0].reason.contains(QStringLiteral("ни один файл из этого архива не собран")),
             qPrintable(w.problems[0].reason));
}

// A .tar that stops right after a member is reported as cut; the members before are kept.
void TestSources::cutTar()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mail.tar"));
    std::vector<archives::Member> members;
    for (int i = 1; i <= 5; ++i)
        members.push_back({QByteArray::number(14050930 + i) + ".dat", resultsBytes(i)});
    QCOMPARE(archives::write(path, QStringLiteral("tar"), members), QString());
    // The uncut archive has to pass without problems first, so that the complaint after the cut is
    // known to come from the cut.
    const Walked whole = walk(path);
    QVERIFY2(whole.problems.empty(), qPrintable(whole.problemText()));
    QCOMPARE(int(whole.files.size()), 5);
    // Each member is a header block and a data block: cut after the second.
    QFile f(path);
    // Tar works in blocks of 512 bytes and these members fit in one each, so a member takes 1024
    // and two take 2048. The cut leaves no half member, only the end marks are missing, and that
    // alone must be noticed.
    QVERIFY(f.resize(2 * 1024));
    const Walked w = walk(path);
    QCOMPARE(w.sources(), (QStringList{path + QStringLiteral("!14050931.dat"), path + QStringLiteral("!14050932.dat")}));
    QCOMPARE(int(w.problems.size()), 1);
    QCOMPARE(w.problems[0].source, path);
    QVERIFY2(w.problems[0].reason.contains(QStringLiteral("архив обрезан")), qPrintable(w.problems[0].reason));
}

// A folder taken away after its parent was listed is a problem, not a silent gap.
void TestSources::folderGoneDuringTheWalk()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    QVERIFY(writeFile(in + QStringLiteral("a/00000001.dat"), resultsBytes(1)));
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeFile(in + QStringLiteral("b/school/%1.dat").arg(10000000 + i), resultsBytes(i)));
    Walked w;
    collect::Sources({QFile::encodeName(dir.filePath(QStringLiteral("in")))})
        .walk(
            [&](collect::FoundFile &f) {
                w.files.push_back(f);
                // The first file comes from folder a. By then the parent has been listed, so b is
                // known but not yet entered, and that is the moment it is removed.
                if (w.files.size() == 1)
                    QDir(in + QStringLiteral("b")).removeRecursively();
                return true;
            },
            [&](const collect::SourceProblem &p) { w.problems.push_back(p); });
    // The problem is reported once, for b itself. The three files below it were never seen, so
    // they cannot be listed.
    QCOMPARE(int(w.files.size()), 1);
    QCOMPARE(int(w.problems.size()), 1);
    QCOMPARE(w.problems[0].source, in + QStringLiteral("b"));
    QVERIFY2(w.problems[0].reason.contains(QStringLiteral("пропал во время сбора")), qPrintable(w.problems[0].reason));
}

// A file written to while it is read is left out and reported, never taken half-written.
void TestSources::fileChangingWhileRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("14050934.dat"));
    // The file is large enough for a read to take some time, but stays below the 4 MB limit, so
    // its size is never the reason for refusing it.
    const QByteArray start = resultsBytes(1) + QByteArray(3 * 1024 * 1024, '\n');
    QVERIFY(writeFile(path, start));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return;
        // The writes wrap round within the first 2 MiB of a 3 MiB file, so the length never
        // changes. A reader that compared only sizes would notice nothing.
        for (qint64 n = 0; !stop.load(); ++n) {
            f.seek(n % (2 * 1024 * 1024));
            f.write("1,9,9\r\n");
            // Qt buffers writes, so they are pushed out before the time is set; a later flush
            // would replace it with the current time.
            f.flush();
            // The access time is left alone and the modification time moves on by a full second
            // with each write. Two writes close together thus never share a time stamp.
            struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + n, 0}};
            ::futimens(f.handle(), times);
        }
    });
    // Read by the walk, and read after it on another thread's behalf: both see the change.
    int changed[2] = {0, 0};
    int taken = 0;
    // Whether a read meets a write is a matter of chance, so the rounds alternate between the two
    // ways of reading until each has noticed a change, with 400 as the limit.
    for (int round = 0; round < 400 && (changed[0] == 0 || changed[1] == 0); ++round) {
        const int later = round % 2;
        const Walked w = walkOnce({QFile::encodeName(path)},
                                  later ? collect::Sources::Reading::Later : collect::Sources::Reading::Now);
        // A read that falls between two writes may take the file, and that is no fault. The number
        // is kept only for the message.
        taken += int(w.files.size());
        for (const collect::SourceProblem &p : w.problems) {
            QVERIFY2(p.reason.contains(QStringLiteral("менялся, пока его читали")), qPrintable(p.reason));
            QVERIFY(p.resultsFile);
            ++changed[later];
        }
    }
    // The writer looks at this flag on each turn, so it must be set before the join or the join
    // would never return.
    stop.store(true);
    writer.join();
    QVERIFY2(changed[0] > 0 && changed[1] > 0,
             qPrintable(QStringLiteral("taken whole %1 times while written").arg(taken)));
    // Still now, the file is taken.
    QCOMPARE(int(walk(path).files.size()), 1);
}

// Files handed over unread and changed before they are read: each told as the walk would
// tell it, or taken as what is there now (a link in a plain file's place marked as one).
void TestSources::changedBetweenWalkAndRead()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    for (int i = 1; i <= 5; ++i)
        QVERIFY(writeFile(in + QStringLiteral("%1.dat").arg(i), resultsBytes(i)));
    // This file lies outside the folder that is walked, so it can be reached only through the link
    // made later.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("other.dat")), resultsBytes(9)));
    std::vector<collect::FoundFile> found;
    QVERIFY(collect::Sources({QFile::encodeName(dir.filePath(QStringLiteral("in")))})
                .walk(
                    [&](collect::FoundFile &f) {
                        found.push_back(f);
                        return true;
                    },
                    [](const collect::SourceProblem &p) { QFAIL(qPrintable(p.source + p.reason)); }, {},
                    collect::Sources::Reading::Later));
    QCOMPARE(int(found.size()), 5);
    for (const collect::FoundFile &f : found) {
        // In this mode the walk hands over the path and leaves the bytes empty, so the content is
        // fixed by what is on disk when the reader gets to it.
        QVERIFY(f.bytes.isEmpty());
        QCOMPARE(f.path, QFile::encodeName(in + f.fileName));
    }
    // File 1 stays as it was. File 2 grows past the limit, 3 disappears, 4 loses its permissions
    // and 5 becomes a link, in the order in which they are checked below.
    QVERIFY(writeFile(in + QStringLiteral("2.dat"), QByteArray(5 * 1024 * 1024, '1')));
    QVERIFY(QFile::remove(in + QStringLiteral("3.dat")));
    QVERIFY(QFile::setPermissions(in + QStringLiteral("4.dat"), QFileDevice::Permissions()));
    QVERIFY(QFile::remove(in + QStringLiteral("5.dat")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("other.dat")), in + QStringLiteral("5.dat")));

    struct Read
    {
        bool ok = false;
        collect::SourceProblem problem;
    };
    // The list has its full size before the thread starts, so the thread only fills in existing
    // entries and nothing is moved in memory.
    std::vector<Read> read(found.size());
    {
        // The rights are lowered before the thread is created, because a new thread inherits the
        // capabilities of the one that starts it.
        PermissionsHold hold;
        if (!hold.ok())
            QSKIP("running as root, and root's right to read every file could not be set aside");
        // On another thread, as a collection reads them.
        std::thread reading([&] {
            collect::FileReader reader;
            for (std::size_t i = 0; i < found.size(); ++i)
                read[i].ok = reader.read(found[i], read[i].problem);
        });
        // Waits for the reader to finish before the rights are restored and before its results are
        // looked at, so neither needs a lock.
        reading.join();
    }
    QVERIFY(read[0].ok);
    QCOMPARE(found[0].bytes, resultsBytes(1));
    QVERIFY(!found[0].link);
    // Holds the expected reasons for files 2, 3 and 4, which have the indexes 1 to 3, so the loop
    // looks them up with i - 1.
    const QString reasons[] = {QStringLiteral("больше 4 МБ (5,0 МБ)"), QStringLiteral("пропал во время сбора"),
                               QStringLiteral("нет права на чтение")};
    for (int i = 1; i <= 3; ++i) {
        QVERIFY2(!read[i].ok, qPrintable(found[i].fileName));
        QCOMPARE(read[i].problem.source, in + found[i].fileName);
        QVERIFY2(read[i].problem.reason.contains(reasons[i - 1]), qPrintable(read[i].problem.reason));
        QVERIFY(read[i].problem.resultsFile);
        QVERIFY(found[i].bytes.isEmpty());
    }
    QVERIFY(read[4].ok);
    QCOMPARE(found[4].bytes, resultsBytes(9));
    // The mark was set by the reader: when the walk met this name, it was still a plain file.
    QVERIFY(found[4].link);
}

// The temporary copies of nested archives on disk at one moment share one budget: a tar of 1,100
// school zips is read whole, one copy at a time, while an archive in an archive that would take
// more than the budget together is refused (the budget here 64 KiB, each school zip about 2 KiB).
void TestSources::temporaryCopiesBudget()
{
    QTemporaryDir dir;
    QByteArray noise(40 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    std::vector<archives::Member> schools;
    for (int n = 0; n < 1100; ++n) {
        const QString zip = dir.filePath(QStringLiteral("school.zip"));
        QCOMPARE(archives::write(zip, QStringLiteral("zip-stored"),
                                 {{"1.dat", resultsBytes(n)}, {"noise.bin", noise.left(1024) + QByteArray::number(n)}}),
                 QString());
        schools.push_back({"school " + QByteArray::number(n) + ".zip", readFile(zip)});
    }
    const QString tar = dir.filePath(QStringLiteral("region.tar"));
    QCOMPARE(archives::write(tar, QStringLiteral("tar"), schools), QString());

    // a.zip holds inner.zip: a's copy and inner's together are over the budget.
    const QString inner = dir.filePath(QStringLiteral("inner.zip"));
    QCOMPARE(archives::write(inner, QStringLiteral("zip-stored"), {{"2.dat", resultsBytes(2)}, {"noise.bin", noise}}),
             QString());
    const QString a = dir.filePath(QStringLiteral("a.zip"));
    QCOMPARE(archives::write(a, QStringLiteral("zip-stored"),
                             {{"1.dat", resultsBytes(1)}, {"inner.zip", readFile(inner)}}),
             QString());
    const QString mail = dir.filePath(QStringLiteral("mail.zip"));
    QCOMPARE(archives::write(mail, QStringLiteral("zip"), {{"a.zip", readFile(a)}}), QString());

    collect::setTemporaryBudgetForTests(64 * 1024);
    const Walked region = walk(tar);
    const Walked nested = walk(mail);
    collect::setTemporaryBudgetForTests(qint64(1) << 30);
    QVERIFY2(region.problems.empty(), qPrintable(region.problems.empty() ? QString() : region.problems[0].reason));
    QCOMPARE(int(region.files.size()), 1100);
    QCOMPARE(nested.sources(), QStringList{mail + QStringLiteral("!a.zip!1.dat")});
    QCOMPARE(int(nested.problems.size()), 1);
    QCOMPARE(nested.problems[0].source, mail + QStringLiteral("!a.zip!inner.zip"));
    QVERIFY2(nested.problems[0].reason.contains(QStringLiteral("больше 1 ГБ")), qPrintable(nested.problems[0].reason));
    // With the whole budget, all of it.
    QCOMPARE(int(walk(mail).files.size()), 2);
}

namespace {

void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// A zip as Windows Explorer writes one: stored members whose names are bytes of the OEM code page,
// general purpose flag 0 (no UTF-8 mark), made on MS-DOS; with utf8, the name is UTF-8 and marked
// so (bit 11), as Explorer does for a name the code page lacks.
QByteArray explorerZip(const std::vector<std::pair<QByteArray, bool>> &names, const QByteArray &content)
{
    QByteArray out, central;
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
    for (const auto &[name, utf8] : names) {
        const quint32 offset = quint32(out.size());
        const quint32 flags = utf8 ? 0x0800 : 0;
        const auto fields = [&](QByteArray &to) {
            putLe(to, 20, 2);             // version needed
            putLe(to, flags, 2);
            putLe(to, 0, 2);              // stored
            putLe(to, 0x6000, 2);         // 12:00
            putLe(to, (46 << 9) | (3 << 5) | 5, 2); // 5 March 2026
            putLe(to, crc, 4);
            putLe(to, quint32(content.size()), 4);
            putLe(to, quint32(content.size()), 4);
            putLe(to, quint32(name.size()), 2);
            putLe(to, 0, 2);              // no extra field
        };
        putLe(out, 0x04034b50, 4);
        fields(out);
        out += name + content;
        putLe(central, 0x02014b50, 4);
        putLe(central, 20, 2); // made on MS-DOS
        fields(central);
        putLe(central, 0, 2); // comment
        putLe(central, 0, 2); // disk
        putLe(central, 0, 2); // internal attributes
        putLe(central, 0x20, 4); // archive bit
        putLe(central, offset, 4);
        central += name;
    }
    const quint32 start = quint32(out.size());
    out += central;
    putLe(out, 0x06054b50, 4);
    putLe(out, 0, 4);
    putLe(out, quint32(names.size()), 2);
    putLe(out, quint32(names.size()), 2);
    putLe(out, quint32(central.size()), 4);
    putLe(out, start, 4);
    putLe(out, 0, 2);
    return out;
}

} // namespace

// Windows Explorer's zips mark no name as UTF-8: the names are in the OEM code page, CP866 for
// a Russian Windows, and are read so; a name marked UTF-8 stays UTF-8.
void TestSources::explorerZipNamesInCp866()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("Школы.zip"));
    // «Школа 1/14050934.dat» and «Гимназия №2/14050935.dat» in CP866; «Лицей 3» in UTF-8, marked.
    QVERIFY(writeFile(zip, explorerZip({{"\x98\xAA\xAE\xAB\xA0 1/14050934.dat", false},
                                        {"\x83\xA8\xAC\xAD\xA0\xA7\xA8\xEF \xFC" "2/14050935.dat", false},
                                        {QStringLiteral("Лицей 3/14050936.dat").toUtf8(), true}},
                                       resultsBytes(1))));
    const Walked w = walk(zip);
    QVERIFY2(w.problems.empty(), qPrintable(w.problems.empty() ? QString() : w.problems[0].reason));
    QCOMPARE(w.sources(), (QStringList{zip + QStringLiteral("!Школа 1/14050934.dat"),
                                       zip + QStringLiteral("!Гимназия №2/14050935.dat"),
                                       zip + QStringLiteral("!Лицей 3/14050936.dat")}));
}

// A tar made inside the folder it holds names its members "./школа 5/…": shown without the "./".
void TestSources::tarMadeInItsFolder()
{
    QTemporaryDir dir;
    const QString tar = dir.filePath(QStringLiteral("u.tar"));
    QCOMPARE(archives::write(tar, QStringLiteral("tar"), {{"./школа 5/14050934.dat", resultsBytes(1)}}), QString());
    const Walked w = walk(tar);
    QCOMPARE(w.sources(), QStringList{tar + QStringLiteral("!школа 5/14050934.dat")});
}

// No graphical application is created, so these tests also run on a machine without a display.
QTEST_GUILESS_MAIN(TestSources)
#include "test_sources.moc"
