// Exporting a store of 100,000 respondents to each table format and writing the report, from
// an SQLite store and from a PostgreSQL one holding the same respondents, against the
// databases' own programs writing the same answers as CSV: `sqlite3 -csv` and psql's
// `\copy (SELECT ...) TO`, and psql writing the CSV export's own wide tables, one query a survey.
// Every run is a process of its own, so that its peak memory is its own.
//
//   bench_export [benchmark options]
//
// Both stores are filled once, before the runs, from the seeded generator of results files.
// Each benchmark is one job: rounds that alternate the two stores (the first of them
// changing from round to round), medians. The tables are printed at the end of the run.
//
// From the environment: VESPRA_BENCH_RESPONDENTS (default 100000), VESPRA_BENCH_ROUNDS (3).
// The PostgreSQL store is a new database on VESPRA_BENCH_PG_URI when set (a server of one's
// own, the URI naming its database "postgres"), or else on a throwaway server made by
// tests/pg/pg-cluster.sh (with its flushes to disk on).

#include "BenchProcess.h"

#include "collect/Export.h"
#include "collect/Report.h"
#include "collect/Store.h"
#include "collect/SurveyInfo.h"
#include "collect/Variables.h"

#include "support/ResultsGenerator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

enum Kind { Sqlite, Pg, Kinds };

const char *const KindNames[Kinds] = {"SQLite", "PostgreSQL"};

QTemporaryDir *benchDir = nullptr;
QString storeOf[Kinds]; // the SQLite file, the PostgreSQL database's URI
QString pgFailure;      // why there is no PostgreSQL store
bool anyFailed = false;
qint64 respondents = 0;
int rounds = 3;

// The long form of the answers, one row an answer line, and the same with each respondent's
// answers as they are packed in its row: what the databases' own programs write as CSV.
const char *const LongQuery = "SELECT r.id, r.survey, r.territory, r.start_date, r.age_code, a.page, a.row, a.value"
                              " FROM respondent r JOIN answer a ON a.respondent = r.id ORDER BY r.id, a.page, a.row";
const char *const PackedQuery =
    "SELECT r.id, r.survey, r.territory, r.start_date, r.age_code, r.answers FROM respondent r ORDER BY r.id";

bool fillStores(qint64 count)
{
    QString error;
    std::unique_ptr<collect::Store> stores[Kinds];
    for (int k = 0; k < Kinds; ++k) {
        if (storeOf[k].isEmpty())
            continue;
        stores[k] = collect::Store::open(storeOf[k], &error);
        if (!stores[k]) {
            std::fprintf(stderr, "%s store: %s\n", KindNames[k], qPrintable(error));
            return false;
        }
    }
    testgen::ResultsGenerator generator(20261222);
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < count;) {
        std::vector<collect::IncomingFile> block;
        for (int n = 0; n < 2000 && done < count; ++n, ++done) {
            const testgen::Generated g = generator.next();
            collect::IncomingFile in;
            in.sha256 = QString::fromLatin1(QCryptographicHash::hash(g.bytes, QCryptographicHash::Sha256).toHex());
            in.fileName = QStringLiteral("%1.dat").arg(10000000 + done);
            in.source = QStringLiteral("/media/usb/школа %1/%2.dat").arg(done % 300).arg(10000000 + done);
            in.parsed = g.parsed;
            block.push_back(std::move(in));
        }
        for (int k = 0; k < Kinds; ++k) {
            if (!stores[k])
                continue;
            std::vector<collect::Store::Added> added;
            bool ok = stores[k]->begin(&error);
            if (ok) {
                stores[k]->addAll(block, added);
                ok = stores[k]->commit(&error);
            }
            if (!ok) {
                std::fprintf(stderr, "%s store: %s\n", KindNames[k], qPrintable(error));
                return false;
            }
        }
    }
    std::fprintf(stderr, "stores of %lld respondents filled in %.1f s\n", static_cast<long long>(count),
                 clock.elapsed() / 1000.0);
    return true;
}

// The stores are filled in a child process, so that the benchmark's own memory stays what it
// is at its start: every process it starts shows that much as its peak at least (a forked
// child its pages, a program the high-water mark of the process it was started from).
bool fillInChild(qint64 count)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const bool ok = fillStores(count);
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Job { OpenOnly, ReadOnly, Xlsx, Sav, Csv, CsvCp1251, Report, AnchorLong, AnchorPacked, AnchorWide };

