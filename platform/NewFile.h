#pragma once

#include <QByteArray>
#include <QDateTime>

#include <vector>

// Writing a new file whole and never replacing anything: the bytes go to a temporary file in
// the folder, are synced to the disk, and the file is then given its name by a step that fails
// rather than replace what stands there. Folders and names are the bytes the system uses
// (on Windows, UTF-8 of the wide names), so a folder whose name is not UTF-8 works as well.
// Errors are errno values (EEXIST never: a taken name is an outcome of its own).
namespace newfile {

// The folder the process runs in, as the system gives it; empty if it cannot be read.
QByteArray currentFolder();

// The volume a folder is on, recorded for a folder when the program starts in it: a save goes
// only to that volume, or to the same volume mounted again (a stick pulled out and put back),
// never to whatever the folder's path leads to once the volume is gone (the empty mount point
// of the disk beneath it). The volume is known by the file system's UUID where the system
// lists one (/dev/disk/by-uuid: the serial of a FAT stick, the UUID of ext4), else by the
// file system's own id (statfs, taken from the UUID on ext4, btrfs, xfs). A file system known
// by neither (FUSE: sshfs, bindfs, FAT and exFAT through FUSE), whose device number changes with
// every mount, gets a mark of its own in the folder, a small hidden file ".vespra-folder" holding
// a random number: the folder is the same while it holds that mark, so a FUSE mount made anew
// over the same files is found again, and the empty mount point of a pulled stick, or another
// file system in its place, is not. Without a mark (a folder that cannot be written), the
// device number tells. Returns the folder. A Writer of a pinned folder that finds another volume there
// fails with EXDEV and writes nothing.
QByteArray pinFolder(const QByteArray &folder);

// How a temporary file is given its name (POSIX; on Windows a move that never replaces does
// it all). A writer starts at Rename and goes on down the list where the file system lacks a
// route: a rename that never replaces; a hard link (then the temporary name goes); on file
// systems with neither (FAT, exFAT), the name claimed by creating it exclusively and the
// temporary file renamed over the empty placeholder this save owns; and last, where the file
// system refuses even that rename because a file stands there (fusefat 0.3 renames onto no
// existing file: EEXIST), the placeholder removed and a plain rename, which such a file
// system makes only where nothing stands. Plain is never a start route: a writer comes to it
// only from what the file system did.
enum class Route { Rename, Link, Exclusive, Plain };

// Tests only: the route new writers start at (Rename unless set); from there a writer still
// falls back along the routes after it where the file system refuses one.
void setRouteForTests(Route route);

// Tests only: renames behave as on a file system that renames onto no existing file (fusefat
// 0.3): a rename onto a name that stands fails with EEXIST and changes nothing.
void setRenameOverRefusedForTests(bool refused);

struct Outcome
{
    enum Status {
        Saved, // the file stands under its name, synced, in the folder the path names now
        Taken, // something stands under that name; nothing changed but, on a file system that
               // renames onto no file, this save's empty placeholder there that could not be
               // removed (then among leftovers())
        Failed
    } status = Failed;
    int error = 0;
    // Failed, yet the file stands under its name: it is there, but the system did not confirm
    // that it is on the disk. It must not be written a second time; confirm() checks it again.
    bool landed = false;
    // Files of this save that could not be removed (a temporary file, or the empty
    // placeholder of the exclusive route), with the error of the last attempt.
    std::vector<QByteArray> leftovers;
    int leftoverError = 0;
};

// One new file in one folder: stage() the bytes, then publish() them under a name, trying
// further names while the result is Taken; discard() removes what did not get a name.
class Writer
{
public:
    explicit Writer(QByteArray folder);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Opens the folder by its path and writes the bytes to a new temporary file there, synced.
    // 0 or the error; on an error nothing is left, or the temporary name is in leftovers().
    int stage(const QByteArray &bytes);

    // Takes an existing temporary file of the folder (a leftover of an earlier run) as the
    // staged file, syncing it first; it is never removed by this writer. 0 or the error.
    int adopt(const QByteArray &temporaryName);

    Outcome publish(const QByteArray &name);

    // Removes the staged file unless it got a name; 0 or the error (its name then stays in
    // leftovers()).
    int discard();

    // A file that publish() left landed but unconfirmed: still there with exactly these
    // bytes? Then it is synced again (Saved, or Failed and landed). If the folder opens and the
    // file is gone from it or differs, Failed with ENOENT and not landed: it must be written
    // anew. If the folder cannot be opened, Failed and still landed.
    Outcome confirm(const QByteArray &name, const QByteArray &bytes);

    const QByteArray &temporaryName() const { return m_tmpName; }
    const std::vector<QByteArray> &leftovers() const { return m_leftovers; }
    int leftoverError() const { return m_leftoverError; }

private:
    int openFolder();
    Outcome landed(const QByteArray &name, int fileFd);
    void closeAll();

    QByteArray m_folder;
    Route m_route = Route::Rename;
    bool m_published = false;
    bool m_adopted = false;
    QByteArray m_tmpName;
    std::vector<QByteArray> m_leftovers;
    int m_leftoverError = 0;
#ifdef _WIN32
    QByteArray m_tmpPath;
#else
    int m_dirFd = -1;
    bool m_dirReadable = false;
    int m_fd = -1;
    unsigned long long m_dirDev = 0, m_dirIno = 0;
#endif
};

// The program's own temporary files in a folder: a name of the form the Writer gives, a plain
// file (no link) held by no save at this moment.
struct Leftover
{
    QByteArray name;
    QDateTime modified; // local time of its last write
    bool twin = false;  // it has a second name: the file it became already stands elsewhere
};
std::vector<Leftover> leftovers(const QByteArray &folder);

// Reads a file of the folder whole (a temporary one or a results file); false on an error.
bool readFile(const QByteArray &folder, const QByteArray &name, QByteArray &bytes);

// Removes a file of the folder; 0 or the error.
int removeFile(const QByteArray &folder, const QByteArray &name);

// Cuts a file of the folder to nothing and syncs it, for a file that must stop holding what
// it holds but cannot be removed (a folder where names may be made but not taken away); 0 or
// the error. A file that has a second name (a results file as well) is left whole: EMLINK.
int emptyFile(const QByteArray &folder, const QByteArray &name);

// True for a name of the form of the Writer's temporary files.
bool isTemporaryName(const QByteArray &name);

} // namespace newfile
