/*
 * Sends a location to one of the two backends by its prefix alone. Opening, displaying and
 * remembering a location all ask isServerLocation(), so they agree on which is a server. The
 * backend-neutral parts sit beside this: the hash key, file-by-file adding and the upgrade
 * message.
 */
#include "collect/Store.h"

#include "collect/PgStore.h"
#include "collect/SqliteStore.h"

namespace collect {

bool isServerLocation(const QString &location)
{
    // Anything without one of these prefixes, even "host=db dbname=x", counts as a file path.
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

qint64 hashKey(const QString &sha256)
{
    quint64 key = 0;
    // Sixteen digits of four bits fill the key exactly; a shorter text stays in the low bits: "1f"
    // gives 1, then 1 * 16 + 15 = 31.
    for (qsizetype i = 0; i < 16 && i < sha256.size(); ++i) {
        const char16_t c = sha256.at(i).unicode();
        const quint64 digit = c >= u'0' && c <= u'9' ? quint64(c - u'0')
                              : c >= u'a' && c <= u'f' ? quint64(c - u'a' + 10)
                              : c >= u'A' && c <= u'F' ? quint64(c - u'A' + 10)
                                                       : 0;
        key = key << 4 | digit;
    }
    return qint64(key); // two's complement, as PostgreSQL's bit(64)::bigint reads the same digits
}

void Store::addAll(const std::vector<IncomingFile> &files, std::vector<Added> &added)
{
    // Old entries go first, so that added[i] answers for files[i].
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
    // SQLite itself takes an empty name for a temporary database, deleted on closing.
    if (location.isEmpty()) {
        reason = QStringLiteral("не указано, где хранить ответы");
        return nullptr;
    }
    return SqliteStore::open(location, &reason, upgrading);
}

} // namespace collect