QString outFolder()
{
    return benchDir->filePath(QStringLiteral("out"));
}

// Runs one of the program's own jobs in a child process; its wall time and peak memory.
bench::ChildRun runOwnJob(Kind kind, Job job)
{
    bench::ChildRun run;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid < 0) {
        run.failure = QStringLiteral("cannot fork");
        return run;
    }
    if (pid == 0) {
        QString error;
        std::unique_ptr<collect::Store> store = collect::Store::open(storeOf[kind], &error);
        if (!store)
            _exit(2);
        collect::ExportOptions options;
        options.folder = outFolder();
        bool ok = true;
        switch (job) {
        case Job::OpenOnly:
            ok = store->respondentCount({}, &error) == respondents;
            break;
        case Job::ReadOnly: {
            // The floor of every export: one pass over the store, nothing written.
            qint64 seen = 0;
            ok = store->forEachRespondent(
                     {},
                     [&](const collect::StoredRespondent &, const std::vector<results::Answer> &a) {
                         seen += qint64(a.size() > 0) + 1;
                         return true;
                     },
                     &error)
                 && seen >= respondents;
            break;
        }
        case Job::Xlsx:
            ok = collect::exportXlsx(*store, options).ok;
            break;
        case Job::Sav:
            ok = collect::exportSav(*store, options).ok;
            break;
        case Job::Csv:
            ok = collect::exportCsv(*store, options).ok;
            break;
        case Job::CsvCp1251:
            options.cp1251 = true;
            options.delimiter = QLatin1Char(';');
            ok = collect::exportCsv(*store, options).ok;
            break;
        case Job::Report:
            ok = collect::writeReport(*store, {}, QDir(outFolder()).filePath(QStringLiteral("report.html")), &error);
            break;
        case Job::AnchorLong:
        case Job::AnchorPacked:
        case Job::AnchorWide:
            ok = false;
            break;
        }
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", KindNames[kind], qPrintable(error));
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        run.failure = QStringLiteral("lost the child");
        return run;
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.cpuSeconds = bench::cpuSecondsOf(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        run.failure = QStringLiteral("the job ended with status %1").arg(status);
    return run;
}

// What any process the benchmark starts shows as its peak memory: a forked child that does
// nothing, and the program `true` started as the anchors are.
double forkedFloorMiB = 0, startedFloorMiB = 0;

void measureFloors()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    struct rusage usage = {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid)
        forkedFloorMiB = double(usage.ru_maxrss) / 1024.0;
    startedFloorMiB = bench::runProgram({QStringLiteral("true")}).peakMiB;
}

QString anchorFile()
{
    return QDir(outFolder()).filePath(QStringLiteral("anchor.csv"));
}

// The database's own program writing the query's rows as CSV into a file.
bench::ChildRun runAnchor(Kind kind, const char *query)
{
    if (kind == Sqlite)
        return bench::runProgram(
            {QStringLiteral("sqlite3"), QStringLiteral("-csv"), storeOf[kind], QString::fromLatin1(query)},
            anchorFile());
    return bench::runProgram(
        {QStringLiteral("psql"), storeOf[kind], QStringLiteral("-qAt"), QStringLiteral("-v"),
         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
         QStringLiteral("\\copy (%1) TO '%2' WITH (FORMAT csv)").arg(QString::fromLatin1(query), anchorFile())});
}

