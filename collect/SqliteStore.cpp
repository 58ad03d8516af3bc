#include "collect/SqliteStore.h"

#include "collect/WalCheckpointer.h"

#include "collect/PackedAnswers.h"
#include "collect/StoreCatalogue.h"
#include "collect/StoreUpgrade.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>

#include <sqlite3.h>
#include <unistd.h>

namespace collect {
namespace {

// "VSPR": marks the file as this program's store, so that another program's SQLite file
// is never taken for one (and never changed).
constexpr int ApplicationId = 0x56535052;

// How long a writer waits for another program holding the file, in milliseconds.
constexpr int BusyTimeoutMs = 30000;

const char *const SchemaSql = R"sql(
CREATE TABLE survey (
    code          INTEGER PRIMARY KEY,
    caption       TEXT NOT NULL,
    questionnaire TEXT NOT NULL,
    category      TEXT NOT NULL
);
CREATE TABLE question (
    survey  INTEGER NOT NULL REFERENCES survey (code),
    page    INTEGER NOT NULL,
    label   TEXT NOT NULL,
    text    TEXT NOT NULL,
    comment TEXT NOT NULL,
    kind    INTEGER NOT NULL,
    theme   TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (survey, page)
);
CREATE TABLE choice (
    survey INTEGER NOT NULL,
    page   INTEGER NOT NULL,
    row    INTEGER NOT NULL,
    text   TEXT NOT NULL,
    mode   TEXT NOT NULL CHECK (mode IN ('tick', 'list', 'text')),
    PRIMARY KEY (survey, page, row),
    FOREIGN KEY (survey, page) REFERENCES question (survey, page)
);
CREATE TABLE scale_item (
    survey   INTEGER NOT NULL,
    page     INTEGER NOT NULL,
    position INTEGER NOT NULL,
    text     TEXT NOT NULL,
    PRIMARY KEY (survey, page, position),
    FOREIGN KEY (survey, page) REFERENCES question (survey, page)
);
CREATE TABLE territory (
    number INTEGER PRIMARY KEY,
    name   TEXT NOT NULL
);
CREATE TABLE age_group (
    survey INTEGER NOT NULL REFERENCES survey (code),
    code   INTEGER NOT NULL,
    label  TEXT NOT NULL,
    PRIMARY KEY (survey, code)
);
)sql";

// The respondents' table, also as the upgrade to version 4 builds it anew (SQLite drops the
// UNIQUE of a column only with its table). hash_key is the hash's key (collect/Store.h), NULL
// for the rare respondent whose key another hash took first.
const char *const RespondentTableSql = R"sql(
CREATE TABLE respondent (
    id           INTEGER PRIMARY KEY,
    sha256       TEXT NOT NULL CHECK (length(sha256) = 64),
    file_name    TEXT NOT NULL,
    source       TEXT NOT NULL,
    survey       INTEGER NOT NULL REFERENCES survey (code),
    start_date   TEXT NOT NULL,
    age_code     INTEGER NOT NULL,
    territory    INTEGER NOT NULL REFERENCES territory (number),
    collected_at TEXT NOT NULL,
    answers      TEXT NOT NULL DEFAULT '[]',
    hash_key     INTEGER,
    moment       TEXT CHECK (moment IS NULL OR length(moment) = 8),
    FOREIGN KEY (survey, age_code) REFERENCES age_group (survey, code)
);
)sql";

// Each respondent once: by its hash's key in the key table, and by the whole hash and the moment
// among those without a key (the few whose key another hash took, and the respondents who gave
// the same answers as one collected before them at another moment). The surveys by an index of their own: a new respondent goes to the end of one of 24 runs
// of entries, where an index on survey and territory spread them over 960, each on a page of
// its own once the store is large (a store of 900,000 took new files about a fifth slower). The
// territories have none: the exports read a survey at a time and pick a territory from its
// rows, and an index of them cost a store of 900,000 about 15 % more a new file. Each entry
// ends with the row's id, as in every SQLite index, so a survey's respondents come from it in
// id order (PostgreSQL's index needs the id named: schema 8 changes nothing here).
const char *const RespondentIndexesSql = R"sql(
CREATE INDEX respondent_by_survey ON respondent (survey);
CREATE UNIQUE INDEX respondent_unkeyed ON respondent (sha256, coalesce(moment, '')) WHERE hash_key IS NULL;
)sql";

// Schema 5 to 6: the eight digits of every stored name, and the respondents without a key known
// by their moment too.
const char *const MomentColumnSql = "ALTER TABLE respondent ADD COLUMN moment TEXT CHECK (moment IS NULL OR length(moment) = 8)";
const char *const MomentsSql = "UPDATE respondent SET moment = vespra_moment(file_name)";
const char *const UnkeyedByMomentSql = R"sql(
DROP INDEX IF EXISTS respondent_unkeyed;
CREATE UNIQUE INDEX respondent_unkeyed ON respondent (sha256, coalesce(moment, '')) WHERE hash_key IS NULL;
)sql";

// The keys held, each by one respondent. A batch puts its new keys here at its commit, in their
// order, one pass over the table's pages: a key is random by nature, and an index of them on
// the respondents' table took each new respondent to a page of its own, which at a million
// respondents no longer stays in the processor's caches (a new file a quarter to a third slower
// than into an empty store, and 3-13 % slower with this table).
const char *const KeyTableSql = R"sql(
CREATE TABLE respondent_key (
    hash_key   INTEGER PRIMARY KEY,
    respondent INTEGER NOT NULL REFERENCES respondent (id)
);
)sql";

// The long form of the answers, one row an answer line, unfolded from the respondents' rows.
const char *const AnswerViewSql = R"sql(
CREATE VIEW answer (respondent, page, row, value) AS
SELECT r.id, a.value ->> 0, a.value ->> 1, a.value ->> 2
FROM respondent r, json_each(r.answers) a;
)sql";

