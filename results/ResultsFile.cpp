/*
 * Saves answers as a new results file and keeps account of what a failed save leaves in the
 * folder. saveNew stages the bytes, then publishes them under the first free name. A SaveResult
 * carries the state from one try to the next: files that still hold answers are dropped first, and
 * a file that landed without confirmation is checked before anything is written again. failureText
 * and leftoverText put that state into words, while recoverLeftovers publishes whole files left in
 * the folder and removes those that are not whole.
 */
#include "results/ResultsFile.h"

#include "platform/DateFormat.h"
#include "platform/NewFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace results {
namespace {

// Failed tries at other names before the save gives up: a folder holding this many
// results files of neighbouring numbers is not an ordinary one.
constexpr int kMaxNameTries = 100000;

// The newfile functions take names as bytes in the file system's encoding; SaveResult and the
// messages hold them decoded.
QByteArray nameBytes(const QString &name)
{
    return QFile::encodeName(name);
}

QString shownFolder(const QByteArray &folder)
{
    return QFile::decodeName(folder);
}

// An empty field is not a number, so looksWhole rejects a line such as ",2,1".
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
    // Not every platform defines this error, so the case exists only where it does. A used-up
    // quota reads as a full disk.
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
        // Other errors show the system's own message, which strerror gives in the local 8-bit
        // encoding.
        return QStringLiteral("ошибка записи на диск (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

QString fileName(const QDateTime &finished)
{
    // The first digits of dd and hh are left out, which makes eight digits. Where t is
    // "1714050932", characters 1, 3 and 4 to 9 give "74050932.dat".
    const QString t = dateformat::format(finished, QStringLiteral("ddhhnnsszz"));
    return t.mid(1, 1) + t.mid(3, 1) + t.mid(4, 6) + QStringLiteral(".dat");
}

QString nextFileName(const QString &name)
{
    // "74050999.dat" is followed by "74051000.dat"; after 99999999 the count wraps to
    // "00000000.dat", and the padding keeps eight digits.
    const quint32 number = QStringView(name).left(8).toUInt();
    return QStringLiteral("%1.dat").arg((number + 1) % 100000000u, 8, 10, QLatin1Char('0'));
}

namespace {

// A name can come both from dropLeftovers and from the writer of the same try; it is listed once.
void addLeftover(SaveResult &result, const QString &name)
{
    if (!result.leftovers.contains(name))
        result.leftovers << name;
}

// What w could not remove. Its temporary file holds the answers whole once they were staged
// (holdsAnswers); cut short while being written, it holds a part of them and is emptied at
// once. The placeholder of the exclusive route is empty; a second name of a file that got
// its name (a hard link not taken away) is that results file itself.
void takeLeftovers(SaveResult &result, const QByteArray &folder, const newfile::Writer &w, bool holdsAnswers,
                   bool published)
{
    for (const QByteArray &name : w.leftovers()) {
        const QString shown = QFile::decodeName(name);
        // Every name goes here, whatever it holds. The other three lists narrow this one, and
        // leftoverText takes a name found in none of them as empty.
        addLeftover(result, shown);
        if (!newfile::isTemporaryName(name))
            continue;
        // Tested before holdsAnswers: listed in withAnswers, the second name would later reach
        // dropFile, which may empty it, and a hard link shares its content with the results file.
        if (published) {
            if (!result.secondNames.contains(shown))
                result.secondNames << shown;
            continue;
        }
        // A staged copy is left whole, because after a failed publish the next start can still
        // make a results file of it.
        if (holdsAnswers) {
            if (!result.withAnswers.contains(shown))
                result.withAnswers << shown;
        } else if (newfile::emptyFile(folder, name) != 0 && !result.partial.contains(shown)) {
            result.partial << shown;
        }
    }
    // Without leftovers of this writer, the reason that dropLeftovers gave earlier stays.
    if (!w.leftovers().empty())
        result.leftoverError = reasonFor(w.leftoverError());
}

// Publishes the staged file of w under name or the next free one.
void publishFrom(newfile::Writer &w, const QString &name, SaveResult &result)
{
    QString candidate = name;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        // A taken name leads to the next number with the same staged file; any other outcome ends
        // the loop.
        const newfile::Outcome o = w.publish(nameBytes(candidate));
        if (o.status == newfile::Outcome::Taken) {
            candidate = nextFileName(candidate);
            continue;
        }
        // A file that landed without confirmation is named too: failureText shows the name and the
        // next try looks for it.
        if (o.status == newfile::Outcome::Saved || o.landed)
            result.fileName = candidate;
        result.ok = o.status == newfile::Outcome::Saved;
        result.landed = o.landed;
        // A failure that brings no error number is reported as an input/output error.
        if (!result.ok)
            result.error = reasonFor(o.error ? o.error : EIO);
        return;
    }
    // Reached only after all the tries met taken names; result.fileName is still what the caller
    // put there.
    result.error = QStringLiteral("в папке нет свободного имени для файла");
}

// Removed: the name is gone. Emptied: the name stands but holds no answers. Held: the answers are
// still in the file.
enum class Dropped { Removed, Emptied, Held };

// Removes the file, or empties it where it cannot be removed; err is the removal's error.
Dropped dropFile(const QByteArray &folder, const QString &name, int &err)
{
    const QByteArray bytes = nameBytes(name);
    // ENOENT alone proves nothing, so the folder itself is checked before the file counts as
    // removed.
    err = newfile::removeFile(folder, bytes);
    // Gone from a folder that is there; a folder that is not there (a stick pulled out)
    // still holds it.
    if (err == 0 || (err == ENOENT && QFileInfo(QFile::decodeName(folder)).isDir()))
        return Dropped::Removed;
    return newfile::emptyFile(folder, bytes) == 0 ? Dropped::Emptied : Dropped::Held;
}

} // namespace

SaveResult dropLeftovers(const QByteArray &folder, const SaveResult &result)
{
    SaveResult out;
    // Only withAnswers is worked through; the other lists of the given result are not carried
    // over.
    for (const QString &name : result.withAnswers) {
        int err = 0;
        const Dropped d = dropFile(folder, name, err);
        if (d == Dropped::Removed)
            continue;
        // An emptied file is still there and so is reported, but only a held one goes on into
        // withAnswers for another attempt.
        addLeftover(out, name);
        out.leftoverError = reasonFor(err);
        if (d == Dropped::Held)
            out.withAnswers << name;
    }
    return out;
}

SaveResult saveNew(const QByteArray &folder, const QString &name, const QByteArray &bytes, const SaveResult *previous)
{
    SaveResult result;
    // Set before anything can fail, so that failureText has a name to show even when staging
    // fails.
    result.fileName = name;
    QString firstName = name;

    // What an earlier try left holding the answers gives way before this one writes them:
    // the folder never holds two copies of them that a next start would both make files.
    if (previous && !previous->withAnswers.isEmpty()) {
        const SaveResult dropped = dropLeftovers(folder, *previous);
        // Copied now, so that each return below still reports what could not be dropped.
        result.leftovers = dropped.leftovers;
        result.withAnswers = dropped.withAnswers;
        result.leftoverError = dropped.leftoverError;
    }

    if (previous && !previous->claimedName.isEmpty()) {
        // Carried over before the first return: if this try fails as well, the next one still
        // knows which file may be on the disk and what it may hold.
        result.claimedName = previous->claimedName;
        result.claimedBytes = previous->claimedBytes;
        const QByteArray claimed = nameBytes(previous->claimedName);
        // The file of the failed try may well be on the disk by now: it is checked, not
        // written again.
        newfile::Writer w(folder);
        const newfile::Outcome o = w.confirm(claimed, bytes);
        // Both cases end the save, since the file is there with these bytes; unconfirmed, it is
        // reported as landed and the next try checks it again.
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
        // claimedBytes lists the contents that earlier tries landed. A file holding anything else
        // is not theirs and is left alone, and publishing then moves on if its name is taken.
        if (newfile::readFile(folder, claimed, held) && previous->claimedBytes.contains(held)) {
            if (const int err = newfile::removeFile(folder, claimed)) {
                // It stays, holding the answers as an earlier try wrote them: a results file.
                result.fileName = previous->claimedName;
                result.landed = true;
                result.error = reasonFor(err);
                return result;
            }
        }
        // Where the old file was removed, the new answers can take its name; otherwise the search
        // for a free name starts there.
        firstName = previous->claimedName;
    }

    newfile::Writer w(folder);
    if (const int err = w.stage(bytes)) {
        result.error = reasonFor(err);
        // holdsAnswers is false because a failed stage may have written just a part, which
        // takeLeftovers then empties.
        takeLeftovers(result, folder, w, false, false);
        return result;
    }
    publishFrom(w, firstName, result);
    if (!result.ok && !result.landed)
        w.discard();
    // A landed file is remembered for the next try. If one try lands A and a later one lands B,
    // claimedBytes holds both, and the file is recognised by either.
    if (result.landed) {
        result.claimedName = result.fileName;
        if (!result.claimedBytes.contains(bytes))
            result.claimedBytes << bytes;
    }
    // Runs after discard, so that a staged file which discard could not remove is reported. A
    // landed file counts as published: its temporary name is then a second name, not a separate
    // copy.
    takeLeftovers(result, folder, w, true, result.ok || result.landed);
    return result;
}

SaveResult saveNew(const QString &folder, const QString &name, const QByteArray &bytes)
{
    return saveNew(QFile::encodeName(folder), name, bytes);
}

QString failureText(const SaveResult &result, const QByteArray &folder)
{
    // The three values go in through one arg() call, so a "%2" that happens to stand in a folder
    // name is not replaced in turn.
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
    // Leftovers get their own paragraphs after the reason; with none, the text ends here.
    const QString left = leftoverText(result, folder);
    if (!left.isEmpty())
        text += QStringLiteral("\n\n") + left;
    return text;
}

QString leftoverText(const SaveResult &result, const QByteArray &folder)
{
    // What is in leftovers but in no narrower list holds no answers: a placeholder, or a file that
    // could be emptied.
    QStringList empty;
    for (const QString &name : result.leftovers)
        if (!result.withAnswers.contains(name) && !result.partial.contains(name) && !result.secondNames.contains(name))
            empty << name;
    const QStringList &secondNames = result.secondNames;
    const QString shown = shownFolder(folder);
    const QString why = result.leftoverError;
    // One paragraph for each kind of leftover present; the result is empty where there is none.
    QStringList parts;
    if (!empty.isEmpty())
        parts << QStringLiteral("В папке %1 остался служебный файл программы %2 (удалить его не удалось: %3). "
                                "Ответов в нем нет; организатор анкетирования может удалить его вручную.")
                     .arg(shown, empty.join(QStringLiteral(", ")), why);
    if (!secondNames.isEmpty())
        parts << QStringLiteral("В папке %1 осталось второе имя файла %2: служебный файл программы %3 (удалить его "
                                "не удалось: %4). Это тот же файл, второго файла с ответами из него не появится; "
                                "организатор анкетирования может удалить его вручную.")
                     .arg(shown, result.fileName, secondNames.join(QStringLiteral(", ")), why);
    if (!result.partial.isEmpty())
        parts << QStringLiteral("В папке %1 остался служебный файл программы %2 с частью ответов (ни удалить, ни "
                                "очистить его не удалось: %3). Файлом результатов он не станет; организатор "
                                "анкетирования может удалить его вручную.")
                     .arg(shown, result.partial.join(QStringLiteral(", ")), why);
    if (!result.withAnswers.isEmpty()) {
        const QString names = result.withAnswers.join(QStringLiteral(", "));
        // The advice turns on whether a results file exists. If it does, the remaining copy would
        // become a second one at the next start and has to go; if not, that copy is what the next
        // start saves the answers from.
        if (result.ok || result.landed)
            parts << QStringLiteral(
                         "В папке %1 остался служебный файл программы %2 с копией ваших ответов (ни удалить, "
                         "ни очистить его не удалось: %3). Сообщите об этом организатору анкетирования: "
                         "этот файл нужно удалить, иначе при следующем запуске программы из него "
                         "появится второй файл с вашими ответами.")
                         .arg(shown, names, why);
        else
            parts << QStringLiteral("В папке %1 остался служебный файл программы %2 с вашими ответами (удалить его "
                                    "не удалось: %3). Если нажать \"Закончить\" еще раз или выйти без сохранения, "
                                    "программа уберет из него ответы; если же программа будет закрыта раньше, при "
                                    "следующем запуске она сохранит ответы из этого файла.")
                         .arg(shown, names, why);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString discardedLeftoverText(const SaveResult &dropped, const QByteArray &folder)
{
    // An emptied file needs no warning here, since nothing can be made of it at the next start.
    if (dropped.withAnswers.isEmpty())
        return {};
    return QStringLiteral("В папке %1 остался служебный файл программы %2 с вашими ответами: ни удалить, ни "
                          "очистить его не удалось (%3). Сообщите об этом организатору анкетирования: этот файл "
                          "нужно удалить, иначе при следующем запуске программы из него появится файл с ответами, "
                          "которые вы решили не сохранять.")
        .arg(shownFolder(folder), dropped.withAnswers.join(QStringLiteral(", ")), dropped.leftoverError);
}

// Judges the form alone: CRLF line ends, a date, three numeric header lines, then lines of page,
// row and value. A file cut in the middle of a line lacks the final CRLF and fails at once.
bool looksWhole(const QByteArray &bytes)
{
    if (!bytes.endsWith("\r\n"))
        return false;
    // The final CRLF is cut off first, so the split gives no empty last element.
    QList<QByteArray> lines = bytes.chopped(2).split('\n');
    if (lines.size() < 4)
        return false;
    // The last line is left out, as its '\r' went with the final CRLF; the others must still have
    // theirs.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r'))
            return false;
        lines[i].chop(1);
    }
    // With the line ends gone, a '\r' found now stands inside a line. joinedLines lets neither it
    // nor a null character into free text.
    for (const QByteArray &line : lines)
        if (line.contains('\r') || line.contains('\0'))
            return false;
    const QByteArray &date = lines.at(0);
    // The size is tested first because the fixed positions and the slices below need all ten
    // characters.
    if (date.size() != 10 || date[2] != '.' || date[5] != '.' || !isDigits(date.first(2))
        || !isDigits(date.sliced(3, 2)) || !isDigits(date.sliced(6)))
        return false;
    for (int i = 1; i < 4; ++i)
        if (!isDigits(lines.at(i)))
            return false;
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QByteArray &l = lines.at(i);
        const qsizetype c1 = l.indexOf(',');
        // The value after the second comma is not checked: it may be empty or hold further commas,
        // as parseAnswerLine allows. Without a first comma c2 is -1 too, so first(c1) is not
        // reached with a negative length.
        const qsizetype c2 = c1 < 0 ? -1 : l.indexOf(',', c1 + 1);
        if (c2 < 0 || !isDigits(l.first(c1)) || !isDigits(l.sliced(c1 + 1, c2 - c1 - 1)))
            return false;
    }
    return true;
}

Recovery recoverLeftovers(const QByteArray &folder, const Check &isWhole)
{
    Recovery out;
    // Each leftover is handled alone: one that cannot be read, removed or adopted does not stop
    // the others.
    for (const newfile::Leftover &l : newfile::leftovers(folder)) {
        const QString shown = QFile::decodeName(l.name);
        if (l.twin) {
            // A second name of a results file that stands already.
            if (newfile::removeFile(folder, l.name) == 0)
                out.removed << shown;
            continue;
        }
        QByteArray bytes;
        // A file that cannot be read is not judged and stays where it is.
        if (!newfile::readFile(folder, l.name, bytes))
            continue;
        // The caller supplies the test. What fails it cannot become a results file, so it is
        // removed, and listed only if the removal worked.
        if (!isWhole(bytes)) {
            if (newfile::removeFile(folder, l.name) == 0)
                out.removed << shown;
            continue;
        }
        newfile::Writer w(folder);
        // adopt stands in for stage here: the bytes are already in the folder, and publishFrom
        // then gives them a name.
        if (w.adopt(l.name) != 0)
            continue;
        SaveResult r;
        // The name comes from the file's modification time, not from the time of recovery; if it
        // is taken, the next free number is used.
        publishFrom(w, fileName(l.modified), r);
        // A file that landed unconfirmed is listed as saved as well, since it now stands under a
        // results name.
        if (r.ok || r.landed)
            out.saved << r.fileName;
    }
    return out;
}

} // namespace results