// The wide table of a survey as the server's own query: one row a respondent, a column per
// variable of the CSV export (collect::VariableTable), the same values: the header
// variables, a single choice's lowest row ticked, an option's 1 (ticked) or 0 (not ticked on
// a page with answers), a ranked item's or grid line's number and a free text as stored. Each
// respondent's packed answers are unfolded once into a jsonb object keyed "page.row".
QByteArray wideQuery(const collect::SurveyInfo &info)
{
    const collect::VariableTable table(info);
    const auto key = [](int page, int row) { return QStringLiteral("'%1.%2'").arg(page).arg(row); };
    // Which rows of a page make a single-choice variable: the rows whose tick fills it.
    const auto rowsOf = [&](std::size_t variable, int page) {
        std::vector<int> rows;
        std::vector<collect::Cell> cells;
        for (int row = 1; row <= 14; ++row) {
            table.fillRow(collect::StoredRespondent{}, {{page, row, QStringLiteral("1")}}, cells);
            if (cells[variable].type == collect::Cell::Number && int(cells[variable].number) == row)
                rows.push_back(row);
        }
        return rows;
    };
    QStringList columns;
    const std::vector<collect::Variable> &variables = table.variables();
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const collect::Variable &v = variables[i];
        QString c;
        switch (v.kind) {
        case collect::Variable::Id:
            c = QStringLiteral("r.id");
            break;
        case collect::Variable::Survey:
            c = QStringLiteral("r.survey");
            break;
        case collect::Variable::Territory:
            c = QStringLiteral("r.territory");
            break;
        case collect::Variable::AgeGroup:
            // The 1st grade's code holds the kindergarten answer too: its age alone (codes 2..9).
            c = table.indexOf(QStringLiteral("kindergarten")) >= 0 ? QStringLiteral("(r.age_code - 2) % 4 + 1")
                                                                   : QStringLiteral("r.age_code");
            break;
        case collect::Variable::Kindergarten:
            c = QStringLiteral("(r.age_code - 2) / 4 + 1");
            break;
        case collect::Variable::School:
            // Numbered by the store's list of schools, which the tables here do not have: none.
            c = QStringLiteral("CASE WHEN r.school = '' THEN NULL END");
            break;
        case collect::Variable::SchoolCode:
            c = QStringLiteral("r.school_code");
            break;
        case collect::Variable::Wave:
            c = QStringLiteral("left(r.wave, 4)");
            break;
        case collect::Variable::Weight:
            c = QStringLiteral("NULL");
            break;
        case collect::Variable::Date:
            c = QStringLiteral("to_char(r.start_date, 'DD.MM.YYYY')");
            break;
        case collect::Variable::FileName:
            c = QStringLiteral("r.file_name");
            break;
        case collect::Variable::Source:
            c = QStringLiteral("r.source");
            break;
        case collect::Variable::Choice: {
            c = QStringLiteral("CASE");
            for (const int row : rowsOf(i, v.page))
                c += QStringLiteral(" WHEN o ? %1 THEN %2").arg(key(v.page, row)).arg(row);
            c += QStringLiteral(" ELSE NULL END");
            break;
        }
        case collect::Variable::Option: {
            QStringList page;
            for (int row = 1; row <= 14; ++row)
                page << key(v.page, row);
            c = QStringLiteral("CASE WHEN o ? %1 THEN 1 WHEN o ?| ARRAY[%2] THEN 0 END")
                    .arg(key(v.page, v.row), page.join(QLatin1Char(',')));
            break;
        }
        case collect::Variable::Rank:
        case collect::Variable::Grid:
        case collect::Variable::Text:
            c = QStringLiteral("o ->> %1").arg(key(v.page, v.row));
            break;
        }
        columns << c + QStringLiteral(" AS \"%1\"").arg(v.name);
    }
    return QStringLiteral("SELECT %1 FROM respondent r CROSS JOIN LATERAL (SELECT jsonb_object_agg((e ->> 0) || '.' || "
                          "(e ->> 1), e ->> 2) AS o FROM json_array_elements(r.answers::json) AS a (e)) AS p"
                          " WHERE r.survey = %2 ORDER BY r.id")
        .arg(columns.join(QStringLiteral(", ")))
        .arg(info.code)
        .toUtf8();
}

QString wideScript()
{
    return benchDir->filePath(QStringLiteral("wide.sql"));
}

QString wideFile(int code)
{
    return QDir(outFolder()).filePath(QStringLiteral("wide_%1.csv").arg(code));
}

// One psql script of a \copy for each survey stored, as the export writes a table for each.
std::vector<int> wideSurveys;

bool writeWideScript()
{
    QString error;
    std::unique_ptr<collect::Store> store = collect::Store::open(storeOf[Pg], &error);
    if (!store)
        return false;
    wideSurveys = store->surveysPresent(&error);
    QFile f(wideScript());
    if (wideSurveys.empty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const int code : wideSurveys) {
        f.write("\\copy (" + wideQuery(*collect::survey(code)) + ") TO '" + wideFile(code).toUtf8()
                + "' WITH (FORMAT csv, HEADER)\n");
    }
    return f.error() == QFile::NoError;
}

bench::ChildRun runWideAnchor()
{
    return bench::runProgram({QStringLiteral("psql"), storeOf[Pg], QStringLiteral("-qAt"), QStringLiteral("-v"),
                              QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), wideScript()});
}

