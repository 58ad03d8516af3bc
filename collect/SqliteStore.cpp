#include "collect/SqliteStore.h"

#include "collect/PackedAnswers.h"
#include "collect/StoreCatalogue.h"
#include "collect/StoreUpgrade.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sqlite3.h>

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
    FOREIGN KEY (survey, age_code) REFERENCES age_group (survey, code)
);
)sql";

// Each hash once: by its key in the key table, and by the whole hash among the few without
// one. The surveys by an index of their own: a new respondent goes to the end of one of 24 runs
// of entries, where an index on survey and territory spread them over 960, each on a page of
// its own once the store is large (a store of 900,000 took new files about a fifth slower). The
// territories have none: the exports read a survey at a time and pick a territory from its
// rows, and an index of them cost a store of 900,000 about 15 % more a new file.
const char *const RespondentIndexesSql = R"sql(
CREATE INDEX respondent_by_survey ON respondent (survey);
CREATE UNIQUE INDEX respondent_unkeyed ON respondent (sha256) WHERE hash_key IS NULL;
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

// The WHERE of a selection over respondent r, with ? for every value.
QByteArray whereOf(const Selection &selection)
{
    QByteArray sql;
    if (!selection.surveys.empty()) {
        sql += " WHERE r.survey IN (";
        for (std::size_t i = 0; i < selection.surveys.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ")";
    }
    if (selection.territory != 0)
        sql += sql.isEmpty() ? " WHERE r.territory = ?" : " AND r.territory = ?";
    return sql;
}

// Runs a statement that returns no rows, ready for its next values.
bool run(sqlite3_stmt *s)
{
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return done;
}

void bindSelection(sqlite3_stmt *s, const Selection &selection)
{
    int index = 1;
    for (int code : selection.surveys)
        sqlite3_bind_int(s, index++, code);
    if (selection.territory != 0)
        sqlite3_bind_int(s, index, selection.territory);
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
    // The statements are finalized after this, which close_v2 allows.
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Store> SqliteStore::open(const QString &path, QString *error, const UpgradeNotice &upgrading)
{
    std::unique_ptr<SqliteStore> store(new SqliteStore(path));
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

    bool fresh = false;
    if (!checkIdentity(fresh, error))
        return false;

    // Only now, with the file known to be ours or new, is anything written to it. The keys
    // between the tables are declared for the researchers' tools; this loader keeps them by
    // construction (every file is checked against the catalogue before it comes here), so
    // it leaves SQLite's per-row checks of them off, as every connection has them unless it
    // asks.
    if (!exec("PRAGMA journal_mode = WAL", error) || !exec("PRAGMA synchronous = NORMAL", error))
        return false;
    // A page cache of 32 MiB (SQLite's own is 2): each new respondent goes to a random page of
    // the index on the hash's key (18 MiB at a million), which the cache then holds whole
    // beside the ends of the runs of the index on survey.
    if (!exec("PRAGMA cache_size = -32768", error))
        return false;
    if (fresh && !createSchema(error))
        return false;
    if (!fresh && !upgrade(error, upgrading))
        return false;
    if (!fillCatalogue(error))
        return false;

    // A new respondent goes in with its key; the key table takes the key at the commit.
    return prepare(m_insertRespondent,
                   "INSERT INTO respondent (sha256, file_name, source, survey, start_date, age_code, territory,"
                   " collected_at, answers, hash_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                   error)
           && prepare(m_unkeyedStored, "SELECT EXISTS (SELECT 1 FROM respondent WHERE hash_key IS NULL AND sha256 = ?1)",
                      error)
           && prepare(m_sameHash, "SELECT EXISTS (SELECT 1 FROM respondent WHERE id = ?2 AND sha256 = ?1)", error)
           && prepare(m_keyedStored,
                      "SELECT EXISTS (SELECT 1 FROM respondent_key k JOIN respondent r ON r.id = k.respondent"
                      " WHERE k.hash_key = ?2 AND r.sha256 = ?1)",
                      error)
           && prepare(m_anyUnkeyed, "SELECT EXISTS (SELECT 1 FROM respondent WHERE hash_key IS NULL)", error)
           && prepare(m_claimKey, "INSERT INTO respondent_key (hash_key, respondent) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
                      error)
           && prepare(m_holderSame,
                      "SELECT r.sha256 = (SELECT sha256 FROM respondent WHERE id = ?2)"
                      " FROM respondent_key k JOIN respondent r ON r.id = k.respondent WHERE k.hash_key = ?1",
                      error)
           && prepare(m_passKey, "UPDATE respondent_key SET respondent = ?2 WHERE hash_key = ?1", error)
           && prepare(m_dropRespondent, "DELETE FROM respondent WHERE id = ?1", error)
           && prepare(m_unkeyRespondent, "UPDATE respondent SET hash_key = NULL WHERE id = ?1", error);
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
            || !exec(KeyTableSql, error)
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
        if (!forEachRespondent(
                Selection{},
                [&plan](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    plan.add(r, answers);
                    return true;
                },
                &readError)) {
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
                " collected_at, answers, hash_key) SELECT id, sha256, file_name, source, survey, start_date, age_code,"
                " territory, collected_at, answers, vespra_hash_key(sha256) FROM respondent_of_three ORDER BY id;"
                " DROP TABLE respondent_of_three;"
                " UPDATE respondent SET hash_key = NULL WHERE id IN (SELECT id FROM (SELECT id, row_number() OVER"
                " (PARTITION BY hash_key ORDER BY id) AS n FROM respondent) WHERE n > 1)",
                error)
        && exec(RespondentIndexesSql, error) && exec(AnswerViewSql, error);
    sqlite3_create_function(m_db, "vespra_hash_key", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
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
    bindText(r, 1, file.sha256, m_buffer);
    bindText(r, 2, file.fileName, m_buffer);
    bindText(r, 3, file.source, m_buffer);
    sqlite3_bind_int(r, 4, h.surveyCode);
    bindText(r, 5, catalogue_rows::isoDate(h.date), m_buffer);
    sqlite3_bind_int(r, 6, h.ageCode);
    sqlite3_bind_int(r, 7, h.territory);
    // The time of collecting, to the second: made again only when the second has changed.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != m_collectedSecond) {
        m_collectedSecond = second;
        m_collectedAt = catalogue_rows::isoUtc(QDateTime::fromSecsSinceEpoch(second, Qt::UTC));
    }
    bindText(r, 8, m_collectedAt, m_buffer);
    if (!packed::encode(file.parsed.answers, m_packed)) {
        failBatch(QStringLiteral("ответы из файла %1 не записаны: строка страницы повторяется").arg(file.source));
        return Added::New;
    }
    sqlite3_bind_text(r, 9, m_packed.constData(), int(m_packed.size()), SQLITE_STATIC);
    const qint64 key = hashKey(file.sha256);
    sqlite3_bind_int64(r, 10, key);
    // Whether a statement of one whole number (bound with the hash, and the key where asked) says yes.
    const auto ask = [&](sqlite3_stmt *q, bool withKey, bool &yes) {
        bindText(q, 1, file.sha256, m_buffer);
        if (withKey)
            sqlite3_bind_int64(q, 2, key);
        const int step = sqlite3_step(q);
        yes = step == SQLITE_ROW && sqlite3_column_int(q, 0) != 0;
        sqlite3_reset(q);
        if (step != SQLITE_ROW)
            failBatch(QStringLiteral("респондент из файла %1 не записан").arg(file.source));
        return step == SQLITE_ROW;
    };
    const auto insert = [&] {
        const int step = sqlite3_step(r);
        sqlite3_reset(r);
        if (step != SQLITE_DONE)
            failBatch(QStringLiteral("респондент из файла %1 не записан").arg(file.source));
        return step == SQLITE_DONE && sqlite3_changes(m_db) == 1;
    };
    // A hash stored without a key (its key taken by another) is known by itself, even once the
    // key's holder is gone.
    bool stored = false;
    if (m_unkeyed && (!ask(m_unkeyedStored.get(), false, stored) || stored))
        return stored ? Added::AlreadyCollected : Added::New;

    // A key another file of this batch went in with: the same bytes, or another hash. That one
    // may still be stored from before, under the same key; if not, it goes in without a key.
    const auto held = m_batchKeys.constFind(key);
    if (held != m_batchKeys.constEnd()) {
        sqlite3_bind_int64(m_sameHash.get(), 2, *held);
        if (!ask(m_sameHash.get(), false, stored) || stored)
            return stored ? Added::AlreadyCollected : Added::New;
        if (!ask(m_keyedStored.get(), true, stored) || stored)
            return stored ? Added::AlreadyCollected : Added::New;
        sqlite3_bind_null(r, 10);
        if (insert())
            m_unkeyed = true;
        return Added::New;
    }
    // Whether an earlier batch holds the key, the commit finds out, for all the batch's keys at
    // once. The batch's first files are looked up as they come; where most of them are stored
    // (a folder collected again), so is every file after them, and a copy is not stored only to
    // go again at the commit.
    if (m_looked < LookedUpFirst || 2 * m_lookedStored > m_looked) {
        if (!ask(m_keyedStored.get(), true, stored))
            return Added::New;
        ++m_looked;
        if (stored) {
            ++m_lookedStored;
            return Added::AlreadyCollected;
        }
    }
    if (insert())
        m_batchKeys.insert(key, sqlite3_last_insert_rowid(m_db));
    return Added::New;
}

// At the commit, the batch's keys into the key table in their order, one pass over its pages.
// A key held already: by the same hash (the file was collected before, and its new row goes),
// by a respondent deleted by hand (the key passes to the new one), or by another hash (the new
// one keeps no key).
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
        const bool same = found == SQLITE_ROW && sqlite3_column_int(holder, 0) != 0;
        sqlite3_reset(holder);
        if (found == SQLITE_DONE) {
            if (!run(bound(m_passKey, key, id)))
                return false;
            continue;
        }
        if (found != SQLITE_ROW)
            return false;
        sqlite3_stmt *change = same ? m_dropRespondent.get() : m_unkeyRespondent.get();
        sqlite3_bind_int64(change, 1, id);
        if (!run(change))
            return false;
        m_foundAtCommit += same;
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
    if (!prepare(s, "SELECT count(*) FROM respondent r" + whereOf(selection), error))
        return -1;
    bindSelection(s.get(), selection);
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

bool SqliteStore::forEachRespondent(const Selection &selection, const Visitor &visit, QString *error)
{
    // Respondents in id order, each row with its answers: no sort of the whole store, and
    // memory for one respondent at a time.
    Statement people;
    if (!prepare(people,
                 "SELECT r.id, r.sha256, r.file_name, r.source, r.survey, r.start_date, r.age_code, r.territory,"
                 " r.collected_at, r.answers FROM respondent r"
                     + whereOf(selection) + " ORDER BY r.id",
                 error))
        return false;
    bindSelection(people.get(), selection);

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
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(p, 9));
        if (!packed::decode(text ? text : "", sqlite3_column_bytes(p, 9), list)) {
            if (error)
                *error = QStringLiteral("%1: ответы респондента %2 не читаются (столбец answers таблицы respondent "
                                        "изменен вне программы)")
                             .arg(m_path)
                             .arg(r.id);
            return false;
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
