#pragma once

#include "results/ResultsReader.h"

#include <QDateTime>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The collector's database: every respondent once, identified by the SHA-256 of the
// results file's canonical form (the bytes the program writes for those answers, whatever
// copy was read) together with the eight digits of the file's name (the moment it was
// finished), with the answers as the respondent gave them. Two pupils who tick the same
// boxes are two respondents; a copy of one file is the same one. One interface over an
// embedded SQLite file and a shared PostgreSQL database, with the same tables:
//   survey, question, choice, scale_item, territory, age_group (from the program's own
//   catalogue and banks), respondent, answer.
namespace collect {

// What a store writes of a file, in the bytes it writes: made by prepare() on the thread that
// read the file, so that the store's one writer only writes (and frees nothing: the collection
// frees its files on the reading threads).
struct WritableFile
{
    bool ready = false;     // filled by prepare()
    bool answersOk = false; // packed holds the answers: no page and row came twice
    qint64 key = 0;         // hashKey(sha256)
    QByteArray packed;      // the answers as the store keeps them (packed::encode)
    QString moment;         // momentOf(fileName)
    // In UTF-8, one after another: the hash, the file's name and its source. (The school and the
    // wave are given to a file after it is read, by the collection: the store writes them.)
    enum Text { Sha256, FileName, Source, Texts };
    QByteArray texts;
    qsizetype ends[Texts] = {}; // where each ends in texts

    QByteArrayView text(Text t) const
    {
        const qsizetype from = t == Sha256 ? 0 : ends[t - 1];
        return QByteArrayView(texts).sliced(from, ends[t] - from);
    }
    QByteArrayView sha256() const { return text(Sha256); }
    QByteArrayView fileName() const { return text(FileName); }
    QByteArrayView source() const { return text(Source); }
};

// A checked results file on its way into the store.
struct IncomingFile
{
    QString sha256;   // 64 lowercase hex digits of the canonical form (results::identityOf)
    QString fileName; // the file's own name ("14050934.dat")
    QString source;   // where it was found: a path, or "archive.zip!folder/name.dat"
    results::ParsedFile parsed; // its answers gone once prepare() has packed them (CheckedStream)
    QString school;     // the school the file came from, empty where unknown
    QString schoolCode; // the region's code of the school, empty where none was given
    QString wave;       // the wave ("2026/27"); empty: the school year of the start date
    WritableFile writable; // where prepare() made it; a store makes it itself otherwise
};

// The school year a date falls in, September to August: "2026/27" for 2026-09-01 to 2027-08-31.
QString schoolYearOf(const QDate &date);
// Whether a text names a wave as the collector keeps them ("2026/27": a year and the next one's
// last two digits).
bool isWaveName(const QString &text);
// A wave's first year (2026 for "2026/27"), 0 for a text that names none: the wave's code in
// the tables.
int waveYear(const QString &wave);

// The file's writable form made, from its fields as they are.
void prepare(IncomingFile &file);
// The writable form of a file: its own where prepared, or else made into scratch.
const WritableFile &writableOf(const IncomingFile &file, WritableFile &scratch);

// A respondent's key in the store (respondent.hash_key): the first 16 hex digits of its hash
// as a signed 64-bit whole number, the first byte the highest. Eight bytes an entry keep the
// unique index small enough to stay in memory at a million respondents, where the index on
// the 64-digit text outgrew every cache and cost a page read and write for each new file.
// Two different hashes alike in their first 16 digits are both stored: the later one with no
// key, known by its whole hash.
qint64 hashKey(const QString &sha256);

// The eight digits of a results file's own name (respondent.moment): the last digit of the day,
// the last digit of the hour, minutes, seconds and hundredths of the moment the questionnaire was
// finished ("14050934.dat"). A copy keeps them: "14050934 - копия.dat", "14050934 (2).dat",
// "14050934.DAT", "Копия 14050934.dat", "Copy of 14050934.dat". Empty for a name that does not
// begin with eight digits of its own (a copy renamed by hand, "Иванов.dat").
QString momentOf(const QString &fileName);

// How well a name tells where a respondent came from: 0 the program's own ("14050934.dat"), 1 a
// copy's that keeps the eight digits, 2 a name without them. Of the copies of one respondent, the
// store keeps the name (and the source) of the best one collected.
int nameRank(const QString &fileName);

// A respondent as the store holds it.
struct StoredRespondent
{
    qint64 id = 0;
    QString sha256;
    QString fileName;
    QString source;
    QString moment; // the eight digits of the name, empty where it had none (momentOf)
    int survey = 0;
    QDate startDate;
    int ageCode = 1;
    int territory = 0;
    QDateTime collectedAt; // UTC
    QString school;     // empty where unknown
    QString schoolCode; // empty where none was given
    QString wave;       // "2026/27"
};

// Which respondents a reader wants; empty lists, 0 and invalid dates mean all. Every condition
// given must hold.
struct Selection
{
    Selection() = default;
    Selection(std::vector<int> surveyCodes, int territoryNumber)
        : surveys(std::move(surveyCodes)), territory(territoryNumber)
    { }