qint64 lineCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    QByteArray block;
    while (!(block = f.read(1 << 20)).isEmpty())
        lines += block.count('\n');
    return lines;
}

// What one job wrote: the size of the output folder, emptied for the next run.
qint64 takeOutput()
{
    qint64 total = 0;
    QDir out(outFolder());
    for (const QFileInfo &f : out.entryInfoList(QDir::Files))
        total += f.size();
    out.removeRecursively();
    QDir().mkpath(outFolder());
    return total;
}

struct Row
{
    const char *label = "";
    bool measured = false;
    std::vector<double> seconds[Kinds], peakMiB[Kinds], cpuSeconds[Kinds];
    double outMiB[Kinds] = {0, 0};
    qint64 lines[Kinds] = {-1, -1}; // the anchors' rows
};

std::map<Job, Row> &rows()
{
    static std::map<Job, Row> r;
    return r;
}

void fail(benchmark::State &state, const QString &why)
{
    anyFailed = true;
    std::fprintf(stderr, "%s\n", qPrintable(why));
    state.SkipWithError(qPrintable(why));
}

// The job from both stores, in rounds that alternate them.
void measure(benchmark::State &state, Job job, const char *label)
{
    Row &row = rows()[job];
    row.label = label;
    row.measured = true;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const Kind kind : {Kind(round % 2), Kind(1 - round % 2)}) {
                if (storeOf[kind].isEmpty() || (job == Job::AnchorWide && kind != Pg))
                    continue;
                takeOutput();
                const bench::ChildRun run = job == Job::AnchorLong     ? runAnchor(kind, LongQuery)
                                            : job == Job::AnchorPacked ? runAnchor(kind, PackedQuery)
                                            : job == Job::AnchorWide   ? runWideAnchor()
                                                                       : runOwnJob(kind, job);
                if (!run.ok)
                    return fail(state, QStringLiteral("%1 from %2: %3")
                                           .arg(QLatin1String(label), QLatin1String(KindNames[kind]), run.failure));
                if (job == Job::AnchorLong || job == Job::AnchorPacked)
                    row.lines[kind] = lineCount(anchorFile());
                if (job == Job::AnchorWide) {
                    // The rows of every table, less their headers.
                    row.lines[kind] = 0;
                    for (const int code : wideSurveys)
                        row.lines[kind] += lineCount(wideFile(code)) - 1;
                }
                row.seconds[kind].push_back(run.seconds);
                row.peakMiB[kind].push_back(run.peakMiB);
                row.cpuSeconds[kind].push_back(run.cpuSeconds);
                row.outMiB[kind] = double(takeOutput()) / (1024.0 * 1024.0);
            }
        }
        state.SetIterationTime(bench::median(row.seconds[storeOf[Pg].isEmpty() ? Sqlite : Pg]));
    }
    if (job == Job::AnchorWide) {
        if (storeOf[Pg].isEmpty())
            return fail(state, QStringLiteral("%1: no PostgreSQL store: %2").arg(QLatin1String(label), pgFailure));
        // A row a respondent, though a free text may hold line breaks: no fewer lines.
        if (row.lines[Pg] < respondents)
            return fail(state, QStringLiteral("%1: %2 rows for %3 respondents")
                                   .arg(QLatin1String(label))
                                   .arg(row.lines[Pg])
                                   .arg(respondents));
        state.counters["pg_s"] = bench::median(row.seconds[Pg]);
        state.counters["pg_peak_MiB"] = *std::max_element(row.peakMiB[Pg].begin(), row.peakMiB[Pg].end());
        return;
    }
    // Both programs write the same rows of the same table, from either store.
    if ((job == Job::AnchorLong || job == Job::AnchorPacked) && !storeOf[Pg].isEmpty()
        && row.lines[Sqlite] != row.lines[Pg])
        return fail(state, QStringLiteral("%1: %2 rows from SQLite, %3 from PostgreSQL")
                               .arg(QLatin1String(label))
                               .arg(row.lines[Sqlite])
                               .arg(row.lines[Pg]));
    if (job == Job::AnchorPacked && row.lines[Sqlite] != respondents)
        return fail(state, QStringLiteral("%1: %2 rows for %3 respondents")
                               .arg(QLatin1String(label))
                               .arg(row.lines[Sqlite])
                               .arg(respondents));
    const double s = bench::median(row.seconds[Sqlite]);
    state.counters["sqlite_s"] = s;
    state.counters["sqlite_peak_MiB"] = *std::max_element(row.peakMiB[Sqlite].begin(), row.peakMiB[Sqlite].end());
    if (storeOf[Pg].isEmpty())
        return fail(state, QStringLiteral("%1: no PostgreSQL store: %2").arg(QLatin1String(label), pgFailure));
    const double p = bench::median(row.seconds[Pg]);
    state.counters["pg_s"] = p;
    state.counters["pg_div_sqlite"] = p / s;
    state.counters["pg_peak_MiB"] = *std::max_element(row.peakMiB[Pg].begin(), row.peakMiB[Pg].end());
}

