#include "collect/Jobs.h"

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

QString problemsText(const CollectionSummary &s)
{
    QString out;
    for (const CollectionProblem &p : s.problems) {
        out += p.line > 0 ? QStringLiteral("  %1, строка %2: %3\n").arg(p.source).arg(p.line).arg(p.reason)
                          : QStringLiteral("  %1: %2\n").arg(p.source, p.reason);
    }
    if (s.moreProblems > 0)
        out += QStringLiteral("  … и еще %1 (не перечислены)\n").arg(s.moreProblems);
    return out;
}

ExportResult exportTables(Store &store, TableFormat format, const ExportOptions &options)
{
    ExportResult result = format == TableFormat::Sav   ? exportSav(store, options)
                          : format == TableFormat::Csv ? exportCsv(store, options)
                                                       : exportXlsx(store, options);
    result.cancelled = !result.ok && options.cancel && options.cancel->load();
    if (result.ok) {
        Selection filters = options.selection;
        filters.surveys.clear();
        const QString chosen = filters.description();
        if (!chosen.isEmpty())
            result.notes.prepend(QStringLiteral("Выгружены только респонденты, отобранные так: %1.").arg(chosen));
        if (!options.sizes.empty())
            result.notes << QStringLiteral("Переменная weight — вес респондента по численности территорий из %1 "
                                           "(постстратификация по территориям; в SPSS — WEIGHT BY weight в файле .sps).")
                                .arg(QDir::toNativeSeparators(options.sizes.path));
    }
    return result;
}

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
    for (const int code : codes) {
        const QString name = tableFileName(*survey(code), sav ? QStringLiteral(".sav") : QStringLiteral(".csv"));
        paths << folder.filePath(name) << folder.filePath(sav ? spssSyntaxName(name) : csvDictionaryName(name));
    }
    return true;
}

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

QString summaryText(const ExportResult &r)
{
    QString out;
    if (r.cancelled)
        out = r.report ? QStringLiteral("Отчет прерван: недописанный файл удален.\n")
                       : QStringLiteral("Выгрузка прервана: недописанный файл удален.\n");
    else if (!r.ok)
        out = (r.report ? QStringLiteral("Отчет не записан: %1\n") : QStringLiteral("Выгрузка не удалась: %1\n"))
                  .arg(r.error);
    else if (r.files.isEmpty())
        out = QStringLiteral("В базе данных нет ответов: файлы не записаны.\n");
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
