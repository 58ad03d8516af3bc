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
    bool m_locked = false; // this transaction holds the writers' lock
};

} // namespace collect
