/*
 * Prepares what an export needs from the store and the disk, and writes files so that the final
 * name only appears once the content is whole. Survey codes, counts, weights and numbering are
 * gathered first, each step stopping at the first error. An OutputFile then goes through open,
 * writes and commit; it works through QSaveFile, or through a ".part" name or an unnamed file that
 * commit renames into place. The first write error is remembered, makes later writes fail at once
 * and is reported by commit, while discard clears up whatever was not committed.
 */
#include "collect/ExportSupport.h"

#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"
#include "results/ResultCodes.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace collect {

// An empty selection.surveys means every survey in the store, narrowed by the filter if there is
// one. Named surveys are checked, sorted and kept even when nobody in them matches: {7, 3, 7}
// gives {3, 7} if both codes exist.
bool exportedSurveys(Store &store, const Selection &selection, std::vector<int> &codes, QString *error)
{
    codes.clear();
    if (selection.surveys.empty()) {
        QString why;
        codes = store.surveysPresent(&why);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        // Filtered: only the surveys that have someone to show.
        if (selection.filtered()) {
            std::vector<int> kept;
            for (const int code : codes) {
                // Either a negative count or a message means the store failed; a plain 0 only
                // drops the survey.
                const qint64 n = store.respondentCount(exportsupport::oneSurvey(selection, code), &why);
                if (n < 0 || !why.isEmpty()) {
                    if (error)
                        *error = why;
                    return false;
                }
                if (n > 0)
                    kept.push_back(code);
            }
            codes = std::move(kept);
        }
        return true;
    }
    for (const int code : selection.surveys) {
        // One unknown code fails the whole call instead of being skipped.
        if (!survey(code)) {
            if (error)
                *error = QStringLiteral("Анкеты с кодом %1 нет: %2.").arg(code).arg(codes::ValidSurveyCodes);
            return false;
        }
        // A repeated code would have its respondents counted twice and its file written twice.
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    return true;
}

QString tableFileName(const SurveyInfo &info, const QString &extension)
{
    return safeFileName(surveyTitle(info)) + extension;
}

namespace exportsupport {

bool prepareFolder(const QString &folder, QString *error)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    // The folder is looked at even without an error code, because what stands at the path may be
    // something else; that is the code 0 case below.
    if (!ec && QFileInfo(folder).isDir())
        return true;
    if (!error)
        return false;
    // Why, as the system said it: a full disk is not a missing right.
    const int code = ec.value();
    const QString why = code == 0 || code == EEXIST || code == ENOTDIR ? QStringLiteral("на этом месте файл, а не папка")
                                                                        : systemReason(code);
    *error = fileError(folder, QStringLiteral("не удается создать папку: %1").arg(why));
    return false;
}

QString systemReason(int error)
{
    // Callers set errno to 0 before a write, so 0 here means the call fell short without the
    // system giving a reason.
    switch (error) {
    case 0:
        return QStringLiteral("файл записан не полностью");
    case ENOSPC:
        return QStringLiteral("на диске нет места");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("место на диске, отведенное пользователю, исчерпано");
#endif
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права на запись");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EFBIG:
        return QStringLiteral("файл слишком велик для этого диска");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

namespace {

// The system's reason for a failed rename, in its own words.
bool renameInto(const QString &from, const QString &to, QString *error)
{
    std::error_code ec;
    // rename replaces an existing target in one step. Both names lie in the same folder, so the
    // move never has to cross file systems.
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), ec);
    if (!ec)
        return true;
    if (error)
        *error = fileError(to, QString::fromLocal8Bit(ec.message().c_str()));
    return false;
}

} // namespace

// The other members are built from m_path, not from path, which has been moved from by then;
// m_path must therefore be declared before them.
OutputFile::OutputFile(QString path, Mode mode)
    : m_path(std::move(path)), m_mode(mode), m_part(m_path + QStringLiteral(".part")), m_renamed(mode == ByName),
      m_save(m_path)
{ }

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(QString *error)
{
    // QSaveFile would follow the link and replace the file it points to. Going through the ".part"
    // name, the rename replaces the link itself.
    if (m_mode == Stream && QFileInfo(m_path).isSymLink()) {
        m_renamed = true;
        m_named.setFileName(m_part);
        m_device = &m_named;
    }
    if (m_renamed) {
        // What an earlier run left under the temporary name is its own half file.
        QFile::remove(m_part);
#ifdef O_TMPFILE
        if (m_mode == ByName) {
            // Created in the target's own folder because a link cannot cross file systems. Without
            // a name it vanishes if the process dies; where the file system refuses such files,
            // m_unnamed stays negative and the ".part" name serves instead.
            m_unnamed = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                               O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            if (m_unnamed >= 0)
                m_unnamedPath = QStringLiteral("/proc/self/fd/%1").arg(m_unnamed);
        }
#endif
        // In ByName mode nothing is opened here, since the library opens the file by its name;
        // m_open then only says that there is something to commit or discard.
        m_open = m_mode == ByName || m_named.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!m_open && error)
            *error = fileError(m_path, m_named.errorString());
        return m_open;
    }
    m_open = m_save.open(QIODevice::WriteOnly);
    if (!m_open && error)
        *error = fileError(m_path, m_save.errorString());
    return m_open;
}

bool OutputFile::write(const char *data, qint64 size)
{
    if (m_failed)
        return false;
    // Cleared so that an errno left by some earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (m_device->write(data, size) == size)
        return true;
    return fail(errno);
}

bool OutputFile::fail(int error)
{
    // Only the first reason is kept; later errors are mostly its consequences.
    if (!m_failed) {
        m_failed = true;
        m_reason = systemReason(error);
    }
    return false;
}