    std::vector<int> surveys;
    int territory = 0;
    QDate from, to;         // start dates, both days included
    std::vector<int> ages;  // age codes (the survey's own, as the age_group table lists them)
    int kindergarten = 0;   // the 1st grade's answer: 1 attended, 2 did not; 0 either
    QStringList schools;    // school names, as stored
    QStringList waves;      // "2026/27"

    // Whether anything beyond the surveys and the territory is asked for.
    bool filtered() const
    {
        return from.isValid() || to.isValid() || !ages.empty() || kindergarten != 0 || !schools.isEmpty()
               || !waves.isEmpty();
    }
    // Whether a respondent is one of those selected (what the stores' queries select).
    bool matches(const StoredRespondent &respondent) const;
    // The filters in words, for the heads of a report and the notes of tables ("с 01.09.2026;
    // школа «Школа № 5»"); empty where none.
    QString description() const;
};

// The WHERE clause of a selection over the table respondent r, for both stores' SQL: value
// gives each value's place in the statement (a parameter it records, or a literal), by kind.
struct SelectionValue
{
    enum Kind { Integer, Text, Date } kind = Integer;
    qint64 number = 0;
    QString text; // Text; Date as "2026-09-01"
};
QByteArray selectionWhere(const Selection &selection, const std::function<QByteArray(const SelectionValue &)> &value);

// A school as the store knows it: its name and code, with respondents.
struct SchoolInfo
{
    QString name;
    QString code;
    qint64 respondents = 0;
};
// Schools in the order the tables number them: by name, letters before their case, a number in
// a name by its value ("Школа № 5" before "Школа № 10"), the same on every machine.
void sortSchools(std::vector<SchoolInfo> &schools);
bool schoolNameLess(const QString &a, const QString &b);

// A location for the screen, before or without opening it: a PostgreSQL URI without its
// password, an SQLite path as it is.
QString displayLocation(const QString &location);

// A location to remember (in the window's settings): a PostgreSQL URI with every connection
// parameter it holds but the password, an SQLite path as it is.
QString rememberedLocation(const QString &location);

// Whether a location names a PostgreSQL database rather than an SQLite file.
bool isServerLocation(const QString &location);

// Told once, just before a store of an older schema is brought up to this program's: the
// version it has and the one it gets. The upgrade runs in one transaction and takes about half a
// minute to a minute a million respondents, so the user is told why nothing moves meanwhile.
using UpgradeNotice = std::function<void(int fromVersion, int toVersion)>;

// What the command and the window say meanwhile, without the lead: "база данных обновляется до
// версии 3 (…)…".
QString upgradeText(int toVersion);

// What the user should know of an upgrade from one version to another, beyond the wait; empty
// where nothing. From before version 6: two files with the same answers were taken for copies
// and the second left out, which only collecting the same sources again can mend.
QString upgradeAdvice(int fromVersion, int toVersion);

// What a store is opened for. Read (the tables and the report): an SQLite file the user may read
// but not write (a read-only share, a CD, a colleague's folder) is opened read-only, and only
// refused where even that fails or it would need an upgrade.
enum class Access { Write, Read };

class Store
{
public:
    virtual ~Store() = default;

