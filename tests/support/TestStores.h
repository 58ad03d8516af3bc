#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Stores for the tests, on both backends: an SQLite file in a folder of the test's own, or
// a new database of its own on the test server (VESPRA_TEST_PG_URI, set by
// tests/pg/pg-cluster.sh run), so tests in parallel never share one.
namespace teststore {

// The two backends, as the rows of a data-driven test name them.
inline const QString Sqlite = QStringLiteral("sqlite");
inline const QString Postgres = QStringLiteral("postgresql");

class Location
{
public:
    explicit Location(const QString &backend);
    ~Location();
    Location(const Location &) = delete;
    Location &operator=(const Location &) = delete;

    bool ok() const { return !m_location.isEmpty(); }
    QString reason() const { return m_reason; } // why there is no location
    QString location() const { return m_location; }
    QString backend() const { return m_backend; }

private:
    QString m_backend;
    QString m_location;
    QString m_reason;
    QString m_database;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The server's URI for a database of the given name, from VESPRA_TEST_PG_URI; empty and the
// reason when there is no server.
QString postgresUri(const QString &database, QString *reason);

// Runs SQL on a store's location outside the store (what a researcher's own query sees):
// every row, every cell as text ("" for NULL). A failure gives one row ["ERROR", message].
QList<QStringList> query(const QString &location, const QByteArray &sql);

// Turns a store of this program into the layout of schema version 3: respondents unique by the
// whole 64-digit hash, with no hash_key. What it did, as query() reports it (empty when all
// went well).
QList<QStringList> toSchemaThree(const QString &location);
// A store of this version made one of version 7 (PostgreSQL's index on the survey alone), as
// query() reports it.
QList<QStringList> toSchemaSeven(const QString &location);
// A store of this version made one of version 6 (no schools nor waves), as query() reports it.
QList<QStringList> toSchemaSix(const QString &location);
// A store of this version made one of version 5 (no moments), as query() reports it.
QList<QStringList> toSchemaFive(const QString &location);
// A store of this version made one of version 4, as query() reports it.
QList<QStringList> toSchemaFour(const QString &location);

// Turns a store of this program into the layout an earlier version left: schema version 2,
// with the answers in a table of their own (respondent, page, row, value) instead of packed
// in the respondents' rows. What it did, as query() reports it (empty when all went well).
QList<QStringList> toSchemaTwo(const QString &location);

} // namespace teststore