// Flushes what the device holds, syncs the file to the disk and closes it (the QSaveFile is
// left open for its commit): false and the message where any of it failed.
bool OutputFile::syncAndClose(QString *error)
{
    QFileDevice *device = m_renamed ? static_cast<QFileDevice *>(&m_named) : &m_save;
    if (!m_failed && device->isOpen()) {
        // The flush must come before fsync, which covers only what the system has already been
        // given, not Qt's own buffer.
        errno = 0;
        if (!device->flush())
            fail(errno);
    }
    if (!m_failed) {
        // ByName: the library closed its file; it is opened again only to be synced.
        int fd = device->isOpen() ? device->handle() : m_unnamed;
        int own = -1;
        // With no unnamed file the data lies under the ".part" name. If the library never created
        // it, this open fails and the commit fails with it.
        if (fd < 0 && m_mode == ByName)
            fd = own = ::open(QFile::encodeName(m_part).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            fail(errno);
        if (own >= 0 && ::close(own) != 0)
            fail(errno);
    }
    // Closed even after a failure, and checked because closing can still report a write error.
    if (m_renamed && m_named.isOpen()) {
        errno = 0;
        m_named.close();
        if (!m_failed && m_named.error() != QFileDevice::NoError)
            fail(errno);
    }
    if (!m_failed)
        return true;
    if (error)
        *error = fileError(m_path, QStringLiteral("файл не записан: %1").arg(m_reason));
    // Also clears m_open, so the destructor finds nothing left to do.
    discard();
    return false;
}

bool OutputFile::commit(QString *error)
{
    if (!m_open)
        return false;
    if (!syncAndClose(error))
        return false;
    // QSaveFile does its own rename. m_open is cleared first, as the object is finished whichever
    // way the commit goes.
    if (!m_renamed) {
        m_open = false;
        if (m_save.commit())
            return true;
        if (error)
            *error = fileError(m_path, m_save.errorString());
        return false;
    }
    if (m_unnamed >= 0) {
        // The unnamed file gets the temporary name only now, whole and synced.
        const int linked = ::linkat(AT_FDCWD, QFile::encodeName(m_unnamedPath).constData(), AT_FDCWD,
                                    QFile::encodeName(m_part).constData(), AT_SYMLINK_FOLLOW);
        // Saved before close, which may change errno.
        const int why = errno;
        ::close(m_unnamed);
        m_unnamed = -1;
        if (linked != 0) {
            m_open = false;
            if (error)
                *error = fileError(m_path, QStringLiteral("файл не записан: %1").arg(systemReason(why)));
            return false;
        }
    }
    m_open = false;
    if (renameInto(m_part, m_path, error))
        return true;
    QFile::remove(m_part);
    return false;
}

void OutputFile::discard()
{
    // Makes repeated calls harmless and keeps the destructor from touching a committed file.
    if (!m_open)
        return;
    m_open = false;
    if (m_unnamed >= 0) {
        ::close(m_unnamed); // gone with its last descriptor
        m_unnamed = -1;
    }
    if (m_renamed) {
        m_named.close();
        QFile::remove(m_part);
    } else {
        // A commit after a cancelled write removes the temporary file and names nothing.
        m_save.cancelWriting();
        m_save.commit();
    }
}

QString cancelledText()
{
    return QStringLiteral("прервано");
}

QString fileError(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// Adds up the respondents of the given surveys under the selection's other filters; surveys of 30
// and 20 give 50. On failure total holds only a partial sum.
bool countRespondents(Store &store, const std::vector<int> &codes, const Selection &selection, qint64 &total,
                      QString *error)
{
    total = 0;
    for (const int code : codes) {
        QString why;
        const qint64 n = store.respondentCount(oneSurvey(selection, code), &why);
        if (n < 0 || !why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        total += n;
    }
    return true;
}

bool tableContext(Store &store, const ExportOptions &options, const std::vector<int> &codes, TableContext &context,
                  QString *error)
{
    if (!options.sizes.empty()) {
        // Shared because the lambda outlives this call: it and its copies keep the one map alive.
        auto weights = std::make_shared<std::map<int, std::map<int, double>>>();
        for (const int code : codes) {
            if (!territoryWeights(store, oneSurvey(options.selection, code), options.sizes, (*weights)[code], error))
                return false;
        }
        context.weight = [weights](int survey, int territory) {
            // Looked up with find, so an unknown survey or territory weighs 0 and adds no entry to
            // the shared map.
            const auto s = weights->find(survey);
            if (s == weights->end())
                return 0.0;
            const auto t = s->second.find(territory);
            return t == s->second.end() ? 0.0 : t->second;
        };
    }
    QString why;
    // Schools and waves are asked of the store without the selection, so a filter does not change
    // these lists. Waves are read only if schools succeeded, which keeps the first message.
    context.schools = store.schoolsPresent(&why);
    if (why.isEmpty())
        context.waves = store.wavesPresent(&why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

// Replaces only the list of surveys in a copy; the other filters still apply.
Selection oneSurvey(const Selection &selection, int code)
{
    Selection s = selection;
    s.surveys = {code};
    return s;
}

// count is of questions, not respondents: one person with two such questions adds 2.
QString doubledNote(const QString &path, qint64 count)
{
    return QStringLiteral("%1: вопросов с одним ответом, где отмечено несколько ответов (файлы изменены вручную): %2; "
                          "в таблице оставлен первый из отмеченных.")
        .arg(QDir::toNativeSeparators(path))
        .arg(count);
}

} // namespace exportsupport
} // namespace collect
