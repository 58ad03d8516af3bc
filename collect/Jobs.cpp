/*
 * Runs an export or a report from a request to the text shown at the end, and words the results of
 * a collection. runOutput drives the rest: it checks the request, opens the store, looks for files
 * that would be replaced, and only then writes. exportTables and writeReportFiles both return an
 * ExportResult, which summaryText turns into words. For reports, reportOptions and reportTarget
 * must agree on each kind: one sets the grouping, the other the folder or file that grouping is
 * written to.
 */
#include "collect/Jobs.h"

#include "collect/Csv.h"
#include "collect/SurveyInfo.h"

#include <QDir>
#include <QFileInfo>

namespace collect {

QString summaryText(const CollectionSummary &s)
{
    QString out = QStringLiteral("Прочитано файлов результатов: %1\n"
                                 "  новых: %2\n"
                                 "  уже собранных: %3\n"
                                 "  с ошибками (не собраны): %4\n")
                      .arg(s.read)
                      .arg(s.added)
                      .arg(s.alreadyCollected)
                      .arg(s.bad);
    if (s.otherForm > 0)
        out += QStringLiteral("  в другом виде, чем пишет программа (собраны по содержимому): %1\n"
                              "    с концами строк LF вместо CR LF: %2\n"
                              "    в кодировке UTF-8: %3\n")
                   .arg(s.otherForm)
                   .arg(s.otherLineEnds)
                   .arg(s.utf8);
    if (s.cancelled)
        out += QStringLiteral("Сбор прерван. Собранное сохранено; повторный сбор соберет остальное.\n");
    return out;
}

// The list in s.problems may be shorter than the number of problems met; moreProblems holds the
// rest, which are counted but not named.
QString problemsText(const CollectionSummary &s)
{
    QString out;
    for (const CollectionProblem &p : s.problems) {
        // A line of 0 or less means the problem has no line to point at, so only the source and
        // the reason are told.
        out += p.line > 0 ? QStringLiteral("  %1, строка %2: %3\n").arg(p.source).arg(p.line).arg(p.reason)
                          : QStringLiteral("  %1: %2\n").arg(p.source, p.reason);
    }
    if (s.moreProblems > 0)
        out += QStringLiteral("  … и еще %1 (не перечислены)\n").arg(s.moreProblems);
    return out;
}

// Returns null with error set on failure; on success error is left untouched. howToFill goes into
// the message in brackets, so each caller can tell its own user how to get a database.
std::unique_ptr<Store> openStoreToRead(const QString &location, QString &error, const UpgradeNotice &upgrading,
                                       const QString &howToFill)
{
    // A server location is no path on disk, so the file check applies only to the others. It comes
    // before the open so that a missing database gets a message of its own rather than the
    // store's.
    if (!isServerLocation(location) && !QFileInfo(location).isFile()) {
        error = QStringLiteral("%1: базы данных нет (%2).").arg(QDir::toNativeSeparators(location), howToFill);
        return nullptr;
    }
    QString why;
    std::unique_ptr<Store> store = Store::open(location, &why, upgrading, Access::Read);
    if (!store)
        error = QStringLiteral("Базу данных не удается открыть: %1").arg(why);
    return store;
}

// Only CSV has options that can be wrong here; for the other formats this is true and error is not
// touched.
bool checkExportOptions(TableFormat format, const ExportOptions &options, QString *error)
{
    return format != TableFormat::Csv || checkCsvOptions(options, error);
}

QByteArray problemsCsv(const CollectionSummary &s)
{
    QString out;
    const QChar comma = QLatin1Char(',');
    out += csv::textField(QStringLiteral("Файл"), comma) + comma + csv::textField(QStringLiteral("Строка"), comma)
           + comma + csv::textField(QStringLiteral("Причина"), comma) + QStringLiteral("\r\n");
    // The line number is left blank where there is none, which keeps three columns in each row.
    for (const CollectionProblem &p : s.problems)
        out += csv::textField(p.source, comma) + comma + (p.line > 0 ? QString::number(p.line) : QString()) + comma
               + csv::textField(p.reason, comma) + QStringLiteral("\r\n");
    // The leading bytes are the UTF-8 byte order mark, by which Excel recognises the encoding;
    // without it Cyrillic text may open garbled.
    return "\xEF\xBB\xBF" + out.toUtf8();
}

ExportResult exportTables(Store &store, TableFormat format, const ExportOptions &options)
{
    ExportResult result = format == TableFormat::Sav   ? exportSav(store, options)
                          : format == TableFormat::Csv ? exportCsv(store, options)
                                                       : exportXlsx(store, options);
    // A cancel that comes after the export has finished changes nothing: the files are complete
    // and the result stays a success. The cancel pointer may be null.
    result.cancelled = !result.ok && options.cancel && options.cancel->load();
    if (result.ok) {
        // The surveys are cleared in a copy, so the note speaks only of filters that narrow the
        // respondents. An export limited to certain surveys but otherwise unfiltered gets no note.
        Selection filters = options.selection;
        filters.surveys.clear();
        const QString chosen = filters.description();
        if (!chosen.isEmpty())
            result.notes.prepend(QStringLiteral("Выгружены только респонденты, отобранные так: %1.").arg(chosen));
        if (!options.sizes.empty())
            result.notes << QStringLiteral(
                                "Переменная weight — вес респондента по численности территорий из %1 "
                                "(постстратификация по территориям; в SPSS — WEIGHT BY weight в файле .sps).")
                                .arg(QDir::toNativeSeparators(options.sizes.path));
    }
    return result;
}

// Appends to paths the names an export would write, without writing anything. These names must
// stay in step with what the exporters write, because runOutput relies on them to find files about
// to be replaced. Only the workbook's name is known without asking the store.
bool exportFiles(Store &store, TableFormat format, const ExportOptions &options, QStringList &paths, QString *error)
{
    const QDir folder(options.folder);
    if (format == TableFormat::Xlsx) {
        paths << folder.filePath(WorkbookName);
        return true;
    }
    std::vector<int> codes;
    if (!exportedSurveys(store, options.selection, codes, error))
        return false;
    const bool sav = format == TableFormat::Sav;
    // Each survey gives two files: .sav with its syntax file, or .csv with its dictionary. Three
    // surveys in CSV therefore make six paths. The pointer from survey() is used unchecked, so
    // each code must be one it knows.
    for (const int code : codes) {
        const QString name = tableFileName(*survey(code), sav ? QStringLiteral(".sav") : QStringLiteral(".csv"));
        paths << folder.filePath(name) << folder.filePath(sav ? spssSyntaxName(name) : csvDictionaryName(name));
    }
    return true;
}

// What target means depends on options.by: with groups it goes to writeReports, which fills the
// list of files; without them it is the path of the single report, whose parent folder is made
// here if missing. reportTarget gives the matching kind of name.
ExportResult writeReportFiles(Store &store, const ReportOptions &options, const QString &target)
{
    ExportResult result;
    result.report = true;
    if (options.by != ReportGroups::None) {
        result.ok = writeReports(store, options, target, &result.files, &result.error);
        // The region's file, written last, links to the others.
        if (result.ok && !result.files.isEmpty())
            result.open = result.files.last();
    } else {
        const QString folder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(folder)) {
            result.error = QStringLiteral("%1: не удается создать папку").arg(QDir::toNativeSeparators(folder));
            return result;
        }
        result.ok = writeReport(store, options, target, &result.error);
        if (result.ok) {
            result.files << target;
            result.open = target;
        }
    }
    result.cancelled = !result.ok && options.cancel && options.cancel->load();
    return result;
}

