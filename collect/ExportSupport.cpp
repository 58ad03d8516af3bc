#include "collect/ExportSupport.h"

#include "collect/SurveyInfo.h"
#include "runner/ResultCodes.h"

#include <QDir>

#include <QFileInfo>
#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace collect {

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
        return true;
    }
    for (const int code : selection.surveys) {
        if (!survey(code)) {
            if (error)
                *error = QStringLiteral("Анкеты с кодом %1 нет: %2.").arg(code).arg(codes::ValidSurveyCodes);
            return false;
        }
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    return true;
}

namespace exportsupport {

bool prepareFolder(const QString &folder, QString *error)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    if (!ec && QFileInfo(folder).isDir())
        return true;
    if (!error)
        return false;
    // Why, as the system said it: a full disk is not a missing right.
    QString why;
    switch (ec.value()) {
    case ENOSPC:
        why = QStringLiteral("на диске нет места");
        break;
#ifdef EDQUOT
    case EDQUOT:
        why = QStringLiteral("место на диске, отведенное пользователю, исчерпано");
        break;
#endif
    case EACCES:
    case EPERM:
        why = QStringLiteral("нет права на запись");
        break;
    case EROFS:
        why = QStringLiteral("диск доступен только для чтения");
        break;
    case 0:
    case EEXIST:
    case ENOTDIR:
        why = QStringLiteral("на этом месте файл, а не папка");
        break;
    default:
        why = QString::fromLocal8Bit(ec.message().c_str());
    }
    *error = fileError(folder, QStringLiteral("не удается создать папку: %1").arg(why));
    return false;
}

QString partName(const QString &finalPath)
{
    return finalPath + QStringLiteral(".part");
}

bool publish(const QString &partPath, const QString &finalPath, QString *error)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(partPath).toStdString()),
                            std::filesystem::path(QFile::encodeName(finalPath).toStdString()), ec);
    if (!ec)
        return true;
    QFile::remove(partPath);
    if (error)
        *error = fileError(finalPath, QString::fromLocal8Bit(ec.message().c_str()));
    return false;
}

QString fileError(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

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

Selection oneSurvey(const Selection &selection, int code)
{
    Selection s = selection;
    s.surveys = {code};
    return s;
}

QString doubledNote(const QString &path, qint64 count)
{
    return QStringLiteral("%1: вопросов с одним ответом, где отмечено несколько ответов (файлы правлены вручную): %2; "
                          "в таблице оставлен первый из отмеченных.")
        .arg(QDir::toNativeSeparators(path))
        .arg(count);
}

} // namespace exportsupport
} // namespace collect
