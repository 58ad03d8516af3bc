#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Where results files are found: folders (searched through, following links to folders but
// never round a loop), single files, and archives (.zip, .7z, .rar, .tar.gz, .tgz, .tar) on
// disk, in the folders and inside other archives, read in place. Nothing found is ever
// changed: every file and archive is opened for reading only.
//
// The files come from many machines and sticks and are treated as hostile: a file larger
// than any results file can be is refused before it is read, an archive member is
// refused as soon as it inflates past that, and every fault (an unreadable file, a corrupt
// or encrypted archive, a loop of links) is reported and the walk goes on.
namespace collect {

// The largest file taken for a results file: real ones hold a few kilobytes.
constexpr qint64 MaxResultsFileSize = 4 * 1024 * 1024;

struct FoundFile
{
    QByteArray bytes;
    QString fileName; // its own name ("14050934.dat")
    QString source;   // where it is: "sticks/a/14050934.dat", "mail.zip!school 5/14050934.dat"
    bool link = false; // reached through a symbolic link named .dat: its bytes are another file's
    // Set by a walk that leaves the files on disk to be read later (Sources::Reading::Later):
    // the path to open, the bytes still empty. listedOnly: seen only in its folder's list, as
    // a plain file, not yet looked at on its own.
    QByteArray path;
    bool listedOnly = false;
};

struct SourceProblem
{
    QString source;
    QString reason;           // in Russian, for the researcher
    bool resultsFile = false; // a results file that could not be read (not an archive or a folder)
};

// A name for the screen from a name in any bytes: UTF-8 where the bytes are UTF-8, every
// other byte and every control character as \xNN, so no name is lost or breaks a line, and a
// backslash doubled, so that a name holding the text \xE0 is not shown as the byte E0.
QString displayName(const QByteArray &name);

// A path made absolute (from the current folder) and without "." and ".." parts or doubled
// slashes; symbolic links are left as named, except one that ".." follows, which is resolved
// so that the path still names what the system would open.
QByteArray normalisedPath(const QByteArray &path);

// Tests only: the bytes the temporary copies of nested archives on disk at one moment may take
// together (1 GiB unless set).
void setTemporaryBudgetForTests(qint64 bytes);

// Whether a name (any case) is that of a results file or an archive the walk reads.
bool isResultsFileName(const QByteArray &name);
bool isArchiveName(const QByteArray &name);

// Reads the results files on disk that a walk left unread, on any thread (one reader to a
// thread), with every check the walk itself makes when it reads them.
class FileReader
{
public:
    // The bytes of file.path into file.bytes; false, and why into problem (in the walk's own
    // words, for the file's source), where the file is not taken.
    bool read(FoundFile &file, SourceProblem &problem);
};

class Sources
{
public:
    // Paths as the system names them (bytes, not necessarily UTF-8), opened by those bytes.
    // Files are shown under normalised absolute paths (normalisedPath).
    explicit Sources(std::vector<QByteArray> paths);

    using FileSink = std::function<bool(FoundFile &file)>; // false stops the walk
    using ProblemSink = std::function<void(const SourceProblem &problem)>;

    // Files on disk read by the walk itself, or handed over unread (path set) for a
    // FileReader to read elsewhere: archive members are always read by the walk.
    enum class Reading { Now, Later };

    // Every results file, in a fixed order (names sorted within a folder, members in
    // archive order). keepGoing is asked now and then, also between files; false from it or
    // from the sink stops the walk, and walk() returns false. With Reading::Later a file the
    // walk would find unreadable comes to onFile all the same, and the FileReader tells what
    // the walk would have told, at the same place in the order.
    bool walk(const FileSink &onFile, const ProblemSink &onProblem, const std::function<bool()> &keepGoing = {},
              Reading reading = Reading::Now) const;

    // How many results files the walk will meet, counted from names alone: archives inside
    // archives are not opened, so their files are not in the count. keepGoing is asked
    // now and then; false stops the count.
    qint64 count(const std::function<bool()> &keepGoing = {}) const;

private:
    std::vector<QByteArray> m_paths;
};

} // namespace collect
