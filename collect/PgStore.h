#pragma once

#include "collect/Store.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace collect {

// The shared store: a PostgreSQL database, for a whole region's collections. A batch goes
// to the server as COPY data straight into the respondent table, all inside one
// transaction: the rows stream while the files are still being read, so the server works
// meanwhile.
class PgStore final : public Store
{
public:
    static std::unique_ptr<Store> open(const QString &uri, QString *error);
    ~PgStore() override;

    QString displayLocation() const override;

    bool begin(QString *error) override;
    Added add(const IncomingFile &file) override;
    void addAll(const std::vector<IncomingFile> &files, std::vector<Added> &added) override;
    bool commit(QString *error) override;
    void rollback() override;

    qint64 respondentCount(const Selection &selection, QString *error) override;
    std::vector<int> surveysPresent(QString *error) override;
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
    bool checkAndCreateSchema(QString *error);
    bool upgrade(int from, QString *error);
    bool readRespondents(const Selection &selection, const Visitor &visit, QString *error);
    bool fillCatalogue(QString *error);
    bool addQuestionThemes(QString *error);
    bool exec(const char *sql, QString *error);
    bool copyIn(const QByteArray &target, const QByteArray &rows, QString *error);
    bool sendRows(bool finish, QString *error);
    bool endCopy(QString *error);
    void readCopyResults(const QString &refused, bool *ok, QString *why);
    void addSome(const IncomingFile *files, std::size_t count, std::vector<Added> &added);
    bool storedAmong(const std::vector<const QString *> &hashes, QSet<QString> *stored);
    void appendRow(qint64 id, const IncomingFile &file);
    QString failure(const QString &what, const char *serverMessage = nullptr) const;
    // Whether the result has the status wanted; if not, *error (where given) is the failure
    // of what, in the server's words.
    bool succeeded(const PGresult *result, int wanted, const QString &what, QString *error) const;
    void failBatch(const QString &what, const char *serverMessage = nullptr);

    PGconn *m_conn = nullptr;
    PGconn *m_ask = nullptr; // asks which files are stored while m_conn's COPY runs; opened when needed
    QByteArray m_uri;
    QString m_display;
    QStringList m_secrets; // texts never shown: the password in its forms
    bool m_inBatch = false;
    bool m_batchFailed = false;
    QString m_batchError;
    QSet<QString> m_batchHashes;
    // The batch's COPY text not yet sent: the respondents, each with its packed answers, go
    // whenever a block is full, through a COPY kept open between add()s.
    QByteArray m_rows;
    bool m_copyOpen = false;
    QByteArray m_packed; // the answers of the file being added
    qint64 m_nextId = 0;    // the id the next new file gets; 0 before the batch's first
    qint64 m_drawnUpTo = 0; // highest id this batch gave
    QByteArray m_collectedAt;
    // Whether a file is stored already is asked of the server once for each addAll() (one
    // round trip for a block of files), through the unique index on sha256; what this
    // batch added is known here. Exact because begin() takes the writers' lock.
};

} // namespace collect
