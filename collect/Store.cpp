/*
 * Gathers what both kinds of store share: choosing the store a location names, turning a selection
 * into a test, a phrase or SQL, ordering school names, and deriving from a results file the key,
 * moment and packed bytes a store writes. A selection's test on one respondent and its WHERE
 * clause state the same conditions, so a new filter has to go into both. A file's writable form
 * comes from one helper, whether it was prepared ahead or is made when a store asks for it.
 * Nothing is kept between calls but two compiled patterns.
 */
#include "collect/Store.h"

#include "collect/PackedAnswers.h"
#include "collect/PgStore.h"
#include "collect/PgUri.h"
#include "collect/SqliteStore.h"
#include "collect/SurveyInfo.h"
#include "collect/Utf8Writer.h"
#include "results/ResultCodes.h"

#include <QRegularExpression>

#include <algorithm>

#include <QRegularExpression>

namespace collect {

namespace {

bool isUri(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// A PostgreSQL location as a URI: libpq's keyword/value form ("host=… dbname=…") turned into one.
QString serverUri(const QString &location)
{
    return isUri(location) ? location : pg_uri::keywordValueToUri(location);
}

} // namespace

bool isServerLocation(const QString &location)
{
    return isUri(location) || pg_uri::isKeywordValue(location);
}

QString displayLocation(const QString &location)
{
    // Settings that cannot be read cannot be cut into parts either, so a password in them could
    // not be told from the rest. A fixed text is shown in their place.
    if (isServerLocation(location) && !isUri(location) && !pg_uri::readableKeywordValue(location))
        return QStringLiteral("postgresql://…");
    return isServerLocation(location) ? PgStore::displayUri(serverUri(location)) : location;
}

QString rememberedLocation(const QString &location)
{
    return isServerLocation(location) ? PgStore::uriWithoutPassword(serverUri(location)) : location;
}

QString schoolYearOf(const QDate &date)
{
    if (!date.isValid())
        return {};
    // The year starts in September: 2027-08-31 still belongs to 2026 and gives "2026/27", while
    // 2027-09-01 gives "2027/28".
    const int first = date.month() >= 9 ? date.year() : date.year() - 1;
    // The second part is padded to two digits and wraps at the century: 2008 gives "2008/09", 2099
    // gives "2099/00".
    return QStringLiteral("%1/%2").arg(first).arg((first + 1) % 100, 2, 10, QLatin1Char('0'));
}

bool isWaveName(const QString &text)
{
    return waveYear(text) > 0;
}

int waveYear(const QString &wave)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})/(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(wave);
    if (!m.hasMatch())
        return 0;
    const int first = m.captured(1).toInt();
    // The second part must be the year after the first: "1999/00" gives 1999, as 2000 % 100 is 0,
    // and "2026/28" gives 0. Years before 1900 are refused too, so 0 can stand for "no wave".
    return first >= 1900 && (first + 1) % 100 == m.captured(2).toInt() ? first : 0;
}

