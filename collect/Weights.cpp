/*
 * Turns a text table of territory sizes into weights for respondents. The sizes are parsed line by
 * line into a map, and the first bad line ends the reading. The store version of territoryWeights
 * counts respondents territory by territory and hands the counts to the map version, which does
 * the arithmetic. A false result means failure, with the message written only where error is not
 * null.
 */
#include "collect/Weights.h"

#include "platform/Cp1251.h"
#include "results/ResultCodes.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace collect {

// sizes is reset at once and filled as lines are read, so after false it may hold the lines before
// the bad one: use it only on true.
bool readTerritorySizes(const QString &path, TerritorySizes &sizes, QString *error)
{
    sizes = TerritorySizes{};
    sizes.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: файл численности территорий не открывается (%2)").arg(path, file.errorString());
        return false;
    }
    if (file.size() > 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1: это не файл численности территорий: он больше 1 МБ").arg(path);
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The decoder's error state chooses the encoding: bytes that are not valid UTF-8 are decoded
    // again as Windows-1251.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = cp1251::decode(bytes);
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // ";" or a tab between the fields where the line has one (a size may then hold a decimal
        // comma), else ",".
        const QChar between = line.contains(QLatin1Char(';'))    ? QLatin1Char(';')
                              : line.contains(QLatin1Char('\t')) ? QLatin1Char('\t')
                                                                 : QLatin1Char(',');
        // "12;1234,5" splits at the semicolon and gives 1234.5, while "12,1234,5" splits into
        // three fields and is refused.
        const QStringList fields = line.split(between);
        const auto fail = [&](const QString &why) {
            if (error)
                *error = QStringLiteral("%1, строка %2: %3").arg(path).arg(i + 1).arg(why);
            return false;
        };
        bool ok = false;
        const int number = fields.value(0).trimmed().toInt(&ok);
        // Only the first line that is neither empty nor a # line may be a heading; a later one
        // without a number fails the checks below.
        if (!ok && first) {
            first = false;
            continue; // a heading
        }
        first = false;
        if (fields.size() != 2)
            return fail(QStringLiteral("нужно два поля: номер территории и численность"));
        if (!ok || number < 1 || number > codes::TerritoryCount)
            return fail(QStringLiteral("номер территории — от 1 до %1, а не «%2»")
                            .arg(codes::TerritoryCount)
                            .arg(fields[0].trimmed()));
        QString value = fields[1].trimmed();
        // Spaces and no-break spaces may group the digits: "12 500,5" becomes 12500.5.
        value.remove(QLatin1Char(' ')).remove(QChar(0x00A0));
        const double size = value.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        // Written as a negation so that a NaN is refused too.
        if (!ok || !(size > 0))
            return fail(QStringLiteral("численность — положительное число, а не «%1»").arg(fields[1].trimmed()));
        if (sizes.size.count(number))
            return fail(QStringLiteral("территория %1 указана второй раз").arg(number));
        sizes.size[number] = size;
    }
    if (sizes.size.empty()) {
        if (error)
            *error = QStringLiteral("%1: в файле численности нет ни одной территории").arg(path);
        return false;
    }
    return true;
}

// Two passes: the first sums sizes and counts and gathers every territory lacking a size, so that
// one message names them all. Territories with no respondents stay out of both sums and need no
// size.
bool territoryWeights(const std::map<int, qint64> &respondents, const TerritorySizes &sizes,
                      std::map<int, double> &weights, QString *error)
{
    weights.clear();
    double population = 0;
    qint64 n = 0;
    QStringList missing;
    for (const auto &[territory, count] : respondents) {
        if (count <= 0)
            continue;
        const auto it = sizes.size.find(territory);
        if (it == sizes.size.end()) {
            missing << QString::number(territory);
            continue;
        }
        population += it->second;
        n += count;
    }
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: нет численности территорий %2, а респонденты из них есть; без нее веса не "
                                    "рассчитать")
                         .arg(sizes.path, missing.join(QStringLiteral(", ")));
        return false;
    }
    // Sizes 3000 and 1000 with 100 respondents each give 0.75 / 0.5 = 1.5 and 0.25 / 0.5 = 0.5,
    // and 150 + 50 is again 200. at() finds each size, as a missing one has already returned
    // false.
    for (const auto &[territory, count] : respondents) {
        if (count > 0)
            weights[territory] = (sizes.size.at(territory) / population) / (double(count) / double(n));
    }
    return true;
}

// A selection limited to one territory gives it the weight 1, its size and count being the whole
// sums.
bool territoryWeights(Store &store, const Selection &selection, const TerritorySizes &sizes,
                      std::map<int, double> &weights, QString *error)
{
    std::map<int, qint64> respondents;
    for (int t = 1; t <= codes::TerritoryCount; ++t) {
        if (selection.territory != 0 && selection.territory != t)
            continue;
        Selection one = selection;
        one.territory = t;
        QString why;
        const qint64 count = store.respondentCount(one, &why);
        if (count < 0 || !why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        if (count > 0)
            respondents[t] = count;
    }
    return territoryWeights(respondents, sizes, weights, error);
}

} // namespace collect
