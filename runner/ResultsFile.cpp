/*
 * Saves a respondent's answers as a new file, explains failures in words and rescues files that an
 * interrupted save left behind. saveNew() stages the bytes through newfile::Writer and
 * publishFrom() gives them the first free name. What a failed try may have left on the disk
 * travels in SaveResult, and the caller has to pass that result to the next try so that it does
 * not make a second file. recoverLeftovers() uses the same publishing step for files that were
 * staged but never named.
 */
#include "runner/ResultsFile.h"

#include "platform/DateFormat.h"
#include "platform/NewFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace results {
namespace {

// Failed tries at other names before the save gives up: a folder holding this many
// results files of neighbouring numbers is not an ordinary one.
constexpr int kMaxNameTries = 100000;

QByteArray nameBytes(const QString &name)
{
    return QFile::encodeName(name);
}

QString shownFolder(const QByteArray &folder)
{
    return QFile::decodeName(folder);
}

// An empty field is not a number here, so a line such as ",5,1" fails the checks of looksWhole().
// Only ASCII digits pass, whatever the locale.
bool isDigits(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QString reasonFor(int err)
{
    switch (err) {
    case EACCES:
        return QStringLiteral("нет права на запись в эту папку");
    case EPERM:
        return QStringLiteral("система не разрешила эту операцию в папке");
    case EROFS:
        return QStringLiteral("папка доступна только для чтения");
    case ENOSPC:
#ifdef EDQUOT
    // Not every platform defines this code, hence the guard; the same holds for ESTALE below.
    case EDQUOT:
#endif
        return QStringLiteral("на диске не хватает места");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода: диск неисправен или был извлечен");
#ifdef ESTALE
    case ESTALE:
#endif
    case ENODEV:
    case ENXIO:
        return QStringLiteral("диск с папкой был отключен во время сохранения");
    case EXDEV:
        return QStringLiteral("диск с папкой был отключен: по пути к папке теперь другой диск, "
                              "ответы туда не записываются; вставьте тот же диск снова");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("в системе открыто слишком много файлов");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинный путь к папке");
    case EINTR:
        return QStringLiteral("запись была прервана");
    case EBUSY:
        return QStringLiteral("файл занят другой программой");
    default:
        return QStringLiteral("ошибка записи на диск (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

QString fileName(const QDateTime &finished)
{
    // In the ten characters the day takes positions 0 and 1 and the hour 2 and 3, so positions 1
    // and 3 are their last digits, and the six characters from position 4 are minutes, seconds and
    // the start of the milliseconds. Times ten days or ten hours apart can therefore share a name,
    // which publishFrom() settles.
    const QString t = dateformat::format(finished, QStringLiteral("ddhhnnsszz"));
    return t.mid(1, 1) + t.mid(3, 1) + t.mid(4, 6) + QStringLiteral(".dat");
}

QString nextFileName(const QString &name)
{
    // Zero padding keeps the name at eight digits: "00000009.dat" is followed by "00000010.dat". A
    // name that does not start with eight digits reads as 0 and gives "00000001.dat".
    const quint32 number = QStringView(name).left(8).toUInt();
    return QStringLiteral("%1.dat").arg((number + 1) % 100000000u, 8, 10, QLatin1Char('0'));
}

namespace {

void takeLeftovers(SaveResult &result, const newfile::Writer &w)
{
    // May run on a result that already lists names, so a name is added only once.
    for (const QByteArray &name : w.leftovers())
        if (!result.leftovers.contains(QFile::decodeName(name)))
            result.leftovers << QFile::decodeName(name);
    if (!w.leftovers().empty())
        result.leftoverError = reasonFor(w.leftoverError());
}

// Publishes the staged file of w under name or the next free one.
void publishFrom(newfile::Writer &w, const QString &name, SaveResult &result)
{
    QString candidate = name;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const newfile::Outcome o = w.publish(nameBytes(candidate));
        // Only a taken name leads to another try; any other outcome ends the loop, because a
        // different name would not cure a disk or folder error.
        if (o.status == newfile::Outcome::Taken) {
            candidate = nextFileName(candidate);
            continue;
        }
        // On a plain failure fileName keeps the name the caller put there, so the message names
        // the file that was meant.
        if (o.status == newfile::Outcome::Saved || o.landed)
            result.fileName = candidate;
        result.ok = o.status == newfile::Outcome::Saved;
        result.landed = o.landed;
        // A failure that carries no error number is reported as an input/output error rather than
        // as error 0.
        if (!result.ok)
            result.error = reasonFor(o.error ? o.error : EIO);
        return;
    }
    result.error = QStringLiteral("в папке нет свободного имени для файла");
}

} // namespace

SaveResult saveNew(const QByteArray &folder, const QString &name, const QByteArray &bytes, const SaveResult *previous)
{
    SaveResult result;
    result.fileName = name;
    QString firstName = name;

    if (previous && !previous->claimedName.isEmpty()) {
        // The claim is carried over before anything can fail, so that every early return below
        // still tells the next try which file to look at.
        result.claimedName = previous->claimedName;
        result.claimedBytes = previous->claimedBytes;
        const QByteArray claimed = nameBytes(previous->claimedName);
        // The file of the failed try may well be on the disk by now: it is checked, not
        // written again.
        newfile::Writer w(folder);
        const newfile::Outcome o = w.confirm(claimed, bytes);
        // Either way the file with these bytes stands under the claimed name, so nothing new is
        // written. If the system still does not confirm it, ok stays false and the claim lets the
        // next try check again.
        if (o.status == newfile::Outcome::Saved || o.landed) {
            result.fileName = previous->claimedName;
            result.ok = o.status == newfile::Outcome::Saved;
            result.landed = o.landed;
            if (!result.ok)
                result.error = reasonFor(o.error ? o.error : EIO);
            return result;
        }
        // The folder opens and the file does not hold these bytes. Where it holds what an
        // earlier try wrote, the answers changed since: the file gives way to the new ones.
        QByteArray held;
        // Only content that an earlier try wrote may be removed. A file holding anything else
        // stays, and publishing then finds the name taken and moves on to the next one.
        if (newfile::readFile(folder, claimed, held) && previous->claimedBytes.contains(held)) {
            // If the old file cannot be removed the save stops here, since writing now would leave
            // two files for one respondent.
            if (const int err = newfile::removeFile(folder, claimed)) {
                result.fileName = previous->claimedName;
                result.error = reasonFor(err);
                return result;
            }
        }
        firstName = previous->claimedName;
    }

    newfile::Writer w(folder);
    if (const int err = w.stage(bytes)) {
        result.error = reasonFor(err);
        takeLeftovers(result, w);
        return result;
    }
    publishFrom(w, firstName, result);
    // A staged file that got no name is dropped; one that landed must stay, as it holds the
    // answers.
    if (!result.ok && !result.landed)
        w.discard();
    if (result.landed) {
        // Contents pile up over the tries: if the first try landed A and the second landed B, the
        // third may replace a file holding either of them.
        result.claimedName = result.fileName;
        if (!result.claimedBytes.contains(bytes))
            result.claimedBytes << bytes;
    }
    takeLeftovers(result, w);
    return result;
}

SaveResult saveNew(const QString &folder, const QString &name, const QByteArray &bytes)
{
    return saveNew(QFile::encodeName(folder), name, bytes);
}

QString failureText(const SaveResult &result, const QByteArray &folder)
{
    // The values go into one arg() call, which replaces all markers in a single pass; with chained
    // calls a folder name containing "%2" would be filled in by the next value.
    QString text =
        result.landed
            ? QStringLiteral("Файл %1 записан в папку %2, но система не подтвердила, что он сохранен на диске.\n"
                             "Причина: %3.\n\n"
                             "Ваши ответы не потеряны. Обратитесь к организатору анкетирования "
                             "и нажмите кнопку \"Закончить\" еще раз: второй копии файла не появится.")
                  .arg(result.fileName, shownFolder(folder), result.error)
            : QStringLiteral("Ответы не сохранены: не удалось записать файл %1 в папку %2.\n"
                             "Причина: %3.\n\n"
                             "Ваши ответы не потеряны. Обратитесь к организатору анкетирования "
                             "и нажмите кнопку \"Закончить\" еще раз.")
                  .arg(result.fileName, shownFolder(folder), result.error);
    const QString left = leftoverText(result, folder);
    if (!left.isEmpty())
        text += QStringLiteral("\n\n") + left;
    return text;
}

QString leftoverText(const SaveResult &result, const QByteArray &folder)
{
    if (result.leftovers.isEmpty())
        return {};
    return QStringLiteral("В папке %1 остался служебный файл программы %2 (удалить его не удалось: %3). "
                          "Ответов в нем нет; организатор анкетирования может удалить его вручную.")
        .arg(shownFolder(folder), result.leftovers.join(QStringLiteral(", ")), result.leftoverError);
}

bool looksWhole(const QByteArray &bytes)
{
    if (!bytes.endsWith("\r\n"))
        return false;
    // The final CR LF is cut off first so that split() yields no empty last line. The last line
    // has thus lost its CR already, and the loop below strips the CR from the others only.
    QList<QByteArray> lines = bytes.chopped(2).split('\n');
    if (lines.size() < 4)
        return false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r'))
            return false;
        lines[i].chop(1);
    }
    for (const QByteArray &line : lines)
        if (line.contains('\r') || line.contains('\0'))
            return false;
    // The length test comes first because it makes the fixed positions valid to read. Only the
    // form is checked, so 99.99.2024 passes.
    const QByteArray &date = lines.at(0);
    if (date.size() != 10 || date[2] != '.' || date[5] != '.' || !isDigits(date.first(2))
        || !isDigits(date.sliced(3, 2)) || !isDigits(date.sliced(6)))
        return false;
    for (int i = 1; i < 4; ++i)
        if (!isDigits(lines.at(i)))
            return false;
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QByteArray &l = lines.at(i);
        const qsizetype c1 = l.indexOf(',');
        const qsizetype c2 = c1 < 0 ? -1 : l.indexOf(',', c1 + 1);
        // A missing comma gives c2 = -1 and ends the test before first() is called with a negative
        // length. The value after the second comma may be empty or hold more commas.
        if (c2 < 0 || !isDigits(l.first(c1)) || !isDigits(l.sliced(c1 + 1, c2 - c1 - 1)))
            return false;
    }
    return true;
}

// The check must hold a callable, as calling an empty std::function throws. A file that cannot be
// read, adopted or removed is skipped without a report, and the loop goes on with the next.
Recovery recoverLeftovers(const QByteArray &folder, const Check &isWhole)
{
    Recovery out;
    for (const newfile::Leftover &l : newfile::leftovers(folder)) {
        const QString shown = QFile::decodeName(l.name);
        if (l.twin) {
            // A second name of a results file that stands already.
            if (newfile::removeFile(folder, l.name) == 0)
                out.removed << shown;
            continue;
        }
        QByteArray bytes;
        if (!newfile::readFile(folder, l.name, bytes))
            continue;
        if (!isWhole(bytes)) {
            if (newfile::removeFile(folder, l.name) == 0)
                out.removed << shown;
            continue;
        }
        newfile::Writer w(folder);
        if (w.adopt(l.name) != 0)
            continue;
        SaveResult r;
        publishFrom(w, fileName(l.modified), r);
        if (r.ok || r.landed)
            out.saved << r.fileName;
    }
    return out;
}

} // namespace results