namespace {

// The age codes of the 1st grade's answer about the kindergarten, per survey that asks it: the
// first four codes are those who attended, the next four those who did not.
std::vector<std::pair<int, std::vector<int>>> kindergartenCodes(int answer)
{
    std::vector<std::pair<int, std::vector<int>>> out;
    for (const SurveyInfo &info : surveys()) {
        const codes::AgesAsked *asked = codes::agesAsked(info.code);
        // A survey that does not ask about the kindergarten gets no entry, so its respondents
        // match neither answer.
        if (!asked || !asked->kindergarten)
            continue;
        const QList<codes::AgeGroup> groups = codes::ageGroups(quint8(info.code));
        std::vector<int> wanted;
        for (qsizetype i = 0; i < groups.size(); ++i) {
            // For answer 1 the right side is true and places 0 to 3 are taken; for 2 it is false
            // and places 4 and up are. This relies on the order in which ageGroups() lists the
            // groups.
            if ((i < 4) == (answer == 1))
                wanted.push_back(groups[i].code);
        }
        out.emplace_back(info.code, std::move(wanted));
    }
    return out;
}

QString dateWords(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

// The same conditions as selectionWhere(), tested on one respondent in memory. The first that
// fails decides, and a filter left at its default is skipped.
bool Selection::matches(const StoredRespondent &r) const
{
    if (!surveys.empty() && std::find(surveys.begin(), surveys.end(), r.survey) == surveys.end())
        return false;
    if (territory != 0 && r.territory != territory)
        return false;
    if (from.isValid() && r.startDate < from)
        return false;
    if (to.isValid() && r.startDate > to)
        return false;
    if (!ages.empty() && std::find(ages.begin(), ages.end(), r.ageCode) == ages.end())
        return false;
    if (kindergarten != 0) {
        bool found = false;
        // The survey and the age code must fit together in one entry: age codes are each survey's
        // own, so a code from one survey's list says nothing about a respondent of another.
        for (const auto &[code, list] : kindergartenCodes(kindergarten))
            found = found || (code == r.survey && std::find(list.begin(), list.end(), r.ageCode) != list.end());
        if (!found)
            return false;
    }
    if (!schools.isEmpty() && !schools.contains(r.school))
        return false;
    if (!waves.isEmpty() && !waves.contains(r.wave))
        return false;
    return true;
}

// The surveys are not named in the phrase, so a selection by survey alone gives an empty text.
QString Selection::description() const
{
    QStringList parts;
    if (territory != 0)
        parts << QStringLiteral("территория %1").arg(codes::territoryName(territory));
    if (from.isValid() && to.isValid())
        parts << QStringLiteral("анкеты, начатые с %1 по %2").arg(dateWords(from), dateWords(to));
    else if (from.isValid())
        parts << QStringLiteral("анкеты, начатые с %1").arg(dateWords(from));
    else if (to.isValid())
        parts << QStringLiteral("анкеты, начатые по %1").arg(dateWords(to));
    if (!ages.empty()) {
        QStringList list;
        for (int a : ages)
            list << QString::number(a);
        parts << QStringLiteral("коды возрастной группы %1").arg(list.join(QStringLiteral(", ")));
    }
    if (kindergarten == 1)
        parts << QStringLiteral("посещали детский сад");
    else if (kindergarten == 2)
        parts << QStringLiteral("не посещали детский сад");
    if (!schools.isEmpty()) {
        QStringList list;
        for (const QString &s : schools)
            list << QStringLiteral("«%1»").arg(s);
        // The brackets make arg() fill whichever form was chosen; without them it would apply to
        // the plural alone and one school would keep a bare "%1".
        parts << (schools.size() == 1 ? QStringLiteral("школа %1") : QStringLiteral("школы %1"))
                     .arg(list.join(QStringLiteral(", ")));
    }
    if (!waves.isEmpty())
        parts << (waves.size() == 1 ? QStringLiteral("волна %1") : QStringLiteral("волны %1"))
                     .arg(waves.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

// Calls value once for each value, in the order the values stand in the finished text, so a store
// that records numbered or positional parameters can bind them as they came. Conditions added here
// must keep that order.
QByteArray selectionWhere(const Selection &selection, const std::function<QByteArray(const SelectionValue &)> &value)
{
    QList<QByteArray> conditions;
    const auto number = [&](qint64 n) { return value(SelectionValue{SelectionValue::Integer, n, {}}); };
    const auto text = [&](const QString &t) { return value(SelectionValue{SelectionValue::Text, 0, t}); };
    const auto date = [&](const QDate &d) {
        return value(SelectionValue{SelectionValue::Date, 0, d.toString(Qt::ISODate)});
    };
    const auto numbers = [&](const char *column, const std::vector<int> &list) {
        QByteArray in = QByteArray(column) + " IN (";
        for (std::size_t i = 0; i < list.size(); ++i)
            in += (i ? ", " : "") + number(list[i]);
        return in + ")";
    };
    const auto texts = [&](const char *column, const QStringList &list) {
        QByteArray in = QByteArray(column) + " IN (";
        for (qsizetype i = 0; i < list.size(); ++i)
            in += (i ? ", " : "") + text(list[i]);
        return in + ")";
    };
    // One survey is compared as one value, so that a server may walk the index on the survey
    // and the id in order.
    if (selection.surveys.size() == 1)
        conditions << "r.survey = " + number(selection.surveys.front());
    else if (!selection.surveys.empty())
        conditions << numbers("r.survey", selection.surveys);
    if (selection.territory != 0)
        conditions << "r.territory = " + number(selection.territory);
    if (selection.from.isValid())
        conditions << "r.start_date >= " + date(selection.from);
    if (selection.to.isValid())
        conditions << "r.start_date <= " + date(selection.to);
    if (!selection.ages.empty())
        conditions << numbers("r.age_code", selection.ages);
    if (selection.kindergarten != 0) {
        QList<QByteArray> any;
        for (const auto &[code, list] : kindergartenCodes(selection.kindergarten)) {
            // The values in the order of their places: one after the other, not in one expression.
            const QByteArray survey = "(r.survey = " + number(code);
            any << survey + " AND " + numbers("r.age_code", list) + ")";
        }
        // Where no survey asks the question, the clause must select no one, as matches() does.
        // Leaving the condition out would select everyone instead.
        conditions << (any.isEmpty() ? QByteArray("1 = 0") : "(" + any.join(" OR ") + ")");
    }
    if (!selection.schools.isEmpty())
        conditions << texts("r.school", selection.schools);
    if (!selection.waves.isEmpty())
        conditions << texts("r.wave", selection.waves);
    // The clause brings its own leading space and is empty without conditions, so it can be
    // appended straight after the table's alias.
    return conditions.isEmpty() ? QByteArray() : " WHERE " + conditions.join(" AND ");
}

bool schoolNameLess(const QString &a, const QString &b)
{
    // Runs of digits compare by value, the rest letter by letter without case, then with it.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            const QString da = a.mid(i, ei - i), db = b.mid(j, ej - j);
            // Leading zeros are counted and set aside, so that "007" and "7" have the same value.
            // The digits are never turned into a number, and a run of any length cannot overflow.
            const qsizetype za = da.size() - QString(da).remove(QRegularExpression(QStringLiteral("^0+"))).size();
            const qsizetype zb = db.size() - QString(db).remove(QRegularExpression(QStringLiteral("^0+"))).size();
            const qsizetype la = da.size() - za, lb = db.size() - zb;
            // Without leading zeros the longer run is the larger number: 5 comes before 10, as 1
            // digit is fewer than 2. Only runs of equal length need comparing digit by digit.
            if (la != lb)
                return la < lb;
            const int c = QStringView(da).mid(za).compare(QStringView(db).mid(zb));
            if (c != 0)
                return c < 0;
            // Both runs are passed whole, since runs of equal value may differ in length by their
            // zeros.
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a.at(i).toLower(), y = b.at(j).toLower();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with nothing left goes first: "Школа" before
    // "Школа 2".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Names alike but for case or leading zeros are settled by their exact text. Two different
    // names therefore never count as equal, and the order does not depend on how they came in.
    return a < b;
}

void sortSchools(std::vector<SchoolInfo> &schools)
{
    std::sort(schools.begin(), schools.end(),
              [](const SchoolInfo &x, const SchoolInfo &y) { return schoolNameLess(x.name, y.name); });
}

qint64 hashKey(const QString &sha256)
{
    quint64 key = 0;
    // Each digit adds four bits, so sixteen fill the 64 exactly. A shorter text gives a small
    // number ("ff" is 255), and a character that is no hex digit counts as 0.
    for (qsizetype i = 0; i < 16 && i < sha256.size(); ++i) {
        const char16_t c = sha256.at(i).unicode();
        const quint64 digit = c >= u'0' && c <= u'9' ? quint64(c - u'0')
                              : c >= u'a' && c <= u'f' ? quint64(c - u'a' + 10)
                              : c >= u'A' && c <= u'F' ? quint64(c - u'A' + 10)
                                                       : 0;
        key = key << 4 | digit;
    }
    // A first digit of 8 or above sets the sign bit, so about half of all keys are negative.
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
        // A ninth digit means a longer number and not the eight of a moment, so "140509341.dat"
        // has none.
        return at + 8 == name.size() || !name.at(at + 8).isDigit();
    };
    if (eightAt(0))
        return 0;
    static const QRegularExpression lead(QStringLiteral("^(?:Копия|Copy)(?: \\(\\d+\\))?(?: of)? "),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = lead.match(name);
    // The digits must follow the lead at once: in "Копия (2) 14050934.dat" the lead takes 10
    // characters, and 10 is returned.
    return m.hasMatch() && eightAt(m.capturedLength()) ? m.capturedLength() : -1;
}

bool datSuffix(const QString &name)
{
    return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive);
}

void makeWritable(const IncomingFile &file, WritableFile &w)
{
    // Says only that the form was made. Answers that could not be packed still leave it ready,
    // with answersOk false, so the two flags have to be checked apart.
    w.ready = true;
    w.answersOk = packed::encode(file.parsed.answers, w.packed);
    w.key = hashKey(file.sha256);
    // Written in place, the room for the longest UTF-8 made once.
    w.texts.resize(0);
    w.texts.reserve(utf8writer::most(file.sha256.size() + file.fileName.size() + file.source.size()));
    // The order must be that of the enum Text, because text() finds a part by the end of the one
    // before it. A 64-digit hash and "14050934.dat" give the ends 64 and 76.
    const QString *const texts[WritableFile::Texts] = {&file.sha256, &file.fileName, &file.source};
    for (int t = 0; t < WritableFile::Texts; ++t) {
        utf8writer::append(w.texts, *texts[t]);
        w.ends[t] = w.texts.size();
    }
    w.moment = momentOf(file.fileName);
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
    // Twelve characters leave room for just the eight digits and ".dat", so no copy's lead or
    // ending fits. The suffix is compared with case here: "14050934.DAT" ranks 1.
    return fileName.size() == 12 && fileName.endsWith(QLatin1String(".dat")) ? 0 : 1;
}

// The form is not renewed by itself: a hash, name, source or answers changed after this call do
// not reach it until prepare() runs again.
void prepare(IncomingFile &file)
{
    makeWritable(file, file.writable);
}

// The result refers to the file's own form or to scratch, so it holds only while that object
// lives, and for scratch only until it is used for the next file.
const WritableFile &writableOf(const IncomingFile &file, WritableFile &scratch)
{
    if (file.writable.ready)
        return file.writable;
    makeWritable(file, scratch);
    return scratch;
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

QString upgradeAdvice(int fromVersion, int toVersion)
{
    // Advice is due only where the upgrade crosses version 6: from 5 to 7 it is given, from 6 to 7
    // or from 3 to 5 it is not.
    if (fromVersion >= 6 || toVersion < 6)
        return {};
    return QStringLiteral("до версии 6 два файла с одинаковыми ответами считались одним респондентом, и второй "
                          "не собирался; соберите те же папки и архивы еще раз, чтобы добавить таких "
                          "респондентов (копии будут снова учтены как уже собранные)");
}

std::unique_ptr<Store> Store::open(const QString &location, QString *error, const UpgradeNotice &upgrading,
                                   Access access)
{
    QString ignored;
    // A caller may pass no error; the reason then goes into a local text, and the code below can
    // write it without asking.
    QString &reason = error ? *error : ignored;
    if (isServerLocation(location)) {
        // libpq's own words on settings it cannot read may quote the password.
        if (!isUri(location) && !pg_uri::readableKeywordValue(location)) {
            reason = QStringLiteral("настройки подключения к PostgreSQL (ключ=значение …) не читаются: проверьте "
                                    "кавычки и знаки «=»");
            return nullptr;
        }
        // Access is not passed on, as it concerns SQLite files only.
        return PgStore::open(serverUri(location), &reason, upgrading);
    }
    // SQLite takes an empty file name as a wish for a temporary database that is gone once closed,
    // so an empty location is refused before it gets there.
    if (location.isEmpty()) {
        reason = QStringLiteral("не указано, где хранить ответы");
        return nullptr;
    }
    return SqliteStore::open(location, &reason, upgrading, access);
}

} // namespace collect