#define VESPRA_EXPORT_BENCH(fn, job, label)                                                                            \
    void fn(benchmark::State &s)                                                                                       \
    {                                                                                                                  \
        measure(s, job, label);                                                                                        \
    }                                                                                                                  \
    BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)

VESPRA_EXPORT_BENCH(BM_OpenStoreOnly, Job::OpenOnly, "open the store, count the respondents");
VESPRA_EXPORT_BENCH(BM_ReadStoreOnly, Job::ReadOnly, "one bare pass over the store (`forEachRespondent`)");
VESPRA_EXPORT_BENCH(BM_ExportXlsx, Job::Xlsx, "xlsx");
VESPRA_EXPORT_BENCH(BM_ExportSav, Job::Sav, "sav");
VESPRA_EXPORT_BENCH(BM_ExportCsvUtf8, Job::Csv, "csv, UTF-8");
VESPRA_EXPORT_BENCH(BM_ExportCsvCp1251, Job::CsvCp1251, "csv, Windows-1251, `;`");
VESPRA_EXPORT_BENCH(BM_Report, Job::Report, "report");
VESPRA_EXPORT_BENCH(BM_AnchorLongCsv, Job::AnchorLong, "anchor: the long form as CSV");
VESPRA_EXPORT_BENCH(BM_AnchorPackedCsv, Job::AnchorPacked, "anchor: a row a respondent, answers packed, as CSV");
VESPRA_EXPORT_BENCH(BM_AnchorWideCsv, Job::AnchorWide, "anchor: the export's wide tables, a query a survey, as CSV");

QString secondsText(const std::vector<double> &v)
{
    return v.empty() ? QStringLiteral("-") : QString::number(bench::median(v), 'f', 2) + QStringLiteral(" s");
}

// The median and, of several rounds, their range.
QString timeText(const std::vector<double> &v)
{
    if (v.size() < 2)
        return secondsText(v);
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 [%2–%3]").arg(secondsText(v)).arg(*low, 0, 'f', 2).arg(*high, 0, 'f', 2);
}

QString peakText(const std::vector<double> &v)
{
    return v.empty() ? QStringLiteral("-")
                     : QString::number(*std::max_element(v.begin(), v.end()), 'f', 1) + QStringLiteral(" MiB");
}

QString ratioText(const std::vector<double> &numerator, const std::vector<double> &denominator)
{
    if (numerator.empty() || denominator.empty())
        return QStringLiteral("-");
    return QString::number(bench::median(numerator) / bench::median(denominator), 'f', 2);
}

