#include "collect/Store.h"

#include "collect/PgStore.h"
#include "collect/SqliteStore.h"

namespace collect {

bool isServerLocation(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString displayLocation(const QString &location)
{
    return isServerLocation(location) ? PgStore::displayUri(location) : location;
}

QString rememberedLocation(const QString &location)
{
    return isServerLocation(location) ? PgStore::uriWithoutPassword(location) : location;
}

void Store::addAll(const std::vector<IncomingFile> &files, std::vector<Added> &added)
{
    added.clear();
    added.reserve(files.size());
    for (const IncomingFile &f : files)
        added.push_back(add(f));
}

QString upgradeText(int toVersion)
{
    return QStringLiteral("база данных обновляется до версии %1 (один раз; для большой базы это может занять "
                          "несколько минут)…")
        .arg(toVersion);
}

std::unique_ptr<Store> Store::open(const QString &location, QString *error, const UpgradeNotice &upgrading)
{
    QString ignored;
    QString &reason = error ? *error : ignored;
    if (isServerLocation(location))
        return PgStore::open(location, &reason, upgrading);
    if (location.isEmpty()) {
        reason = QStringLiteral("не указано, где хранить ответы");
        return nullptr;
    }
    return SqliteStore::open(location, &reason, upgrading);
}

} // namespace collect
