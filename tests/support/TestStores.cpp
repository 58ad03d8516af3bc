/*
 * Gives tests throwaway stores on SQLite or PostgreSQL, runs plain SQL on them over connections of
 * its own, and turns a store back to older schema versions. A Location makes a temporary folder or
 * a database and cleans it up when it goes; its location string alone then decides which library
 * serves a query. The steps back build on one another: 7, 6, 5, and from 5 either 4 or 3 and then
 * 2. An empty list means that a change succeeded, so each step hands on the first list that is not
 * empty and stops there.
 */
#include "TestStores.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace teststore {
namespace {

// Both spellings are URI schemes that libpq accepts. Everything else is taken for the path of an
// SQLite file, a "host=... dbname=..." string included.
bool isPostgres(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

// The server's notices (an object that did not exist, dropped anyway) are not the tests' output.
void ignoreNotice(void *, const char *) { }

// Runs sql on a connection made for this call. A failure comes back as one row, "ERROR" and the
// message, and a command without a result set as an empty list. Of several statements in one
// string PQexec returns the last result, or the error of the first that fails, after which the
// rest do not run. A NULL reads as an empty string.
QList<QStringList> pgQuery(const QString &uri, const QByteArray &sql)
{
    QList<QStringList> out;
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish, which even a
        // failed connection needs.
        out.append({QStringLiteral("ERROR"), QString::fromUtf8(PQerrorMessage(c))});
        PQfinish(c);
        return out;
    }
    PQsetNoticeProcessor(c, ignoreNotice, nullptr);
    // The values are decoded as UTF-8 below, whatever encoding the database or the environment
    // would choose.
    PQsetClientEncoding(c, "UTF8");
    PGresult *r = PQexec(c, sql.constData());
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList row;
            for (int j = 0; j < PQnfields(r); ++j)
                row << QString::fromUtf8(PQgetvalue(r, i, j), PQgetlength(r, i, j));
            out.append(row);
        }
    } else if (status != PGRES_COMMAND_OK) {
        // Also reached for an empty query string, which is neither tuples nor a finished command.
        out.append({QStringLiteral("ERROR"), QString::fromUtf8(PQresultErrorMessage(r))});
    }
    PQclear(r);
    PQfinish(c);
    return out;
}

// Gives rows and errors in the same form as pgQuery, but the rows of all the statements gather in
// one list, where PostgreSQL gives those of the last. A NULL becomes a null QString, which still
// compares equal to an empty one.
QList<QStringList> sqliteQuery(const QString &path, const QByteArray &sql)
{
    QList<QStringList> out;
    sqlite3 *db = nullptr;
    // Without the create flag a missing file is an error, so a mistyped path does not leave a new
    // empty database behind.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        out.append({QStringLiteral("ERROR"), QString::fromUtf8(sqlite3_errmsg(db))});
        // SQLite may hand out a handle even when opening fails, and that handle has to be closed
        // too.
        sqlite3_close(db);
        return out;
    }
    // Waits up to ten seconds for a lock that another connection holds, such as a store the test
    // still has open.
    sqlite3_busy_timeout(db, 10000);
    const char *tail = sql.constData();
    while (tail && *tail) {
        sqlite3_stmt *s = nullptr;
        // Compiles one statement and moves tail to the text after it, which is how the loop walks
        // through the string. On an error it stops, and closing the connection rolls back a
        // transaction still open.
        if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK) {
            out.append({QStringLiteral("ERROR"), QString::fromUtf8(sqlite3_errmsg(db))});
            break;
        }
        // Blank space or a comment compiles to no statement, as after the last semicolon.
        if (!s)
            break;
        int step;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
            QStringList row;
            for (int j = 0; j < sqlite3_column_count(s); ++j) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, j));
                // The text is asked for before its length, because the call for the text may
                // convert the value and so change the byte count.
                row << (text ? QString::fromUtf8(text, sqlite3_column_bytes(s, j)) : QString());
            }
            out.append(row);
        }
        if (step != SQLITE_DONE)
            out.append({QStringLiteral("ERROR"), QString::fromUtf8(sqlite3_errmsg(db))});
        // A statement left unfinalized would make sqlite3_close refuse to close the database.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// Reads the server's URI from the environment. An empty result means that there is no server, and
