#pragma once

#include "collect/Store.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace collect {

// The shared store: a PostgreSQL database, for a whole region's collections. A batch goes
// to the server as COPY data into temporary staging tables and from there into the tables
// in one statement at commit, all inside one transaction.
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
    bool flushStaged(QString *error);
    QString failure(const QString &what, const char *serverMessage = nullptr) const;
    void failBatch(const QString &what, const char *serverMessage = nullptr);

    PGconn *m_conn = nullptr;
    QString m_display;
    QStringList m_secrets; // texts never shown: the password in its forms
    bool m_inBatch = false;
    bool m_batchFailed = false;
    QString m_batchError;
    QSet<QString> m_batchHashes;
    QByteArray m_respondentRows; // COPY text of the batch not yet sent
    QByteArray m_answerRows;
    int m_sequence = 0;
};

} // namespace collect
