#pragma once

#include "collect/Export.h"
#include "collect/Variables.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <atomic>

// What the three exports share: the surveys, the files written under a temporary name,
// progress.
namespace collect::exportsupport {

// Makes the folder where it is missing; false and the reason (the system's, named) where it
// cannot be made.
bool prepareFolder(const QString &folder, QString *error);

// A message naming the file and the reason.
QString fileError(const QString &path, const QString &reason);

// The reason of a failed write or sync, from the system's error number, in Russian for the
// common ones (a full disk, the user's quota, an input or output error).
QString systemReason(int error);

// Every file of the tables and the report is written whole or not at all: under a temporary
// name in its own folder, which it loses for its own name only at commit(), replacing an
// earlier file of that name. Every write is checked, and commit() flushes and syncs the file to
// the disk before it is renamed: a short write, a full disk, the quota or an input or output
// error fail it with the reason. Anything short of commit() (a failure, a cancel, an exception)
// discards what was written, and the earlier file stays as it was. A symbolic link under the
// name is replaced, as any earlier file is: the file it points to is never written.
class OutputFile
{
public:
    // Through device() (QSaveFile), or ByName for a library that opens the file itself by
    // the name temporaryPath() gives (libxlsxwriter): then commit() renames it.
    enum Mode { Stream, ByName };
    explicit OutputFile(QString path, Mode mode = Stream);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // false and the message naming the file.
    bool open(QString *error);
    QIODevice &device() { return *m_device; }
    // false once a write failed (the first failure is kept for commit() to tell).
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool failed() const { return m_failed; }
    // Why the first failed write failed ("на диске нет места").
    const QString &failureReason() const { return m_reason; }
    // The name a ByName file is written under (for the library to open it by).
    const QString &temporaryPath() const { return m_unnamed >= 0 ? m_unnamedPath : m_part; }
    const QString &path() const { return m_path; }

    // Gives the file its name; false and the message naming the file where the writes or
    // the renaming failed (the file is then discarded).
    bool commit(QString *error);
    void discard();

private:
    QString m_path;
    Mode m_mode;
    QString m_part;
    QString m_unnamedPath;
    // QSaveFile writes beside the file a link points to: under a link's name the file is
    // written as m_part here and renamed over the link, as a ByName file is.
    bool m_renamed = false;
    QSaveFile m_save;
    QFile m_named;
    QIODevice *m_device = &m_save;
    bool m_open = false;
    // ByName where the file system can: the file the library writes by the name
    // /proc/self/fd/N has no name of its own in the folder until commit() links it there, so an
    // export killed meanwhile leaves nothing behind.
    int m_unnamed = -1;
    bool m_failed = false;
    QString m_reason; // of the first failed write
    bool fail(int error);
    bool syncAndClose(QString *error);
};

// The message of an export or a report stopped by its cancel.
QString cancelledText();

// Respondents done of the total, told now and then; whether to go on (cancel not set).
class Progress
{
public:
    Progress(const std::function<void(qint64, qint64)> &report, qint64 total, const std::atomic<bool> *cancel = nullptr)
        : m_report(report), m_total(total), m_cancel(cancel)
    { }
    // false once the cancel is set: the caller stops.
    bool step()
    {
        ++m_done;
        if (m_report && (m_done % 512 == 0 || m_done == m_total))
            m_report(m_done, m_total);
        return !cancelled();
    }
    void start()
    {
        if (m_report)
            m_report(m_done, m_total);
    }
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

private:
    std::function<void(qint64, qint64)> m_report;
    qint64 m_total = 0;
    qint64 m_done = 0;
    const std::atomic<bool> *m_cancel = nullptr;
};

// The number of respondents of the surveys under the selection (its territory).
bool countRespondents(Store &store, const std::vector<int> &codes, const Selection &selection, qint64 &total,
                      QString *error);

Selection oneSurvey(const Selection &selection, int code);

// What the tables of the store number and label beyond a survey: its schools and waves, and
// the weights of options.weights. false and the message where the store cannot say.
bool tableContext(Store &store, const ExportOptions &options, const std::vector<int> &codes, TableContext &context,
                  QString *error);

// The note for a table with single-choice questions answered twice (files edited by hand).
QString doubledNote(const QString &path, qint64 count);

} // namespace collect::exportsupport