// The two survey codes of the paired report, kept in one place because the caption, the file name
// and the comparison itself use them and must agree.
std::pair<int, int> reportPair()
{
    return {34, 36};
}

QString reportKindText(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Region:
        return QStringLiteral("весь регион");
    case ReportKind::ByTerritory:
        return QStringLiteral("по территориям: файл на каждую и файл региона");
    case ReportKind::ByAge:
        return QStringLiteral("по возрастным группам: файл на каждую и файл региона");
    case ReportKind::ByCategory:
        return QStringLiteral("категории каждой анкеты рядом");
    case ReportKind::Pair:
        return QStringLiteral("родители и обучающиеся 11 класса рядом (%1 и %2)")
            .arg(reportPair().first)
            .arg(reportPair().second);
    case ReportKind::BySchool:
        return QStringLiteral("по школам: файл на каждую и файл региона");
    case ReportKind::Waves:
        return QStringLiteral("две волны рядом (укажите их в отборе: 2025/26 2026/27)");
    }
    return {};
}

// Kinds that reportOptions gives a grouping (territory, age, category, school) get a name without
// a suffix; the region, the pair and the waves get an .html file. A new kind needs a case in both
// functions, or it falls through to the region's name at the end.
QString reportTarget(const QString &folder, ReportKind kind)
{
    const QDir dir(folder);
    switch (kind) {
    case ReportKind::Region:
        break;
    case ReportKind::ByTerritory:
        return dir.filePath(QStringLiteral("Отчет по территориям"));
    case ReportKind::ByAge:
        return dir.filePath(QStringLiteral("Отчет по возрастным группам"));
    case ReportKind::ByCategory:
        return dir.filePath(QStringLiteral("Отчет по категориям"));
    case ReportKind::Pair:
        return dir.filePath(QStringLiteral("Отчет %1 и %2.html").arg(reportPair().first).arg(reportPair().second));
    case ReportKind::BySchool:
        return dir.filePath(QStringLiteral("Отчет по школам"));
    case ReportKind::Waves:
        return dir.filePath(QStringLiteral("Отчет по волнам.html"));
    }
    return dir.filePath(QStringLiteral("Отчет по анкетам.html"));
}