// The school and the wave of each respondent (schema 6), added to the table as it stands, so
// that a store of any version gets the same columns. The wave of a respondent collected before
// is the school year of its start date.
const char *const SchoolColumnsSql = R"sql(
ALTER TABLE respondent ADD COLUMN school TEXT NOT NULL DEFAULT '';
ALTER TABLE respondent ADD COLUMN school_code TEXT NOT NULL DEFAULT '';
ALTER TABLE respondent ADD COLUMN wave TEXT NOT NULL DEFAULT '';
)sql";
const char *const FillWavesSql =
    "UPDATE respondent SET wave = CASE WHEN CAST(substr(start_date, 6, 2) AS INTEGER) >= 9"
    " THEN substr(start_date, 1, 4) || '/' || substr('0' || ((CAST(substr(start_date, 1, 4) AS INTEGER) + 1) % 100), -2)"
    " ELSE (CAST(substr(start_date, 1, 4) AS INTEGER) - 1) || '/' || substr(start_date, 3, 2) END";

// Schema 2 to 3: the answers move from their own table into the respondents' rows.
const char *const AddAnswersColumn = "ALTER TABLE respondent ADD COLUMN answers TEXT NOT NULL DEFAULT '[]'";

QString fromUtf8Column(sqlite3_stmt *s, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, column)) : QString();
}