// only then is reason written, with the cause the test setup left behind if it left one.
QString adminUri(QString *reason)
{
    const QByteArray uri = qgetenv("VESPRA_TEST_PG_URI");
    if (uri.isEmpty()) {
        const QByteArray why = qgetenv("VESPRA_TEST_PG_FAILURE");
        *reason = why.isEmpty() ? QStringLiteral("no PostgreSQL server for the tests: VESPRA_TEST_PG_URI is not set "
                                                 "(ctest sets it through tests/pg/pg-cluster.sh)")
                                : QStringLiteral("no PostgreSQL server for the tests: ") + QString::fromUtf8(why);
        return {};
    }
    return QString::fromUtf8(uri);
}

} // namespace

QString postgresUri(const QString &database, QString *reason)
{
    const QString admin = adminUri(reason);
    if (admin.isEmpty())
        return {};
    char *err = nullptr;
    PQconninfoOption *options = PQconninfoParse(admin.toUtf8().constData(), &err);
    if (!options) {
        *reason = QStringLiteral("VESPRA_TEST_PG_URI is not a connection URI: ") + QString::fromUtf8(err);
        PQfreemem(err);
        return {};
    }
    QStringList query;
    QString user;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // libpq lists every option it knows, and those the URI does not give have no value.
        if (!o->val || !*o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        // The database is named in the path of the new URI; a dbname here would compete with it.
        if (key == QLatin1String("dbname"))
            continue;
        // Characters such as & or = inside a value are escaped so that they do not split the
        // query; the slash stays, as in a socket folder.
        query << key + QLatin1Char('=') + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(o->val), "/"));
    }
    PQconninfoFree(options);
    return QStringLiteral("postgresql:///") + QString::fromUtf8(QUrl::toPercentEncoding(database)) + QLatin1Char('?')
           + query.join(QLatin1Char('&'));
}

// On failure m_reason says why and m_location stays empty. A backend other than Sqlite is treated
// as PostgreSQL.
Location::Location(const QString &backend) : m_backend(backend)
{
    if (backend == Sqlite) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_reason = QStringLiteral("no temporary folder: ") + m_dir->errorString();
            return;
        }
        // Only the path is settled here; the file appears when a store is opened on it.
        m_location = m_dir->filePath(QStringLiteral("results.sqlite"));
        return;
    }
    static QAtomicInt counter;
    // The process id keeps test programs running side by side apart, and the counter the locations
    // within one: an application store-tests with id 4711 gets vespra_store_tests_4711_0, then
    // vespra_store_tests_4711_1.
    const QString name = QStringLiteral("vespra_%1_%2_%3")
                             .arg(QCoreApplication::applicationName().replace(QLatin1Char('-'), QLatin1Char('_')))
                             .arg(QCoreApplication::applicationPid())
                             .arg(counter.fetchAndAddRelaxed(1));
    // The work is done from the postgres database, since a database cannot be dropped or created
    // from a connection to itself.
    const QString admin = postgresUri(QStringLiteral("postgres"), &m_reason);
    if (admin.isEmpty())
        return;
    // The name is made here of letters, digits and underscores, so it needs no quoting.
    pgQuery(admin, "DROP DATABASE IF EXISTS " + name.toLatin1() + " WITH (FORCE)");
    // A call apart from the drop: PostgreSQL runs the statements of one string as one transaction,
    // and neither command may run inside one. template0 allows the UTF8 encoding even where the
    // server's default differs.
    const QList<QStringList> created =
        pgQuery(admin, "CREATE DATABASE " + name.toLatin1() + " TEMPLATE template0 ENCODING 'UTF8'");
    if (!created.isEmpty()) {
        m_reason = QStringLiteral("the test server did not create a database: ") + created.value(0).value(1);
        return;
    }
    // Set only once the database exists, so the destructor drops nothing that was not made here.
    m_database = name;
    m_location = postgresUri(name, &m_reason);
}

// An SQLite location has no database name and returns at once; its folder goes with m_dir. For
// PostgreSQL, FORCE ends connections still open, which would otherwise block the drop.
Location::~Location()
{
    if (m_database.isEmpty())
        return;
    QString ignored;
    const QString admin = postgresUri(QStringLiteral("postgres"), &ignored);
    if (!admin.isEmpty())
        pgQuery(admin, "DROP DATABASE IF EXISTS " + m_database.toLatin1() + " WITH (FORCE)");
}

