#pragma once

#include "collect/Sources.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct archive;
struct archive_entry;

// Archives (.zip, .7z, .rar, .tar.gz, .tgz, .tar, compressed with gzip, bzip2 or xz) read in
// place from an open file: their results files inflated into memory, archives inside them
// copied to nameless temporary files and read in turn, every fault told and the reading
// going on where the archive lets it. Used by the walk of the sources (Sources.cpp).
namespace collect {

// Where an archive's reading goes: its results files, its faults, and whether to go on.
class ArchiveSink
{
public:
    // Asked before each member; false stops the reading.
    virtual bool goOn() = 0;
    virtual void problem(const QString &source, const QString &reason, bool resultsFile = false) = 0;
    // A results file read whole out of the archive.
    virtual void deliver(FoundFile &file) = 0;
    // Counting only: a member named as a results file.
    virtual void countMember() = 0;

protected:
    ~ArchiveSink() = default;
};

class ArchiveReader
{
public:
    // counting: the members named as results files are counted (nothing inflated, no archive
    // inside opened, no stream checked).
    ArchiveReader(ArchiveSink &sink, bool counting);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    // The archive in the open file fd (read from its start), shown as display.
    void read(int fd, const QString &display);

private:
    static QByteArray memberName(struct archive_entry *e);
    void archive(int fd, const QString &display, int depth);
    bool skipped(struct archive *a);
    bool streamWhole(int fd, const QString &display);
    bool member(struct archive *a, struct archive_entry *entry, const QString &display, const QString &fileName);
    bool nested(struct archive *a, struct archive_entry *entry, const QString &display, int depth);

    ArchiveSink &m_sink;
    const bool m_counting;
    qint64 m_memberEnd = 0;          // where the last member of the archive being read ends
    qint64 m_temporaryBytes = 0;     // in the temporary copies on disk now
    std::vector<QByteArray> m_chain; // the SHA-256 of each nested archive being read, outermost first
    // One buffer for every read: a member is copied out whole before a nested archive is
    // opened, so no two reads share it at once.
    QByteArray m_buffer;
};

} // namespace collect