bool bindText(sqlite3_stmt *s, int index, const QString &text, QByteArray &buffer)
{
    // Most values are a digit or two: no conversion through the heap for them.
    if (text.size() <= 32) {
        char ascii[32];
        const QChar *u = text.constData();
        qsizetype i = 0;
        for (; i < text.size() && u[i].unicode() < 0x80; ++i)
            ascii[i] = char(u[i].unicode());
        if (i == text.size())
            return sqlite3_bind_text(s, index, ascii, int(i), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    buffer = text.toUtf8();
    return sqlite3_bind_text(s, index, buffer.constData(), int(buffer.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// A date as catalogue_rows::isoDate writes it (yyyy-MM-dd), the years of four digits written here
// rather than by QLocale's formatting for every file.
bool bindDate(sqlite3_stmt *s, int index, const QDate &date, QByteArray &buffer)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (!date.isValid() || y < 1000 || y > 9999)
        return bindText(s, index, catalogue_rows::isoDate(date), buffer);
    char text[] = "0000-00-00";
    const auto put = [&text](int at, int n, int digits) {
        for (int i = digits - 1; i >= 0; --i, n /= 10)
            text[at + i] = char('0' + n % 10);
    };
    put(0, y, 4);
    put(5, m, 2);
    put(8, d, 2);
    return sqlite3_bind_text(s, index, text, 10, SQLITE_TRANSIENT) == SQLITE_OK;
}

// The WHERE of a selection over respondent r, with ? for every value, which values keeps in order.
QByteArray whereOf(const Selection &selection, std::vector<SelectionValue> &values)
{
    return selectionWhere(selection, [&values](const SelectionValue &v) {
        values.push_back(v);
        return QByteArray("?");
    });
}

// Runs a statement that returns no rows, ready for its next values.
bool run(sqlite3_stmt *s)
{
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return done;
}

void bindSelection(sqlite3_stmt *s, const std::vector<SelectionValue> &values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SelectionValue &v = values[i];
        if (v.kind == SelectionValue::Integer) {
            sqlite3_bind_int64(s, int(i + 1), v.number);
        } else {
            const QByteArray text = v.text.toUtf8();
            sqlite3_bind_text(s, int(i + 1), text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
}

} // namespace

SqliteStore::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStore::SqliteStore(const QString &path) : m_path(path) { }

SqliteStore::~SqliteStore()
{
    if (m_inBatch)
        rollback();
    m_checkpointer.reset(); // its connection closed first: the writer's closing copies what is left
    // The statements are finalized after this, which close_v2 allows.
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Store> SqliteStore::open(const QString &path, QString *error, const UpgradeNotice &upgrading,
                                         Access access)
{
    std::unique_ptr<SqliteStore> store(new SqliteStore(path));
    // Reading needs no writing: a file or folder this user may not write is read as it stands.
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const bool writable = ::access(QFile::encodeName(path).constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
    if (access == Access::Read && info.isFile() && !writable)
        return store->setUpReadOnly(error) ? std::move(store) : nullptr;
    if (!store->setUp(error, upgrading))
        return nullptr;
    return store;
}

// SQLite words its errors in English: the common causes in Russian, the rare ones as SQLite says them.
static QString sqliteReason(sqlite3 *db)
{
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_OK:
    case SQLITE_CANTOPEN: // the caller's own words say it already
        return {};
    case SQLITE_FULL:
        return QStringLiteral("диск заполнен");
    case SQLITE_READONLY:
        return QStringLiteral("запись запрещена");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("нет прав доступа");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("база данных занята другой программой");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка ввода-вывода");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("файл поврежден");
    case SQLITE_NOMEM:
        return QStringLiteral("не хватает памяти");
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

QString SqliteStore::failure(const QString &what) const
{
    const QString detail = m_db ? sqliteReason(m_db) : QString();
    // Corruption is said as such: running again will not mend it.
    const int code = m_db ? sqlite3_errcode(m_db) & 0xff : SQLITE_OK;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("%1: база данных повреждена (%2). Работа с ней остановлена; повторный запуск ее "
                              "не исправит: соберите файлы в новую базу или восстановите файл из копии")
            .arg(m_path, what);
    return detail.isEmpty() ? QStringLiteral("%1: %2").arg(m_path, what)
                            : QStringLiteral("%1: %2 (%3)").arg(m_path, what, detail);
}

bool SqliteStore::exec(const char *sql, QString *error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = failure(QStringLiteral("ошибка базы данных"));
    return false;
}

bool SqliteStore::prepare(Statement &statement, const QByteArray &sql, QString *error)
{
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, statement.out(), nullptr)
        == SQLITE_OK)
        return true;
    if (error)
        *error = failure(QStringLiteral("ошибка базы данных"));
    return false;
}

bool SqliteStore::setUp(QString *error, const UpgradeNotice &upgrading)
{
    const QFileInfo info(m_path);
    if (info.isDir()) {
        *error = QStringLiteral("%1: это папка, а не файл базы данных").arg(m_path);
        return false;
    }
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("%1: это не обычный файл").arg(m_path);
        return false;
    }
    const QByteArray name = QFile::encodeName(m_path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        *error = failure(
            info.exists()
                ? QStringLiteral("файл базы данных не открывается")
                : QStringLiteral("не удается создать файл базы данных (есть ли такая папка и право записи в нее?)"));
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);

    // SQLite's busy handler does not cover every step of a store's first minutes: a file that
    // another collector is making or switching to WAL at this moment can refuse at once (the
    // switch needs the file to itself, and a reader that would write is refused rather than
    // kept waiting). Such a step is tried again, as a locked write waits, for the same time.
    QElapsedTimer waiting;
    waiting.start();
    auto busyAgain = [&] {
        const int code = sqlite3_errcode(m_db) & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waiting.elapsed() >= BusyTimeoutMs)
            return false;
        if (!sqlite3_get_autocommit(m_db))
            exec("ROLLBACK", nullptr);
        error->clear();
        QThread::msleep(10 + QRandomGenerator::global()->bounded(40));
        return true;
    };

    // Only after the identity check, with the file known to be ours or new, is anything
    // written to it. The keys between the tables are declared for the researchers' tools;
    // this loader keeps them by construction (every file is checked against the catalogue
    // before it comes here), so it leaves SQLite's per-row checks of them off, as every
    // connection has them unless it asks.
    bool fresh = false;
    for (;;) {
        fresh = false;
        if (checkIdentity(fresh, error) && exec("PRAGMA journal_mode = WAL", error)
            && exec("PRAGMA synchronous = NORMAL", error))
            break;
        if (!busyAgain())
            return false;
    }
    // A page cache of 32 MiB (SQLite's own is 2): each new respondent goes to a random page of
    // the index on the hash's key (18 MiB at a million), which the cache then holds whole
    // beside the ends of the runs of the index on survey.
    if (!exec("PRAGMA cache_size = -32768", error))
        return false;
    while (fresh && !createSchema(error))
        if (!busyAgain())
            return false;
    if (!fresh && !upgrade(error, upgrading))
        return false;
    while (!fillCatalogue(error))
        if (!busyAgain())
            return false;

    return prepareStatements(error);
}

bool SqliteStore::prepareStatements(QString *error)
{
    // A new respondent goes in with its key; the key table takes the key at the commit.
    return prepare(m_insertRespondent,
                   "INSERT INTO respondent (sha256, file_name, source, survey, start_date, age_code, territory,"
                   " collected_at, answers, hash_key, moment, school, school_code, wave)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                   error)
           // Of the same moment first, then one without (a copy renamed by hand); a file without
           // one matches any.
           && prepare(m_unkeyedStored,
                      "SELECT id, moment, file_name FROM respondent WHERE hash_key IS NULL AND sha256 = ?1"
                      " AND (?2 IS NULL OR moment IS NULL OR moment = ?2) ORDER BY moment IS NULL LIMIT 1",
                      error)
           && prepare(m_batchRow, "SELECT id, moment, file_name FROM respondent WHERE id = ?2 AND sha256 = ?1", error)
           && prepare(m_keyedStored,
                      "SELECT r.id, r.moment, r.file_name FROM respondent_key k JOIN respondent r ON r.id = k.respondent"
                      " WHERE k.hash_key = ?2 AND r.sha256 = ?1",
                      error)
           && prepare(m_anyUnkeyed, "SELECT EXISTS (SELECT 1 FROM respondent WHERE hash_key IS NULL)", error)
           && prepare(m_claimKey, "INSERT INTO respondent_key (hash_key, respondent) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
                      error)
           && prepare(m_holderSame,
                      "SELECT r.id, r.moment, r.file_name, r.sha256 = (SELECT sha256 FROM respondent WHERE id = ?2)"
                      " FROM respondent_key k JOIN respondent r ON r.id = k.respondent WHERE k.hash_key = ?1",
                      error)
           && prepare(m_passKey, "UPDATE respondent_key SET respondent = ?2 WHERE hash_key = ?1", error)
           && prepare(m_dropRespondent, "DELETE FROM respondent WHERE id = ?1", error)
           && prepare(m_unkeyRespondent, "UPDATE respondent SET hash_key = NULL WHERE id = ?1", error)
           && prepare(m_rename, "UPDATE respondent SET moment = ?2, file_name = ?3, source = ?4 WHERE id = ?1", error)
           && prepare(m_rowOf, "SELECT sha256, moment, file_name, source FROM respondent WHERE id = ?1", error);
}

// Whether the file is a store of this program (of a version it knows), or new and empty.
bool SqliteStore::checkIdentity(bool &fresh, QString *error)
{
    Statement query;
    if (sqlite3_prepare_v2(m_db,
                           "SELECT (SELECT application_id FROM pragma_application_id),"
                           " (SELECT user_version FROM pragma_user_version),"
                           " (SELECT count(*) FROM sqlite_schema)",
                           -1, query.out(), nullptr)
            != SQLITE_OK
        || sqlite3_step(query.get()) != SQLITE_ROW) {
        const int code = sqlite3_errcode(m_db) & 0xff;
        if (code == SQLITE_NOTADB)
            *error = QStringLiteral("%1: файл не является базой данных SQLite; он не изменен").arg(m_path);
        else if (code == SQLITE_CORRUPT)
            *error = QStringLiteral("%1: база данных повреждена; файл не изменен").arg(m_path);
        else
            *error = failure(QStringLiteral("файл базы данных не читается"));
        return false;
    }
    const int applicationId = sqlite3_column_int(query.get(), 0);
    const int version = sqlite3_column_int(query.get(), 1);
    const qint64 objects = sqlite3_column_int64(query.get(), 2);

    if (applicationId == 0 && version == 0 && objects == 0) {
        fresh = true;
        return true;
    }
    if (applicationId != ApplicationId) {
        *error =
            QStringLiteral("%1: это база данных другой программы; файл не изменен").arg(m_path);
        return false;
    }
    if (version > catalogue_rows::SchemaVersion) {
        *error =
            QStringLiteral(
                "%1: база данных создана более новой версией программы (версия схемы %2, эта версия программы читает схемы до версии %3); "
                "файл не изменен")
                .arg(m_path)
                .arg(version)
                .arg(catalogue_rows::SchemaVersion);
        return false;
    }
    if (version < 1) {
        *error = QStringLiteral("%1: база данных создана не до конца (нет версии схемы); файл не изменен").arg(m_path);
        return false;
    }
    return true;
}

// A file this user may read but not write, or in a folder they may not write: opened read-only
// (mode=ro), and where SQLite cannot share it so (its write-ahead log's index cannot be made in the
// folder), as a file that does not change (immutable), which holds where no log of changes not
// yet in the file lies beside it. Nothing is written: an older schema is refused, not upgraded.
bool SqliteStore::setUpReadOnly(QString *error)
{
    const QFileInfo info(m_path);
    if (!info.isReadable()) {
        *error = QStringLiteral("%1: нет права на чтение файла базы данных").arg(m_path);
        return false;
    }
    QByteArray uri = "file:" + QFile::encodeName(info.absoluteFilePath()).toPercentEncoding("/");
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    bool fresh = false;
    for (const char *mode : {"?mode=ro", "?immutable=1"}) {
        if (m_db) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
        const bool immutable = mode[1] == 'i';
        if (immutable && log.exists() && log.size() > 0) {
            *error = QStringLiteral("%1: базу данных можно только читать, а рядом лежит ее журнал (%2) с изменениями, "
                                    "еще не перенесенными в файл: прочитать их без права записи в папку нельзя. "
                                    "Откройте базу один раз там, где запись разрешена (vespra-collect без файлов), "
                                    "или скопируйте файл вместе с журналом в свою папку")
                         .arg(m_path, log.fileName());
            return false;
        }
        const QByteArray name = uri + mode;
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            *error = failure(QStringLiteral("файл базы данных не открывается для чтения"));
            return false;
        }
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
        if (checkIdentity(fresh, error))
            break;
        const int code = sqlite3_errcode(m_db) & 0xff;
        if (immutable || (code != SQLITE_CANTOPEN && code != SQLITE_READONLY && code != SQLITE_BUSY))
            return false;
    }
    if (fresh) {
        *error = QStringLiteral("%1: база данных пуста (в ней нет таблиц программы)").arg(m_path);
        return false;
    }
    Statement v;
    const int version = sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, v.out(), nullptr) == SQLITE_OK
                                && sqlite3_step(v.get()) == SQLITE_ROW
                            ? sqlite3_column_int(v.get(), 0)
                            : -1;
    if (version < catalogue_rows::SqliteTablesVersion) {
        *error = QStringLiteral("%1: база данных старой версии (версия схемы %2): ее нужно обновить до версии %3, а "
                                "записать в нее нельзя. Откройте ее один раз там, где запись разрешена")
                     .arg(m_path)
                     .arg(version)
                     .arg(catalogue_rows::SchemaVersion);
        return false;
    }
    return exec("PRAGMA cache_size = -32768", error) && prepareStatements(error);
}

bool SqliteStore::createSchema(QString *error)
{
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    // Another collector may have created the tables while this one waited for the file.
    Statement count;
    bool created = false;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_schema", -1, count.out(), nullptr) == SQLITE_OK
        && sqlite3_step(count.get()) == SQLITE_ROW)
        created = sqlite3_column_int64(count.get(), 0) > 0;
    const QByteArray pragmas = QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(ApplicationId)
                               + "; PRAGMA user_version = " + QByteArray::number(catalogue_rows::SchemaVersion) + ";";
    if (!created
        && (!exec(SchemaSql, error) || !exec(RespondentTableSql, error) || !exec(RespondentIndexesSql, error)
            || !exec(KeyTableSql, error) || !exec(SchoolColumnsSql, error)
            || !exec(AnswerViewSql, error) || !exec(pragmas.constData(), error))) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    return exec("COMMIT", error);
}

// Schema 1 to 2, first step: the themes of the questions, inside the upgrade's transaction.
bool SqliteStore::addQuestionThemes(QString *error)
{
    Statement update;
    bool ok = exec(catalogue_rows::AddQuestionTheme, error)
              && prepare(update, "UPDATE question SET theme = ? WHERE survey = ? AND page = ?", error);
    const catalogue_rows::Table themes = catalogue_rows::questionThemes();
    for (std::size_t at = 0; ok && at < themes.cells.size(); at += 3) {
        ok = bindText(update.get(), 1, themes.cells[at + 2], m_buffer)
             && bindText(update.get(), 2, themes.cells[at], m_buffer)
             && bindText(update.get(), 3, themes.cells[at + 1], m_buffer) && sqlite3_step(update.get()) == SQLITE_DONE;
        sqlite3_reset(update.get());
    }
    if (!ok && error && error->isEmpty())
        *error = failure(QStringLiteral("темы вопросов не записаны"));
    return ok;
}

// A store of an older version brought up to this one, in one transaction: another collector
// opening it meanwhile waits, then finds it done.
bool SqliteStore::upgrade(QString *error, const UpgradeNotice &upgrading)
{
    const auto version = [this]() {
        Statement v;
        if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, v.out(), nullptr) != SQLITE_OK
            || sqlite3_step(v.get()) != SQLITE_ROW)
            return -1;
        return sqlite3_column_int(v.get(), 0);
    };
    const int found = version();
    if (found >= catalogue_rows::SchemaVersion)
        return true;
    // Told before the lock: waiting there for another collector's upgrade of this file is
    // the same wait.
    if (upgrading && found > 0)
        upgrading(found, catalogue_rows::SchemaVersion);
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    const auto fail = [&](const QString &what) {
        *error = failure(what);
        exec("ROLLBACK", nullptr);
        return false;
    };
    const int from = version();
    if (from < 0)
        return fail(QStringLiteral("версия схемы не читается"));
    // Every version before 6: the moment of each stored name, before anything reads the rows.
    if (from < 6 && !addMoments(error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (from < 3 && !packAnswers(error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (from < 2) {
        if (!addQuestionThemes(error)) {
            exec("ROLLBACK", nullptr);
            return false;
        }
        upgrade::Plan plan;
        QString readError;
        m_schoolsRead = false; // the columns come later in the upgrade
        const bool read = forEachRespondent(
                Selection{},
                [&plan](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    plan.add(r, answers);
                    return true;
                },
                &readError);
        m_schoolsRead = true;
        if (!read) {
            *error = readError;
            exec("ROLLBACK", nullptr);
            return false;
        }
        Statement dropRespondent, setIdentity, setAnswers;
        if (!prepare(dropRespondent, "DELETE FROM respondent WHERE id = ?", error)
            || !prepare(setIdentity, "UPDATE respondent SET sha256 = ? WHERE id = ?", error)
            || !prepare(setAnswers, "UPDATE respondent SET answers = ? WHERE id = ?", error)) {
            exec("ROLLBACK", nullptr);
            return false;
        }
        for (qint64 id : plan.removed) {
            sqlite3_bind_int64(dropRespondent.get(), 1, id);
            if (!run(dropRespondent.get()))
                return fail(QStringLiteral("повторы респондентов не удалены"));
        }
        for (const upgrade::Plan::Repaired &r : plan.repaired) {
            QByteArray answers;
            packed::encode(r.answers, answers); // as stored, each page and row once
            sqlite3_bind_text(setAnswers.get(), 1, answers.constData(), int(answers.size()), SQLITE_STATIC);
            sqlite3_bind_int64(setAnswers.get(), 2, r.id);
            if (!run(setAnswers.get()))
                return fail(QStringLiteral("тексты ответов не исправлены"));
        }
        for (const auto &[id, sha] : plan.rehashed) {
            bindText(setIdentity.get(), 1, sha, m_buffer);
            sqlite3_bind_int64(setIdentity.get(), 2, id);
            if (!run(setIdentity.get()))
                return fail(QStringLiteral("респонденты не пересчитаны"));
        }
    }
    if (from < 4 && !keyRespondents(error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (from < 5 && !makeKeyTable(error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (from >= 4 && from < 6 && !exec(UnkeyedByMomentSql, error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (from < catalogue_rows::SchoolsVersion && (!exec(SchoolColumnsSql, error) || !exec(FillWavesSql, error))) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    const QByteArray pragma = "PRAGMA user_version = " + QByteArray::number(catalogue_rows::SchemaVersion);
    if (!exec(pragma.constData(), error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    return exec("COMMIT", error);
}

// Schema 2 to 3, inside the upgrade's transaction: each respondent's rows of the answer table
// packed into its own row, and the table replaced by the view of the same name.
bool SqliteStore::packAnswers(QString *error)
{
    Statement old, setAnswers;
    if (!exec(AddAnswersColumn, error)
        || !prepare(old, "SELECT respondent, page, row, value FROM answer ORDER BY respondent, page, row", error)
        || !prepare(setAnswers, "UPDATE respondent SET answers = ? WHERE id = ?", error))
        return false;
    std::vector<results::Answer> answers;
    qint64 owner = -1;
    const auto store = [&] {
        if (owner < 0)
            return true;
        QByteArray text;
        if (!packed::encode(answers, text))
            return false; // the table's key kept every page and row once
        sqlite3_bind_text(setAnswers.get(), 1, text.constData(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_int64(setAnswers.get(), 2, owner);
        answers.clear();
        return run(setAnswers.get());
    };
    int step;
    while ((step = sqlite3_step(old.get())) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(old.get(), 0);
        if (id != owner && !store()) {
            *error = failure(QStringLiteral("ответы не перенесены"));
            return false;
        }
        owner = id;
        answers.push_back(results::Answer{sqlite3_column_int(old.get(), 1), sqlite3_column_int(old.get(), 2),
                                          fromUtf8Column(old.get(), 3)});
    }
    if (step != SQLITE_DONE || !store()) {
        *error = failure(QStringLiteral("ответы не перенесены"));
        return false;
    }
    sqlite3_reset(old.get());
    return exec("DROP TABLE answer", error) && exec(AnswerViewSql, error);
}

// Schema 3 to 4, inside the upgrade's transaction: the table built anew without the unique
// text, every respondent with its key (the earliest of hashes that share one keeps it), the
// indexes made once it is full.
bool SqliteStore::keyRespondents(QString *error)
{
    const auto keyOf = [](sqlite3_context *context, int, sqlite3_value **values) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
        sqlite3_result_int64(context, hashKey(QString::fromLatin1(text ? text : "", sqlite3_value_bytes(values[0]))));
    };
    if (sqlite3_create_function(m_db, "vespra_hash_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, keyOf,
                                nullptr, nullptr)
        != SQLITE_OK) {
        *error = failure(QStringLiteral("ошибка базы данных"));
        return false;
    }
    const bool ok =
        exec("DROP VIEW IF EXISTS answer; ALTER TABLE respondent RENAME TO respondent_of_three", error)
        && exec(RespondentTableSql, error)
        && exec("INSERT INTO respondent (id, sha256, file_name, source, survey, start_date, age_code, territory,"
                " collected_at, answers, hash_key, moment) SELECT id, sha256, file_name, source, survey, start_date,"
                " age_code, territory, collected_at, answers, vespra_hash_key(sha256), moment FROM respondent_of_three"
                " ORDER BY id;"
                " DROP TABLE respondent_of_three;"
                " UPDATE respondent SET hash_key = NULL WHERE id IN (SELECT id FROM (SELECT id, row_number() OVER"
                " (PARTITION BY hash_key ORDER BY id) AS n FROM respondent) WHERE n > 1)",
                error)
        && exec(RespondentIndexesSql, error) && exec(AnswerViewSql, error);
    sqlite3_create_function(m_db, "vespra_hash_key", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
    return ok;
}

// Schema 5 to 6, first of all, inside the upgrade's transaction: the eight digits of each
// respondent's name (NULL where it has none).
bool SqliteStore::addMoments(QString *error)
{
    const auto momentOfName = [](sqlite3_context *context, int, sqlite3_value **values) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
        const QString moment = momentOf(QString::fromUtf8(text ? text : "", sqlite3_value_bytes(values[0])));
        if (moment.isEmpty())
            sqlite3_result_null(context);
        else
            sqlite3_result_text(context, moment.toLatin1().constData(), 8, SQLITE_TRANSIENT);
    };
    if (sqlite3_create_function(m_db, "vespra_moment", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, momentOfName,
                                nullptr, nullptr)
        != SQLITE_OK) {
        *error = failure(QStringLiteral("ошибка базы данных"));
        return false;
    }
    const bool ok = exec(MomentColumnSql, error) && exec(MomentsSql, error);
    sqlite3_create_function(m_db, "vespra_moment", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
    return ok;
}

// Schema 4 to 5, inside the upgrade's transaction: the keys move from an index of the
// respondents' table into a table of their own.
bool SqliteStore::makeKeyTable(QString *error)
{
    return exec("DROP INDEX IF EXISTS respondent_by_hash_key", error) && exec(KeyTableSql, error)
           && exec("INSERT INTO respondent_key (hash_key, respondent) SELECT hash_key, id FROM respondent"
                   " WHERE hash_key IS NOT NULL ORDER BY hash_key",
                   error);
}

bool SqliteStore::fillCatalogue(QString *error)
{
    // Which surveys and territories are there already: a store opened again adds nothing,
    // and only takes the write lock when something is missing.
    QSet<int> surveysThere;
    qint64 territoriesThere = 0;
    {
        Statement s;
        if (!prepare(s, "SELECT code FROM survey", error))
            return false;
        int step;
        while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
            surveysThere.insert(sqlite3_column_int(s.get(), 0));
        if (step != SQLITE_DONE) {
            *error = failure(QStringLiteral("справочники анкет не читаются"));
            return false;
        }
        Statement t;
        if (!prepare(t, "SELECT count(*) FROM territory", error) || sqlite3_step(t.get()) != SQLITE_ROW)
            return false;
        territoriesThere = sqlite3_column_int64(t.get(), 0);
    }
    const std::vector<catalogue_rows::Table> tables = catalogue_rows::missingTables(surveysThere, territoriesThere);
    if (tables.empty())
        return true;

    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    for (const catalogue_rows::Table &t : tables) {
        QByteArray sql = QByteArrayLiteral("INSERT INTO ") + t.name + " (" + t.columns + ") VALUES (?";
        for (int i = 1; i < t.width; ++i)
            sql += ", ?";
        sql += ") ON CONFLICT DO NOTHING";
        Statement insert;
        if (!prepare(insert, sql, error)) {
            exec("ROLLBACK", nullptr);
            return false;
        }
        for (std::size_t at = 0; at < t.cells.size(); at += std::size_t(t.width)) {
            for (int c = 0; c < t.width; ++c)
                bindText(insert.get(), c + 1, t.cells[at + std::size_t(c)], m_buffer);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                *error = failure(QStringLiteral("справочники анкет не записаны"));
                exec("ROLLBACK", nullptr);
                return false;
            }
            sqlite3_reset(insert.get());
        }
    }
    return exec("COMMIT", error);
}

QString SqliteStore::displayLocation() const
{
    return m_path;
}

bool SqliteStore::begin(QString *error)
{
    if (m_inBatch)
        rollback();
    // The log's pages are copied into the file beside the collection, from its first batch on.
    if (!m_checkpointer)
        m_checkpointer = WalCheckpointer::start(m_db, QFile::encodeName(m_path));
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    // Whether any respondent is stored without a key, read under the write lock: nearly always
    // none, and then a file's key alone says whether it is stored.
    const int step = sqlite3_step(m_anyUnkeyed.get());
    m_unkeyed = step != SQLITE_ROW || sqlite3_column_int(m_anyUnkeyed.get(), 0) != 0;
    sqlite3_reset(m_anyUnkeyed.get());
    m_inBatch = true;
    m_batchFailed = false;
    m_batchError.clear();
    m_batchKeys.clear();
    m_foundAtCommit = 0;
    m_looked = m_lookedStored = 0;
    return true;
}

void SqliteStore::failBatch(const QString &what)
{
    if (!m_batchFailed) {
        m_batchFailed = true;
        m_batchError = failure(what);
    }
}

Store::Added SqliteStore::add(const IncomingFile &file)
{
    if (!m_inBatch) {
        m_batchFailed = true;
        m_batchError = QStringLiteral("%1: файл добавляется вне пакета").arg(m_path);
        return Added::New;
    }
    if (m_batchFailed)
        return Added::New; // the batch is lost anyway; commit() says why

    sqlite3_stmt *r = m_insertRespondent.get();
    const results::Header &h = file.parsed.header;
    // The file's bytes as they are written, made where it was read; the texts stay bound
    // while the file is added.
    const WritableFile &w = writableOf(file, m_scratch);
    const auto bindBytes = [](sqlite3_stmt *s, int index, QByteArrayView b) {
        sqlite3_bind_text(s, index, b.empty() ? "" : b.data(), int(b.size()), SQLITE_STATIC); // never NULL
    };
    bindBytes(r, 1, w.sha256());
    bindBytes(r, 2, w.fileName());
    bindBytes(r, 3, w.source());
    sqlite3_bind_int(r, 4, h.surveyCode);
    bindDate(r, 5, h.date, m_buffer);
    sqlite3_bind_int(r, 6, h.ageCode);
    sqlite3_bind_int(r, 7, h.territory);
    // The time of collecting, to the second: made again only when the second has changed.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != m_collectedSecond) {
        m_collectedSecond = second;
        m_collectedAt = catalogue_rows::isoUtc(catalogue_rows::utcAt(second));
    }
    bindText(r, 8, m_collectedAt, m_buffer);
    if (!w.answersOk) {
        failBatch(QStringLiteral("ответы из файла %1 не записаны: строка страницы повторяется").arg(file.source));
        return Added::New;
    }
    bindBytes(r, 9, w.packed);
    const qint64 key = w.key;
    sqlite3_bind_int64(r, 10, key);
    const QString &moment = w.moment;
    const auto bindMoment = [&](sqlite3_stmt *s, int index) {
        if (moment.isEmpty())
            sqlite3_bind_null(s, index);
        else
            bindText(s, index, moment, m_buffer);
    };
    bindMoment(r, 11);
    bindText(r, 12, file.school, m_buffer);
    bindText(r, 13, file.schoolCode, m_buffer);
    if (!file.wave.isEmpty()) {
        bindText(r, 14, file.wave, m_buffer);
    } else {
        // Files of one day follow each other: the school year is worked out once for them.
        if (h.date != m_waveDate) {
            m_waveDate = h.date;
            m_dateWave = schoolYearOf(h.date);
        }
        bindText(r, 14, m_dateWave, m_buffer);
    }
    // The stored respondent of the file's content a statement finds (bound with the hash, the
    // key where asked, and the moment where asked): 1 found, 0 none, -1 a database error.
    Held stored;
    const auto ask = [&](sqlite3_stmt *q, int keyAt, int momentAt) {
        bindBytes(q, 1, w.sha256());
        if (keyAt)
            sqlite3_bind_int64(q, keyAt, key);
        if (momentAt)
            bindMoment(q, momentAt);
        const int found = lookUp(q, stored);
        if (found < 0)
            failBatch(QStringLiteral("респондент из файла %1 не записан").arg(file.source));
        return found;
    };
    const auto same = [&] { return match(stored, moment, file.fileName, file.source) == Match::Same; };
    const auto insert = [&](bool keyed) {
        if (!keyed)
            sqlite3_bind_null(r, 10);
        const int step = sqlite3_step(r);
        sqlite3_reset(r);
        if (step != SQLITE_DONE)
            failBatch(QStringLiteral("респондент из файла %1 не записан").arg(file.source));
        if (step != SQLITE_DONE || sqlite3_changes(m_db) != 1)
            return false;
        if (keyed)
            m_batchKeys.insert(key, sqlite3_last_insert_rowid(m_db));
        else
            m_unkeyed = true;
        return true;
    };
    // Among the respondents without a key (the hash's key taken by another, or the same answers
    // as a respondent before them at another moment) a file is known by its hash and moment,
    // even once the key's holder is gone.
    int found = 0;
    if (m_unkeyed && ((found = ask(m_unkeyedStored.get(), 0, 2)) < 0 || (found > 0 && same())))
        return found > 0 ? Added::AlreadyCollected : Added::New;

    // A key another file of this batch went in with: the same respondent, another respondent of
    // the same answers, or another hash. An earlier batch may hold it still under the same key;
    // if not, it goes in without a key.
    const auto heldInBatch = m_batchKeys.constFind(key);
    if (heldInBatch != m_batchKeys.constEnd()) {
        sqlite3_bind_int64(m_batchRow.get(), 2, *heldInBatch);
        if ((found = ask(m_batchRow.get(), 0, 0)) < 0 || (found > 0 && same()))
            return found > 0 ? Added::AlreadyCollected : Added::New;
        if ((found = ask(m_keyedStored.get(), 2, 0)) < 0 || (found > 0 && same()))
            return found > 0 ? Added::AlreadyCollected : Added::New;
        insert(false);
        return Added::New;
    }
    // Whether an earlier batch holds the key, the commit finds out, for all the batch's keys at
    // once. The batch's first files are looked up as they come; where most of them are stored
    // (a folder collected again), so is every file after them, and a copy is not stored only to
    // go again at the commit.
    if (m_looked < LookedUpFirst || 2 * m_lookedStored > m_looked) {
        if ((found = ask(m_keyedStored.get(), 2, 0)) < 0)
            return Added::New;
        ++m_looked;
        if (found > 0 && same()) {
            ++m_lookedStored;
            return Added::AlreadyCollected;
        }
        if (found > 0) { // the same answers at another moment: the key is the first one's
            insert(false);
            return Added::New;
        }
    }
    insert(true);
    return Added::New;
}

int SqliteStore::lookUp(sqlite3_stmt *s, Held &out)
{
    const int step = sqlite3_step(s);
    if (step == SQLITE_ROW) {
        out.id = sqlite3_column_int64(s, 0);
        out.moment = fromUtf8Column(s, 1);
        out.fileName = fromUtf8Column(s, 2);
    }
    sqlite3_reset(s);
    return step == SQLITE_ROW ? 1 : step == SQLITE_DONE ? 0 : -1;
}

// A file of the held respondent's content is a copy of it where their moments agree, or where
// one of the two has none (the file renamed by hand, or a respondent first collected from such a
// copy, which then takes the moment). Of a copy, the store keeps the program's own name where it
// meets one.
SqliteStore::Match SqliteStore::match(const Held &held, const QString &moment, const QString &fileName,
                                      const QString &source)
{
    if (!moment.isEmpty() && !held.moment.isEmpty() && moment != held.moment)
        return Match::Other;
    if (held.moment.isEmpty() ? !moment.isEmpty() : nameRank(fileName) < nameRank(held.fileName))
        rename(held.id, moment.isEmpty() ? held.moment : moment, fileName, source);
    return Match::Same;
}

bool SqliteStore::rename(qint64 id, const QString &moment, const QString &fileName, const QString &source)
{
    sqlite3_stmt *s = m_rename.get();
    sqlite3_bind_int64(s, 1, id);
    if (moment.isEmpty())
        sqlite3_bind_null(s, 2);
    else
        bindText(s, 2, moment, m_buffer);
    bindText(s, 3, fileName, m_buffer);
    bindText(s, 4, source, m_buffer);
    const bool done = run(s);
    if (!done)
        failBatch(QStringLiteral("имя респондента из файла %1 не записано").arg(source));
    return done;
}

// At the commit, the batch's keys into the key table in their order, one pass over its pages.
// A key held already: by the same respondent (the file was collected before, and its new row
// goes), by a respondent deleted by hand (the key passes to the new one), or by another hash or
// another respondent of the same answers (the new one keeps no key).
bool SqliteStore::settleKeys()
{
    std::vector<std::pair<qint64, qint64>> keys; // key, row
    keys.reserve(std::size_t(m_batchKeys.size()));
    for (auto it = m_batchKeys.constBegin(); it != m_batchKeys.constEnd(); ++it)
        keys.emplace_back(it.key(), it.value());
    m_batchKeys.clear();
    std::sort(keys.begin(), keys.end());

    const auto bound = [](const Statement &s, qint64 first, qint64 second) {
        sqlite3_bind_int64(s.get(), 1, first);
        sqlite3_bind_int64(s.get(), 2, second);
        return s.get();
    };
    for (const auto &[key, id] : keys) {
        if (!run(bound(m_claimKey, key, id)))
            return false;
        if (sqlite3_changes(m_db) == 1)
            continue;
        sqlite3_stmt *holder = bound(m_holderSame, key, id);
        const int found = sqlite3_step(holder);
        Held h;
        const bool same = found == SQLITE_ROW && sqlite3_column_int(holder, 3) != 0;
        if (found == SQLITE_ROW) {
            h.id = sqlite3_column_int64(holder, 0);
            h.moment = fromUtf8Column(holder, 1);
            h.fileName = fromUtf8Column(holder, 2);
        }
        sqlite3_reset(holder);
        if (found == SQLITE_DONE) {
            if (!run(bound(m_passKey, key, id)))
                return false;
            continue;
        }
        if (found != SQLITE_ROW)
            return false;
        bool copy = false;
        if (same) {
            // The new row as it went in: its hash, moment, name and source.
            sqlite3_stmt *row = m_rowOf.get();
            sqlite3_bind_int64(row, 1, id);
            if (sqlite3_step(row) != SQLITE_ROW) {
                sqlite3_reset(row);
                return false;
            }
            const QString sha = fromUtf8Column(row, 0), moment = fromUtf8Column(row, 1),
                          name = fromUtf8Column(row, 2), source = fromUtf8Column(row, 3);
            sqlite3_reset(row);
            copy = match(h, moment, name, source) == Match::Same;
            if (!copy) {
                // Another respondent of the same answers: stored already among those without a key?
                bindText(m_unkeyedStored.get(), 1, sha, m_buffer);
                if (moment.isEmpty())
                    sqlite3_bind_null(m_unkeyedStored.get(), 2);
                else
                    bindText(m_unkeyedStored.get(), 2, moment, m_buffer);
                const int twin = lookUp(m_unkeyedStored.get(), h);
                if (twin < 0)
                    return false;
                copy = twin > 0 && match(h, moment, name, source) == Match::Same;
            }
            if (m_batchFailed)
                return false;
        }
        sqlite3_stmt *change = copy ? m_dropRespondent.get() : m_unkeyRespondent.get();
        sqlite3_bind_int64(change, 1, id);
        if (!run(change))
            return false;
        m_foundAtCommit += copy;
    }
    return true;
}

bool SqliteStore::commit(QString *error)
{
    if (!m_inBatch) {
        if (error)
            *error = QStringLiteral("%1: нет начатого пакета").arg(m_path);
        return false;
    }
    if (m_batchFailed) {
        if (error)
            *error = m_batchError;
        rollback();
        return false;
    }
    if (!settleKeys()) {
        if (error)
            *error = failure(QStringLiteral("ключи респондентов не записаны"));
        rollback();
        return false;
    }
    if (!exec("COMMIT", error)) {
        rollback();
        return false;
    }
    m_inBatch = false;
    return true;
}

void SqliteStore::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_batchKeys.clear();
    m_foundAtCommit = 0;
    m_inBatch = false;
    m_batchFailed = false;
    m_batchError.clear();
}

qint64 SqliteStore::respondentCount(const Selection &selection, QString *error)
{
    Statement s;
    std::vector<SelectionValue> values;
    if (!prepare(s, "SELECT count(*) FROM respondent r" + whereOf(selection, values), error))
        return -1;
    bindSelection(s.get(), values);
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
        if (error)
            *error = failure(QStringLiteral("ошибка чтения"));
        return -1;
    }
    return sqlite3_column_int64(s.get(), 0);
}

std::vector<int> SqliteStore::surveysPresent(QString *error)
{
    std::vector<int> out;
    Statement s;
    if (!prepare(s, "SELECT DISTINCT survey FROM respondent ORDER BY survey", error))
        return out;
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
        out.push_back(sqlite3_column_int(s.get(), 0));
    if (step != SQLITE_DONE && error)
        *error = failure(QStringLiteral("ошибка чтения"));
    return out;
}

std::vector<SchoolInfo> SqliteStore::schoolsPresent(QString *error)
{
    std::vector<SchoolInfo> out;
    Statement s;
    if (!prepare(s, "SELECT school, max(school_code), count(*) FROM respondent WHERE school <> '' GROUP BY school", error))
        return out;
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
        out.push_back(SchoolInfo{fromUtf8Column(s.get(), 0), fromUtf8Column(s.get(), 1), sqlite3_column_int64(s.get(), 2)});
    if (step != SQLITE_DONE && error)
        *error = failure(QStringLiteral("ошибка чтения"));
    sortSchools(out);
    return out;
}

QStringList SqliteStore::wavesPresent(QString *error)
{
    QStringList out;
    Statement s;
    if (!prepare(s, "SELECT DISTINCT wave FROM respondent WHERE wave <> '' ORDER BY wave", error))
        return out;
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
        out << fromUtf8Column(s.get(), 0);
    if (step != SQLITE_DONE && error)
        *error = failure(QStringLiteral("ошибка чтения"));
    return out;
}

bool SqliteStore::forEachRespondent(const Selection &selection, const Visitor &visit, QString *error)
{
    // Respondents in id order, each row with its answers: no sort of the whole store, and
    // memory for one respondent at a time.
    Statement people;
    std::vector<SelectionValue> values;
    // A store of a version before the schools is read by the upgrade itself: without them.
    const bool withSchools = m_schoolsRead;
    if (!withSchools && selection.filtered()) {
        if (error)
            *error = failure(QStringLiteral("ошибка чтения"));
        return false;
    }
    if (!prepare(people,
                 "SELECT r.id, r.sha256, r.file_name, r.source, r.survey, r.start_date, r.age_code, r.territory,"
                 " r.collected_at, r.answers, r.moment"
                     + QByteArray(withSchools ? ", r.school, r.school_code, r.wave" : "") + " FROM respondent r"
                     + whereOf(selection, values) + " ORDER BY r.id",
                 error))
        return false;
    bindSelection(people.get(), values);

    StoredRespondent r;
    std::vector<results::Answer> list;
    int step;
    while ((step = sqlite3_step(people.get())) == SQLITE_ROW) {
        sqlite3_stmt *p = people.get();
        r.id = sqlite3_column_int64(p, 0);
        r.sha256 = fromUtf8Column(p, 1);
        r.fileName = fromUtf8Column(p, 2);
        r.source = fromUtf8Column(p, 3);
        r.survey = sqlite3_column_int(p, 4);
        r.startDate = QDate::fromString(fromUtf8Column(p, 5), Qt::ISODate);
        r.ageCode = sqlite3_column_int(p, 6);
        r.territory = sqlite3_column_int(p, 7);
        r.collectedAt = QDateTime::fromString(fromUtf8Column(p, 8), Qt::ISODate).toUTC();
        r.moment = fromUtf8Column(p, 10);
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(p, 9));
        if (!packed::decode(text ? text : "", sqlite3_column_bytes(p, 9), list)) {
            if (error)
                *error = QStringLiteral("%1: ответы респондента %2 не читаются (столбец answers таблицы respondent "
                                        "изменен вне программы)")
                             .arg(m_path)
                             .arg(r.id);
            return false;
        }
        if (withSchools) {
            r.school = fromUtf8Column(p, 11);
            r.schoolCode = fromUtf8Column(p, 12);
            r.wave = fromUtf8Column(p, 13);
        }
        if (!visit(r, list))
            return true;
    }
    if (step != SQLITE_DONE) {
        if (error)
            *error = failure(QStringLiteral("ошибка чтения"));
        return false;
    }
    return true;
}

} // namespace collect
