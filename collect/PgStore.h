#pragma once

#include "collect/Store.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace collect {

// The shared store: a PostgreSQL database, for a whole region's collections. A batch is
// kept as COPY data and goes to the server at commit (or when it grows large), straight
// into the tables, all inside one transaction.
class PgStore final : public Store
{
public:
    static std::unique_ptr<Store> open(const QString &uri, QString *error);
    ~PgStore() override;

    QString displayLocation() const override;

    bool begin(QString *error) override;
    Added add(const IncomingFile &file) override;
    bool commit(QString *error) override;
    void rollback() override;

    qint64 respondentCount(const Selection &selection, QString *error) override;
    std::vector<int> surveysPresent(QString *error) override;
    bool forEachRespondent(const Selection &selection, const Visitor &visit, QString *error) override;

    // A connection URI for the screen: no password, whatever form it was given in.
    static QString displayUri(const QString &uri);

private:
    PgStore() = default;

    bool connect(const QString &uri, QString *error);
    bool checkAndCreateSchema(QString *error);
    bool fillCatalogue(QString *error);
    bool exec(const char *sql, QString *error, int expect = 0);
    bool copyIn(const QByteArray &target, const QByteArray &rows, QString *error);
    bool flushPending(QString *error);
    bool refreshKnown(QString *error);
    bool mayBeStored(const QByteArray &sha256) const;
    void remember(const QByteArray &sha256);
    QString failure(const QString &what, const char *serverMessage = nullptr) const;
    void failBatch(const QString &what, const char *serverMessage = nullptr);

    PGconn *m_conn = nullptr;
    QString m_display;
    QStringList m_secrets; // texts never shown: the password in its forms
    bool m_inBatch = false;
    bool m_batchFailed = false;
    QString m_batchError;
    QSet<QString> m_batchHashes;
    // Files of the batch not yet sent: COPY text of each, without the respondent's id,
    // which is only drawn when they are sent.
    struct Pending
    {
        QByteArray sha256;
        QByteArray respondent; // "\tsha256\tfile_name…\n"
        QByteArray answers;    // "page\trow\tvalue\n" lines
    };
    std::vector<Pending> m_pending;
    qsizetype m_pendingBytes = 0;

    // What is stored, as far as add() needs to know without asking the server: a Bloom
    // filter of every stored SHA-256 (a "no" is certain; a "maybe" is asked), brought up to
    // date at each begin() from the respondents after the highest id it has seen. Exact
    // because begin() takes the writers' lock: rows come only in order of their ids.
    std::vector<quint64> m_bloom;
    qint64 m_bloomCapacity = 0;
    qint64 m_bloomCount = 0;
    qint64 m_knownUpTo = -1; // highest respondent id in the filter; -1 before the first begin()
    qint64 m_drawnUpTo = 0;  // highest id this batch gave
};

} // namespace collect