    // Opens (creating where needed) the store at a location: a PostgreSQL connection URI
    // ("postgresql://…" or "postgres://…"), or else the path of an SQLite file. Creates the
    // schema and fills the catalogue tables where they are missing. nullptr and the reason
    // (never holding a password) on failure. upgrading, where given, is called (on this
    // thread) before a store of an older schema is upgraded, never for a current or new one.
    static std::unique_ptr<Store> open(const QString &location, QString *error,
                                       const UpgradeNotice &upgrading = {}, Access access = Access::Write);

    // The location for the screen: a URI without its password.
    virtual QString displayLocation() const = 0;

    // Adding. Files are added in batches: begin(), add() for each, commit(). A file goes in
    // whole or not at all; a batch that is not committed (rollback, a crash, a kill) leaves
    // the store as it was before begin(). Other collectors' batches on the same store may be
    // open meanwhile: an SQLite file lets one write at a time (begin() waits for the others),
    // a PostgreSQL database all at once. A database error inside add() is kept, and commit()
    // then fails the whole batch with its reason.
    enum class Added { New, AlreadyCollected };
    virtual bool begin(QString *error) = 0;
    // New, or AlreadyCollected where the same bytes are stored (committed earlier or added
    // earlier in this batch). A store may learn of some files stored in an earlier batch (or
    // by another collector meanwhile) only at the commit: add() calls them New, and
    // foundAtCommit() counts them.
    virtual Added add(const IncomingFile &file) = 0;
    // add() for each file in turn, what each became into added (one entry per file). A
    // store on a server asks about all the files at once.
    virtual void addAll(const std::vector<IncomingFile> &files, std::vector<Added> &added);
    // The hashes of files that are to come in a later addAll() of the open batch, for a store
    // on a server to ask about while it stores the ones in hand. false where it takes no
    // more for now (offer them again later); a store that asks no one takes none.
    virtual bool expect(const std::vector<QString> &hashes)
    {
        (void)hashes;
        return false;
    }
    virtual bool commit(QString *error) = 0;
    // After a commit() that succeeded: how many of its batch's files add() called New turned
    // out to be stored already, and were not stored again.
    virtual qint64 foundAtCommit() const { return 0; }
    virtual void rollback() = 0;
    // How large a collection lets a batch grow where it is not told otherwise: files, and
    // seconds open (CollectionOptions).
    struct BatchLimits
    {
        int files;
        double seconds;
    };
    virtual BatchLimits batchLimits() const { return {50000, 2}; }

    // Reading.
    virtual qint64 respondentCount(const Selection &selection, QString *error) = 0;
    // The codes of the surveys that have respondents, ascending.
    virtual std::vector<int> surveysPresent(QString *error) = 0;
    // The schools that have respondents, by name (the same order the tables number them in),
    // and the waves, ascending. An empty name or wave is not listed.
    virtual std::vector<SchoolInfo> schoolsPresent(QString *error) = 0;
    virtual QStringList wavesPresent(QString *error) = 0;
    // Every selected respondent with its answers (in page and row order), by ascending id,
    // streamed: the callback returns false to stop. false and the reason on a database error.
    using Visitor = std::function<bool(const StoredRespondent &, const std::vector<results::Answer> &)>;
    virtual bool forEachRespondent(const Selection &selection, const Visitor &visit, QString *error) = 0;
};

} // namespace collect