QList<QStringList> query(const QString &location, const QByteArray &sql)
{
    return isPostgres(location) ? pgQuery(location, sql) : sqliteQuery(location, sql);
}

// The version is a row of vespra_meta in PostgreSQL and the user_version number in SQLite. Only
// PostgreSQL needs its index rebuilt, on survey alone; in SQLite just the number changes.
QList<QStringList> toSchemaSeven(const QString &location)
{
    if (isPostgres(location))
        return pgQuery(location, "BEGIN; DROP INDEX respondent_by_survey;"
                                 " CREATE INDEX respondent_by_survey ON respondent (survey);"
                                 " UPDATE vespra_meta SET value = '7' WHERE key = 'schema_version'; COMMIT;");
    return sqliteQuery(location, "PRAGMA user_version = 7;");
}

QList<QStringList> toSchemaSix(const QString &location)
{
    // A list that is not empty holds the error of the earlier step, so nothing further is changed.
    if (const QList<QStringList> seven = toSchemaSeven(location); !seven.isEmpty())
        return seven;
    // One column to a statement, because SQLite drops no more than that in one ALTER TABLE;
    // PostgreSQL takes the same text.
    const QByteArray drop = "ALTER TABLE respondent DROP COLUMN school;"
                            " ALTER TABLE respondent DROP COLUMN school_code;"
                            " ALTER TABLE respondent DROP COLUMN wave;";
    if (isPostgres(location))
        return pgQuery(location, "BEGIN; " + drop + " UPDATE vespra_meta SET value = '6' WHERE key = 'schema_version'; COMMIT;");
    // user_version is part of the transaction in SQLite, so the number and the columns change
    // together.
    return sqliteQuery(location, "BEGIN; " + drop + " PRAGMA user_version = 6; COMMIT;");
}

QList<QStringList> toSchemaFive(const QString &location)
{
    // No schools nor waves (version 6), and no moments either.
    if (const QList<QStringList> six = toSchemaSix(location); !six.isEmpty())
        return six;
    // No moments: the respondents without a key known by their hash alone.
    const QByteArray version = isPostgres(location) ? "UPDATE vespra_meta SET value = '5' WHERE key = 'schema_version';"
                                                    : "PRAGMA user_version = 5;";
    // The index is dropped before the column and made again on sha256 alone. Respondents with a
    // key stay outside it, but two without a key that share a hash make the new index fail, and
    // the error comes back.
    return query(location, "BEGIN;"
                           " DROP INDEX respondent_unkeyed;"
                           " ALTER TABLE respondent DROP COLUMN moment;"
                           " CREATE UNIQUE INDEX respondent_unkeyed ON respondent (sha256) WHERE hash_key IS NULL; "
                               + version + " COMMIT;");
}

// Starts from version 5, not 4. SQLite copies the respondents, ids included, into a new table that
// takes the old one's name. The view reads from respondent, so it is dropped first and made again
// after the rename; the indexes vanish with the old table and are made anew.
QList<QStringList> toSchemaThree(const QString &location)
{
    const QList<QStringList> five = toSchemaFive(location);
    if (!five.isEmpty())
        return five;
    // Dropping hash_key takes the indexes that use it along, respondent_unkeyed among them, so
    // none of those is dropped by name. The new constraint fails if two respondents share a hash.
    if (isPostgres(location))
        return pgQuery(location, "BEGIN;"
                                 " ALTER TABLE respondent DROP COLUMN hash_key;"
                                 " ALTER TABLE respondent ADD CONSTRAINT respondent_sha256_key UNIQUE (sha256);"
                                 " DROP INDEX respondent_by_survey;"
                                 " CREATE INDEX respondent_by_survey ON respondent (survey, territory);"
                                 " CREATE INDEX respondent_by_territory ON respondent (territory);"
                                 " UPDATE vespra_meta SET value = '3' WHERE key = 'schema_version';"
                                 " COMMIT;");
    // The table as schema 3 declared it (SQLite drops no UNIQUE of a column but with its table).
    return sqliteQuery(location, "BEGIN;"
                                 " DROP TABLE IF EXISTS respondent_key;"
                                 " DROP VIEW answer;"
                                 " CREATE TABLE respondent_of_three ("
                                 " id INTEGER PRIMARY KEY,"
                                 " sha256 TEXT NOT NULL UNIQUE CHECK (length(sha256) = 64),"
                                 " file_name TEXT NOT NULL, source TEXT NOT NULL,"
                                 " survey INTEGER NOT NULL REFERENCES survey (code), start_date TEXT NOT NULL,"
                                 " age_code INTEGER NOT NULL, territory INTEGER NOT NULL REFERENCES territory (number),"
                                 " collected_at TEXT NOT NULL, answers TEXT NOT NULL DEFAULT '[]',"
                                 " FOREIGN KEY (survey, age_code) REFERENCES age_group (survey, code));"
                                 " INSERT INTO respondent_of_three SELECT id, sha256, file_name, source, survey,"
                                 " start_date, age_code, territory, collected_at, answers FROM respondent;"
                                 " DROP TABLE respondent;"
                                 " ALTER TABLE respondent_of_three RENAME TO respondent;"
                                 " CREATE INDEX respondent_by_survey ON respondent (survey, territory);"
                                 " CREATE INDEX respondent_by_territory ON respondent (territory);"
                                 " CREATE VIEW answer (respondent, page, row, value) AS"
                                 " SELECT r.id, a.value ->> 0, a.value ->> 1, a.value ->> 2"
                                 " FROM respondent r, json_each(r.answers) a;"
                                 " PRAGMA user_version = 3;"
                                 " COMMIT;");
}

