#include "collect/Store.h"

#include "collect/PgStore.h"
#include "collect/SqliteStore.h"

#include <QRegularExpression>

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

qint64 hashKey(const QString &sha256)
{
    quint64 key = 0;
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

namespace {

// Where the eight digits of a name begin: at its start, or after a copy's lead that Windows
// Explorer puts before the name ("Копия ", "Копия (2) ", "Copy of ", "Copy (2) of "); -1 where
// the name has none of its own.
qsizetype momentStart(const QString &name)
{
    const auto eightAt = [&name](qsizetype at) {
        if (at + 8 > name.size())
            return false;
        for (qsizetype i = at; i < at + 8; ++i) {
            if (name.at(i) < u'0' || name.at(i) > u'9')
                return false;
        }
        return at + 8 == name.size() || !name.at(at + 8).isDigit();
    };
    if (eightAt(0))
        return 0;
    static const QRegularExpression lead(QStringLiteral("^(?:Копия|Copy)(?: \\(\\d+\\))?(?: of)? "),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = lead.match(name);
    return m.hasMatch() && eightAt(m.capturedLength()) ? m.capturedLength() : -1;
}

bool datSuffix(const QString &name)
{
    return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive);
}

} // namespace

QString momentOf(const QString &fileName)
{
    if (!datSuffix(fileName))
        return {};
    const qsizetype at = momentStart(fileName);
    // The digits must stand before the ".dat" or before what a copy adds (" - копия", " (2)").
    if (at < 0 || at + 8 > fileName.size() - 4)
        return {};
    return fileName.mid(at, 8);
}

int nameRank(const QString &fileName)
{
    if (momentOf(fileName).isEmpty())
        return 2;
    return fileName.size() == 12 && fileName.endsWith(QLatin1String(".dat")) ? 0 : 1;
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