// Region, Pair and Waves leave options.by as it was passed in, so start from a fresh
// ReportOptions: a grouping left from an earlier call would stay in force. On false, options is
// already partly filled.
bool reportOptions(ReportKind kind, const Selection &selection, const TerritorySizes &sizes, const QString &title,
                   ReportOptions &options, QString *error)
{
    options.selection = selection;
    options.sizes = sizes;
    options.title = title;
    switch (kind) {
    case ReportKind::Region:
        break;
    case ReportKind::ByTerritory:
        options.by = ReportGroups::Territory;
        break;
    case ReportKind::ByAge:
        options.by = ReportGroups::Age;
        break;
    case ReportKind::ByCategory:
        options.by = ReportGroups::Category;
        break;
    case ReportKind::Pair:
        options.compare = {reportPair().first, reportPair().second};
        break;
    case ReportKind::BySchool:
        options.by = ReportGroups::School;
        break;
    case ReportKind::Waves:
        // The selection's two waves are the two sides, each over every wave's respondents.
        if (selection.waves.size() != 2) {
            if (error)
                *error = QStringLiteral("Для сравнения волн укажите в отборе две волны через пробел, например "
                                        "«2025/26 2026/27».");
            return false;
        }
        // The waves must be copied before they are cleared; the other way round there would be
        // nothing left to compare. With 2025/26 and 2026/27 chosen, compareWaves holds both and
        // the selection no longer filters by wave.
        options.compareWaves = options.selection.waves;
        options.selection.waves.clear();
        break;
    }
    return true;
}

// Needs no store, so a wrong request is refused before the database is opened. For a report the
// options are built only to see whether they can be, then thrown away; runOutput builds them
// again.
bool checkOutput(const OutputRequest &request, QString *error)
{
    if (request.folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("Укажите папку для таблиц и отчета.");
        return false;
    }
    if (request.report) {
        ReportOptions options;
        return reportOptions(request.reportKind, request.options.selection, request.options.sizes, request.reportTitle,
                             options, error);
    }
    return checkExportOptions(request.format, request.options, error);
}

