#pragma once

#include "collect/Store.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace collect {

// The shared store: a PostgreSQL database, for a whole region's collections. A batch goes
// to the server as COPY data straight into the tables, all inside one transaction: the
// answers stream while the files are still being read, so the server works meanwhile.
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
    // The same URI with every other connection parameter it holds (sslmode, sslrootcert,
    // application_name, options, …), for remembering it: still no password of any kind.
    static QString uriWithoutPassword(const QString &uri);

private:
    PgStore() = default;

    static QString rebuiltUri(const QString &uri, bool allParameters);

    bool connect(const QString &uri, QString *error);
    bool checkAndCreateSchema(QString *error);
    bool upgrade(int from, QString *error);
    bool readRespondents(const Selection &selection, const Visitor &visit, QString *error);
    bool fillCatalogue(QString *error);
    bool addQuestionThemes(QString *error);
    bool exec(const char *sql, QString *error, int expect = 0);
    bool copyIn(const QByteArray &target, const QByteArray &rows, QString *error);
    bool sendAnswers(bool finish, QString *error);
    bool endAnswerCopy(QString *error);
    void readCopyResults(const QString &refused, bool *ok, QString *why);
    bool sendRespondents(QString *error);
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
    // The batch's COPY text not yet sent: respondents go at commit (or once they are many),
    // answers whenever a block is full, through a COPY kept open between add()s.
    QByteArray m_respondentRows;
    QByteArray m_answerRows;
    bool m_answerCopyOpen = false;
    qint64 m_nextId = 0; // the id the next new file gets; 0 before the batch's first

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
