/*
 * Turns filters typed as text into a Selection and territory sizes, stopping at the first wrong
 * field with a message. readFilters writes into the caller's objects as it goes, so after a false
 * return they may hold the fields read before the bad one. Ages, schools and waves are appended to
 * what the selection already holds.
 */
#include "collect/Filters.h"

#include <QRegularExpression>

namespace collect {
namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Blank text succeeds and leaves date as it was. The day-first form is tried before ISO, so
// 01.09.2026 and 2026-09-01 give the same day.
bool readDate(const QString &text, QDate &date, QString *error)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    date = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid())
        date = QDate::fromString(t, Qt::ISODate);
    return date.isValid()
           || fail(
               error,
               QStringLiteral("дата — день.месяц.год (01.09.2026) или год-месяц-день (2026-09-01), а не «%1».").arg(t));
}

// The entries split into their parts.
QStringList parts(const QStringList &entries, const QRegularExpression &apart)
{
    QStringList out;
    for (const QString &entry : entries)
        out += entry.split(apart, Qt::SkipEmptyParts);
    return out;
}

} // namespace

bool readFilters(const FilterFields &fields, Selection &s, TerritorySizes &sizes, QString *error)
{
    if (!readDate(fields.from, s.from, error) || !readDate(fields.to, s.to, error))
        return false;
    // Equal dates pass, for a filter of one day; with either end left out there is nothing to
    // compare.
    if (s.from.isValid() && s.to.isValid() && s.from > s.to)
        return fail(error, QStringLiteral("начальная дата отбора позже конечной: ни одна анкета не подойдет."));
    static const QRegularExpression codesApart(QStringLiteral("[ ,;]+"));
    // "6, 7;8" gives 6, 7 and 8: a run of separators counts as one.
    for (const QString &part : parts(fields.ages, codesApart)) {
        bool ok = false;
        const int code = part.toInt(&ok);
        if (!ok || code < 1 || code > 99)
            return fail(error, QStringLiteral("код возрастной группы — целое число (1, 2, …), а не «%1».").arg(part));
        s.ages.push_back(code);
    }
    for (const QString &name : fields.schools) {
        if (name.simplified().isEmpty())
            return fail(error, QStringLiteral("укажите название школы."));
        s.schools << name.simplified();
    }
    static const QRegularExpression wavesApart(QStringLiteral("[ ,]+"));
    for (const QString &wave : parts(fields.waves, wavesApart)) {
        if (!isWaveName(wave))
            return fail(error, QStringLiteral("волна — учебный год вида 2026/27, а не «%1».").arg(wave));
        s.waves << wave;
    }
    return fields.sizes.isEmpty() || readTerritorySizes(fields.sizes, sizes, error);
}

} // namespace collect