namespace {

// The files an output would write that are in the folder already; false and the message where
// the store cannot say which.
bool filesReplaced(Store &store, const OutputRequest &request, QStringList &existing, QString *error)
{
    QStringList paths;
    if (request.report) {
        paths << reportTarget(request.folder, request.reportKind);
    } else {
        // The folder in request.folder is the one that counts, so it overrides the one in the
        // options, here as in runOutput.
        ExportOptions options = request.options;
        options.folder = request.folder;
        if (!exportFiles(store, request.format, options, paths, error))
            return false;
    }
    // A path counts as taken if it is a file or a folder with something in it. A missing or an
    // empty folder does not, since nothing in it would be replaced.
    for (const QString &path : paths)
        if (QFileInfo(path).isFile() || !QDir(path).isEmpty())
            existing << path;
    return true;
}

} // namespace

// Each early return leaves the reason in outcome.text, except when files are in the way: then
// outcome.existing lists them. To go on, call again with request.replace set.
OutputOutcome runOutput(const OutputRequest &request, const std::function<void(qint64, qint64)> &progress,
                        const std::atomic<bool> *cancel, const UpgradeNotice &upgrading)
{
    OutputOutcome outcome;
    if (!checkOutput(request, &outcome.text))
        return outcome;
    std::unique_ptr<Store> store = openStoreToRead(
        request.location, outcome.text, upgrading,
        QStringLiteral("сначала соберите в нее файлы результатов кнопкой «Собрать» или выберите файл базы"));
    if (!store)
        return outcome;
    // One existing file is enough to stop the whole output, before anything is written. With
    // replace set the folder is not looked at.
    if (!request.replace) {
        if (!filesReplaced(*store, request, outcome.existing, &outcome.text) || !outcome.existing.isEmpty())
            return outcome;
    }
    ExportResult result;
    if (request.report) {
        ReportOptions options;
        // The result and the message are not needed: checkOutput has already passed these same
        // arguments.
        reportOptions(request.reportKind, request.options.selection, request.options.sizes, request.reportTitle,
                      options, nullptr);
        options.progress = progress;
        options.cancel = cancel;
        result = writeReportFiles(*store, options, reportTarget(request.folder, request.reportKind));
    } else {
        ExportOptions options = request.options;
        options.folder = request.folder;
        options.progress = progress;
        options.cancel = cancel;
        result = exportTables(*store, request.format, options);
    }
    outcome.ok = result.ok;
    // The text is filled on failure too, with the reason; trimming drops the line break that
    // summaryText ends with.
    outcome.text = summaryText(result).trimmed();
    outcome.open = result.open;
    return outcome;
}

QString summaryText(const ExportResult &r)
{
    QString out;
    // Cancelled is tested first because a cancelled result is also not ok, and would otherwise
    // read as a failure. Success without files means there were no answers to write.
    if (r.cancelled)
        out = r.report ? QStringLiteral("Отчет прерван: недописанный файл удален.\n")
                       : QStringLiteral("Выгрузка прервана: недописанный файл удален.\n");
    else if (!r.ok)
        out = (r.report ? QStringLiteral("Отчет не записан: %1\n") : QStringLiteral("Выгрузка не удалась: %1\n"))
                  .arg(r.error);
    else if (r.files.isEmpty())
        out = QStringLiteral("В базе данных нет ответов: файлы не записаны.\n");
    // The list of files does not depend on the outcome above, so a stopped or failed run still
    // names any files its result carries. A single report is told by its full path; a single table
    // file goes through the folder form below.
    if (r.files.size() == 1 && r.report) {
        out += QStringLiteral("Записан отчет: %1\n").arg(QDir::toNativeSeparators(r.files.first()));
    } else if (!r.files.isEmpty()) {
        // The files of one export or report share a folder: named once, then each file.
        const QString folder = QFileInfo(r.files.first()).absolutePath();
        out += QStringLiteral("Записано в папку %1 (файлов: %2):\n")
                   .arg(QDir::toNativeSeparators(folder))
                   .arg(r.files.size());
        for (const QString &f : r.files)
            out += QStringLiteral("  %1\n").arg(QFileInfo(f).fileName());
    }
    for (const QString &n : r.notes)
        out += n + QLatin1Char('\n');
    return out;
}

} // namespace collect