// The tables of the run, in Markdown.
QString tables()
{
    const std::map<Job, Row> &r = rows();
    QString t = QStringLiteral("\n%1 respondents, medians of %2 rounds alternating the stores [their range]\n\n")
                    .arg(respondents)
                    .arg(rounds);
    t += QStringLiteral("Peak memory is the process's own (for PostgreSQL the client's, not the server's); a "
                        "forked child that does nothing shows %1 MiB, `true` started as the anchors are %2 MiB.\n\n")
             .arg(forkedFloorMiB, 0, 'f', 1)
             .arg(startedFloorMiB, 0, 'f', 1);
    if (r.count(Job::AnchorLong))
        t += QStringLiteral("The long form: %1 rows; a row a respondent: %2 rows.\n\n")
                 .arg(r.at(Job::AnchorLong).lines[Sqlite])
                 .arg(r.count(Job::AnchorPacked) ? r.at(Job::AnchorPacked).lines[Sqlite] : -1);
    t += QStringLiteral("| job | SQLite | PostgreSQL | PostgreSQL ÷ SQLite | peak memory, SQLite | peak memory, "
                        "PostgreSQL | process CPU, SQLite / PostgreSQL | written, SQLite / PostgreSQL |\n"
                        "|---|---|---|---|---|---|---|---|\n");
    for (const auto &[job, row] : r) {
        QString label = QString::fromUtf8(row.label);
        if (job == Job::AnchorLong || job == Job::AnchorPacked)
            label += QStringLiteral(" (`sqlite3 -csv` / `psql \\copy … TO`)");
        if (job == Job::AnchorWide)
            label += QStringLiteral(" (`psql \\copy … TO`)");
        const QString cpu =
            QStringLiteral("%1 / %2").arg(secondsText(row.cpuSeconds[Sqlite]), secondsText(row.cpuSeconds[Pg]));
        QString written = QStringLiteral("%1 / %2 MiB").arg(row.outMiB[Sqlite], 0, 'f', 1).arg(row.outMiB[Pg], 0, 'f', 1);
        if (job == Job::OpenOnly || job == Job::ReadOnly)
            written = QStringLiteral("—");
        else if (job == Job::AnchorWide)
            written = QStringLiteral("— / %1 MiB").arg(row.outMiB[Pg], 0, 'f', 1);
        t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |\n")
                 .arg(label, timeText(row.seconds[Sqlite]), timeText(row.seconds[Pg]),
                      ratioText(row.seconds[Pg], row.seconds[Sqlite]), peakText(row.peakMiB[Sqlite]),
                      peakText(row.peakMiB[Pg]), cpu, written);
    }
    // Each CSV export against each anchor: the anchor's time over the export's, 1.0 or more
    // being as fast as the database's own program or faster.
    const std::pair<Job, Kind> anchors[] = {
        {Job::AnchorLong, Sqlite}, {Job::AnchorPacked, Sqlite}, {Job::AnchorLong, Pg},
        {Job::AnchorPacked, Pg},   {Job::AnchorWide, Pg}};
    t += QStringLiteral("\nAnchor ÷ export (1.0 or more: the export is as fast as the anchor)\n\n"
                        "| export | `sqlite3 -csv`, long form | `sqlite3 -csv`, packed | `psql \\copy`, long form | "
                        "`psql \\copy`, packed | `psql \\copy`, the wide tables |\n|---|---|---|---|---|---|\n");
    for (const Job job : {Job::Csv, Job::CsvCp1251}) {
        if (!r.count(job))
            continue;
        for (const Kind kind : {Sqlite, Pg}) {
            t += QStringLiteral("| %1 from %2 |")
                     .arg(QString::fromUtf8(r.at(job).label), QLatin1String(KindNames[kind]));
            for (const auto &[anchor, anchorKind] : anchors) {
                t += QLatin1Char(' ')
                     + (r.count(anchor) ? ratioText(r.at(anchor).seconds[anchorKind], r.at(job).seconds[kind])
                                        : QStringLiteral("-"))
                     + QStringLiteral(" |");
            }
            t += QLatin1Char('\n');
        }
    }
    return t;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QByteArray env = qgetenv("VESPRA_BENCH_RESPONDENTS");
    respondents = env.isEmpty() ? 100000 : env.toLongLong();
    rounds = std::max(1, envInt("VESPRA_BENCH_ROUNDS", rounds));
    QTemporaryDir dir;
    benchDir = &dir;
    QDir().mkpath(outFolder());
    storeOf[Sqlite] = dir.filePath(QStringLiteral("results.sqlite"));
    bench::PgServer server(QStringLiteral(VESPRA_SOURCE_DIR "/tests/pg/pg-cluster.sh"));
    if (server.failure.isEmpty())
        storeOf[Pg] = server.newDatabase();
    else
        std::fprintf(stderr, "bench_export: no PostgreSQL server: %s\n", qPrintable(pgFailure = server.failure));
    if (!fillInChild(respondents))
        return 1;
    // The survey metadata is built before the children fork, as a long-running program has it.
    collect::surveys();
    if (!storeOf[Pg].isEmpty() && !writeWideScript()) {
        std::fprintf(stderr, "bench_export: the wide tables' queries not written\n");
        return 1;
    }
    measureFloors();
    benchmark::AddCustomContext("respondents", std::to_string(respondents));
    benchmark::AddCustomContext("rounds", std::to_string(rounds));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fputs(tables().toUtf8().constData(), stdout);
    if (!pgFailure.isEmpty())
        std::fprintf(stderr, "bench_export: the PostgreSQL column is missing: %s\n", qPrintable(pgFailure));
    return anyFailed || !pgFailure.isEmpty() ? 1 : 0;
}
