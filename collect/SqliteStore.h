#pragma once

#include "collect/Store.h"

#include <QHash>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace collect {

class WalCheckpointer;

// The embedded store: one SQLite file, written in WAL mode so that readers go on while a
// collection adds, one transaction per batch.
class SqliteStore final : public Store
{
public:
    static std::unique_ptr<Store> open(const QString &path, QString *error, const UpgradeNotice &upgrading,
                                       Access access = Access::Write);
    ~SqliteStore() override;

    QString displayLocation() const override;

    bool begin(QString *error) override;
    Added add(const IncomingFile &file) override;
    bool commit(QString *error) override;
    void rollback() override;
    qint64 foundAtCommit() const override { return m_foundAtCommit; }
    // Smaller than a server's: the log of each batch is moved into the file while the next is
    // written (WalCheckpointer), but the last one's at the end, with the collector waiting.
    BatchLimits batchLimits() const override { return {20000, 1}; }

    qint64 respondentCount(const Selection &selection, QString *error) override;
    std::vector<int> surveysPresent(QString *error) override;
    std::vector<SchoolInfo> schoolsPresent(QString *error) override;
    QStringList wavesPresent(QString *error) override;
    bool forEachRespondent(const Selection &selection, const Visitor &visit, QString *error) override;

private:
    explicit SqliteStore(const QString &path);

    // A prepared statement, finalized with the store.
    class Statement
    {
    public:
        Statement() = default;
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        ~Statement();
        sqlite3_stmt *get() const { return m_stmt; }
        sqlite3_stmt **out() { return &m_stmt; }

    private:
        sqlite3_stmt *m_stmt = nullptr;
    };

    bool setUp(QString *error, const UpgradeNotice &upgrading);
    bool setUpReadOnly(QString *error);
    bool prepareStatements(QString *error);
    bool checkIdentity(bool &fresh, QString *error);
    bool createSchema(QString *error);
    bool upgrade(QString *error, const UpgradeNotice &upgrading);
    bool fillCatalogue(QString *error);
    bool addQuestionThemes(QString *error);
    bool packAnswers(QString *error);
    bool keyRespondents(QString *error);
    bool makeKeyTable(QString *error);
    bool addMoments(QString *error);
    bool settleKeys();
    // A stored respondent of the same content as a file: its row, its moment and its name.
    struct Held
    {
        qint64 id = 0;
        QString moment;
        QString fileName;
    };
    enum class Match { Same, Other };
    // Whether a file of a moment is the respondent held (a copy: same moment, or one of the two
    // without), and where so, the better name and the moment put into its row.
    Match match(const Held &held, const QString &moment, const QString &fileName, const QString &source);
    bool rename(qint64 id, const QString &moment, const QString &fileName, const QString &source);
    int lookUp(sqlite3_stmt *s, Held &out);
    bool exec(const char *sql, QString *error);
    bool prepare(Statement &statement, const QByteArray &sql, QString *error);
    QString failure(const QString &what) const;
    void failBatch(const QString &what);

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<WalCheckpointer> m_checkpointer; // from the first batch on
    Statement m_insertRespondent;
    Statement m_batchRow;      // a respondent of the batch: whether it has a given hash, its moment and name
    Statement m_keyedStored;   // a hash stored with its key, from an earlier batch: the holder
    Statement m_unkeyedStored; // a hash stored among those without a key, of a moment or of none
    Statement m_anyUnkeyed;    // whether any respondent is stored without a key
    Statement m_claimKey;      // a key for a respondent, where no one holds it
    Statement m_holderSame;    // a key's holder: whether it has a respondent's hash (no row: none left)
    Statement m_passKey;       // a key whose holder is gone, to another respondent
    Statement m_dropRespondent;
    Statement m_unkeyRespondent;
    Statement m_rename;        // a respondent's moment, name and source from a better copy
    Statement m_rowOf;         // a respondent's moment, name and source
    bool m_unkeyed = false;    // whether any is, in the open batch
    // The open batch's respondents that went in with their keys, by key, each its row's id:
    // their keys go into the key table at the commit, in their order.
    QHash<qint64, qint64> m_batchKeys;
    qint64 m_foundAtCommit = 0;
    // Of the batch's files looked up as they came: how many, and how many were stored.
    static constexpr qint64 LookedUpFirst = 256;
    qint64 m_looked = 0;
    qint64 m_lookedStored = 0;
    bool m_schoolsRead = true; // false while an upgrade reads a store that has no schools yet
    WritableFile m_scratch; // the writable form of a file that came without one
    bool m_inBatch = false;
    bool m_batchFailed = false;
    QString m_batchError;
    QByteArray m_buffer; // reused for UTF-8 of bound texts
    qint64 m_collectedSecond = -1;
    QDate m_waveDate; // the start date of the last file added without a wave, and its school year
    QString m_dateWave;
    QString m_collectedAt;
};

} // namespace collect
