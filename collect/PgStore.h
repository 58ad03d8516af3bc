#pragma once

#include "collect/Store.h"

#include <QByteArray>
#include <QHash>
#include <QVarLengthArray>
#include <QSet>
#include <QStringList>

#include <deque>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace collect {

// The shared store: a PostgreSQL database, for a whole region's collections. A batch goes
// to the server as binary COPY data straight into the respondent table, all inside one
// transaction: the rows stream while the files are still being read and asked about, so
// the server works meanwhile.
class PgStore final : public Store
{
public:
    static std::unique_ptr<Store> open(const QString &uri, QString *error, const UpgradeNotice &upgrading);
    ~PgStore() override;

    QString displayLocation() const override;

    bool begin(QString *error) override;
    Added add(const IncomingFile &file) override;
    void addAll(const std::vector<IncomingFile> &files, std::vector<Added> &added) override;
    bool expect(const std::vector<QString> &hashes) override;
    bool commit(QString *error) override;
    qint64 foundAtCommit() const override { return m_found; }
    void rollback() override;

    qint64 respondentCount(const Selection &selection, QString *error) override;
    std::vector<int> surveysPresent(QString *error) override;
    std::vector<SchoolInfo> schoolsPresent(QString *error) override;
    QStringList wavesPresent(QString *error) override;
    bool forEachRespondent(const Selection &selection, const Visitor &visit, QString *error) override;

    // A connection URI for the screen: no password, whatever form it was given in (pg_uri).
    static QString displayUri(const QString &uri);
    // The same URI with every other connection parameter it holds (sslmode, sslrootcert,
    // application_name, options, …), for remembering it: still no password of any kind.
    static QString uriWithoutPassword(const QString &uri);

private:
    PgStore() = default;

    static PGconn *connectTo(const QByteArray &uri);
    bool connect(const QString &uri, QString *error);
    bool checkAndCreateSchema(QString *error, const UpgradeNotice &upgrading);
    bool upgrade(int from, QString *error);
    bool addMoments(QString *error);
    bool readRespondents(const Selection &selection, const Visitor &visit, QString *error);
    bool startReading(const Selection &selection, QString *error);
    void stopReading();
    bool readingEnded(bool whole, QString *error);
    bool fillCatalogue(QString *error);
    bool addQuestionThemes(QString *error);
    bool exec(const char *sql, QString *error);
    bool copyIn(const QByteArray &target, const QByteArray &rows, QString *error, const char *options = "");
    bool storePartAgain(qint64 rows, QString *error);
    int offerRows();
    bool sendRows(bool finish, QString *error);
    bool endCopy(QString *error);
    bool waitFlushed();
    void readCopyResults(const QString &refused, bool *ok, QString *why);
    void addSome(const IncomingFile *files, std::size_t count, std::vector<Added> &added);
    bool openAsk();
    bool sendAsk(const std::vector<QString> &hashes);
    bool takeAnswer();
    void dropAsk(const QString &what, const char *serverMessage);
    bool answer(const std::vector<const QString *> &hashes);
    void appendRow(const IncomingFile &file, const WritableFile &writable, bool keyed);
    QString failure(const QString &what, const char *serverMessage = nullptr) const;
    // Whether the result has the status wanted; if not, *error (where given) is the failure
    // of what, in the server's words.
    bool succeeded(const PGresult *result, int wanted, const QString &what, QString *error) const;
    void failBatch(const QString &what, const char *serverMessage = nullptr);
    void endBatch();

    PGconn *m_conn = nullptr;
    PGconn *m_ask = nullptr; // asks which files are stored while m_conn's COPY runs; opened when needed
    QByteArray m_uri;
    QString m_display;
    QStringList m_secrets; // texts never shown: the password in its forms
    bool m_catalogueFilled = false; // by the opening that made the tables
    bool m_inBatch = false;
    bool m_batchFailed = false;
    QString m_batchError;
    // A respondent of a content, as the batch knows it: stored before it (as the server said) or
    // added by it; its moment and name change where a better copy comes (m_renames).
    struct Held
    {
        qint64 id = 0;
        qint32 moment = -1; // the eight digits as a number, -1 for none
        qint8 rank = 2;     // of the name kept (nameRank)
        bool added = false; // by this batch: id is its place in the batch, the server's id unknown
    };
    struct Known
    {
        QVarLengthArray<Held, 1> respondents; // of this content
        bool keyTaken = false;                // the content's key held by a respondent of another hash
    };
    // What a file is: a copy of one of the respondents of its content (its place in them), or new.
    Held *copyOf(Known &known, qint32 moment, const IncomingFile &file);
    QHash<QString, Known> m_known; // by content, every one this batch met
    QSet<qint64> m_batchKeys;      // the keys this batch's respondents were stored with
    struct Rename
    {
        qint64 id;
        QString moment, fileName, source;
        bool added; // by this batch: found by sha256 and was (its moment before, "" for none)
        QString sha256, was;
        qint64 key;
    };
    std::vector<Rename> m_renames; // made at the commit, once the batch's rows are in
    quint64 m_batch = 0; // counts the batches begun
    bool m_storeEmpty = false; // no respondent stored when the batch began
    // The COPY data (binary) of the part of the batch under way (see CopySql): the respondents,
    // each with its packed answers, go whenever a block is full, through a COPY kept open
    // between add()s. While the COPY runs the connection does not block: libpq takes the next
    // rows once it has passed the last ones on, and they wait here meanwhile (up to a bound),
    // so that the files go on being read and asked about while the server stores. The rows
    // handed on stay until the part is taken, to go again where it is refused.
    QByteArray m_rows;
    qsizetype m_handed = 0;    // of m_rows, handed to libpq
    qsizetype m_rowsTried = 0; // m_rows' size when libpq was last offered them
    bool m_copyOpen = false;
    qint64 m_copyRows = 0;  // rows put into the present COPY, its header with the first
    WritableFile m_scratch; // the writable form of a file that came without one
    qint64 m_nextId = 0;    // the place in the batch of the last file added
    qint64 m_found = 0;     // files added that another collector stored first (foundAtCommit())
    bool m_stagingMade = false; // the connection's staging table
    qint64 m_collectedAt = 0; // when, as the server's binary timestamp
    // Whether a file is stored already is asked of the server for a block of files at once,
    // by the keys of their hashes (and among the respondents with no key, by the whole
    // hashes), on m_ask (in pipeline mode), ahead where the collection says which files come
    // next (expect()); what this batch added is known here. A file called new that another
    // collector stores meanwhile is left out when its part goes in, and counted by
    // foundAtCommit(); only asks sent within the batch are believed in it.
    struct Ask
    {
        quint64 batch;
        std::vector<QString> hashes;
    };
    std::deque<Ask> m_asks;            // sent, not yet answered, in order
    QSet<QString> m_asked;             // their hashes, those of this batch
};

} // namespace collect