// Starts from version 5 and is no step on the way to 3. The SQLite index is unique, yet any number
// of respondents may lack a key, as NULLs do not clash there.
QList<QStringList> toSchemaFour(const QString &location)
{
    const QList<QStringList> five = toSchemaFive(location);
    if (!five.isEmpty())
        return five;
    // A single statement is a transaction by itself, so no BEGIN is needed.
    if (isPostgres(location))
        return pgQuery(location, "UPDATE vespra_meta SET value = '4' WHERE key = 'schema_version'");
    // The keys in a unique index of the respondents' table, as schema 4 kept them.
    return sqliteQuery(location, "BEGIN;"
                                 " DROP TABLE respondent_key;"
                                 " CREATE UNIQUE INDEX respondent_by_hash_key ON respondent (hash_key);"
                                 " PRAGMA user_version = 4;"
                                 " COMMIT;");
}

// Turns the answers, kept as JSON in the respondent's row, back into a table with one row for
// each: [[1,2,"1"]] becomes page 1, row 2, value 1. They are copied through the view before the
// view and the answers column go, since the view computes its rows from that column. PostgreSQL
// keeps a key's index name when its table is renamed, hence the rename of the index there.
QList<QStringList> toSchemaTwo(const QString &location)
{
    const QList<QStringList> three = toSchemaThree(location);
    if (!three.isEmpty())
        return three;
    // The answer table as schema 2 declared it.
    if (isPostgres(location))
        return pgQuery(location, "BEGIN;"
                                 " CREATE TABLE answer_of_two (respondent bigint NOT NULL, page smallint NOT NULL,"
                                 " row smallint NOT NULL, value text NOT NULL, PRIMARY KEY (respondent, page, row));"
                                 " INSERT INTO answer_of_two SELECT respondent, page, row, value FROM answer;"
                                 " DROP VIEW answer;"
                                 " ALTER TABLE answer_of_two RENAME TO answer;"
                                 " ALTER INDEX answer_of_two_pkey RENAME TO answer_pkey;"
                                 " ALTER TABLE respondent DROP COLUMN answers;"
                                 " UPDATE vespra_meta SET value = '2' WHERE key = 'schema_version';"
                                 " COMMIT;");
    // The primary key refuses a second answer of one respondent to the same page and row, so the
    // copy fails if the JSON holds one.
    return sqliteQuery(location, "BEGIN;"
                                 " CREATE TABLE answer_of_two (respondent INTEGER NOT NULL REFERENCES respondent (id)"
                                 " ON DELETE CASCADE, page INTEGER NOT NULL, row INTEGER NOT NULL, value TEXT NOT NULL,"
                                 " PRIMARY KEY (respondent, page, row)) WITHOUT ROWID;"
                                 " INSERT INTO answer_of_two SELECT respondent, page, row, value FROM answer;"
                                 " DROP VIEW answer;"
                                 " ALTER TABLE answer_of_two RENAME TO answer;"
                                 " ALTER TABLE respondent DROP COLUMN answers;"
                                 " PRAGMA user_version = 2;"
                                 " COMMIT;");
}

} // namespace teststore
