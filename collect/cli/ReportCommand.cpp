#include "collect/Jobs.h"
#include "collect/Report.h"
#include "collect/SurveyInfo.h"
#include "collect/cli/Commands.h"
#include "collect/cli/Interruption.h"
#include "collect/cli/OutputArguments.h"
#include "collect/cli/ProgressLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace collect {

ReportCommand::ReportCommand() : Command(QStringLiteral("report"), QStringLiteral("записать отчет HTML с диаграммами"))
{
}

void ReportCommand::buildParser(QCommandLineParser &parser) const
{
    parser.setApplicationDescription(
        QStringLiteral("Пишет отчет: файл HTML с диаграммами, открывается в любом браузере и печатается.\n"
                       "--by, --compare, --compare-waves и --territory не сочетаются: выберите одно\n"
                       "(с --compare-waves --territory только отбирает респондентов).\n"
                       "Отбор (--from, --to, --age, --kindergarten, --school, --wave) сочетается со всем.\n"
                       "\n"
                       "Код завершения: 0 — готово; 1 — отчет не записан; 2 — ошибка в командной строке;\n"
                       "3 — ошибка базы данных; 130 — прервано (Ctrl+C), недописанный файл удален."));
    addOutputOptions(parser,
                     QStringLiteral("Только эти анкеты (через запятую или --survey перед каждой); по умолчанию все, "
                                    "что есть в базе. Несколько анкет в одном файле — с оглавлением."),
                     QStringLiteral("Территория N (1–40) рядом с регионом."),
                     QStringLiteral("Куда записать отчет: файл .html (с --by — папка)."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("by"),
        QStringLiteral("territory — файл на каждую территорию рядом с регионом и файл региона; age — файл на каждую "
                       "возрастную группу; school — файл на каждую школу рядом с ее территорией и регионом; "
                       "category — сравнение категорий (родители, педагоги, обучающиеся) каждой "
                       "анкеты; --out — папка."),
        QStringLiteral("ГРУППЫ")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("compare"),
        QStringLiteral("Две анкеты с одними и теми же вопросами рядом: --compare 34 36 (или --compare=34,36)."),
        QStringLiteral("КОД КОД")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("compare-waves"),
        QStringLiteral("Две волны каждой анкеты рядом: --compare-waves 2025/26 2026/27 (или --wave 2026/27 "
                       "--against 2025/26)."),
        QStringLiteral("ГОД ГОД")));
    parser.addOption(QCommandLineOption(QStringLiteral("against"),
                                        QStringLiteral("С --wave: волна, с которой ее сравнить."),
                                        QStringLiteral("ГОД")));
    parser.addOption(
        QCommandLineOption(QStringLiteral("title"), QStringLiteral("Заголовок отчета."), QStringLiteral("ТЕКСТ")));
}

int ReportCommand::execute(const QStringList &args)
{
    QCommandLineParser parser;
    buildParser(parser);
    if (int exit = ExitOk; !parse(parser, args, &exit))
        return exit;
    // The second code of "--compare 34 36" (or wave of "--compare-waves A B") reaches the parser
    // as an argument of its own.
    const bool compareGiven = parser.isSet(QStringLiteral("compare"));
    const bool wavesGiven = parser.isSet(QStringLiteral("compare-waves"));
    QStringList extra = parser.positionalArguments();
    if (!extra.isEmpty() && !compareGiven && !wavesGiven)
        return refuse(QStringLiteral("неизвестный параметр %1").arg(extra.first()));
    if (compareGiven && wavesGiven)
        return refuse(QStringLiteral("--compare и --compare-waves не сочетаются: выберите одно."));
    OutputArguments a;
    QString error;
    if (!readOutputArguments(parser, {}, a, error))
        return refuse(error);
    QStringList waves;
    if (wavesGiven) {
        waves = parser.value(QStringLiteral("compare-waves"))
                    .split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts)
                + extra;
    } else if (parser.isSet(QStringLiteral("against"))) {
        if (a.filters.waves.size() != 1)
            return refuse(QStringLiteral("--against сравнивает с волной из --wave: укажите --wave один раз."));
        waves = QStringList{a.filters.waves.front(), parser.value(QStringLiteral("against")).trimmed()};
        a.filters.waves.clear();
    }
    if (!waves.isEmpty()) {
        if (waves.size() != 2)
            return refuse(QStringLiteral("после --compare-waves нужно две волны, например 2025/26 2026/27."));
        for (const QString &w : waves) {
            if (!isWaveName(w))
                return refuse(QStringLiteral("волна — учебный год вида 2026/27, а не «%1».").arg(w));
        }
        if (waves[0] == waves[1])
            return refuse(QStringLiteral("сравниваются две разные волны."));
        if (!a.filters.waves.isEmpty())
            return refuse(QStringLiteral("--compare-waves сам называет волны: --wave с ним не нужен."));
    }
    std::vector<int> compare;
    if (compareGiven) {
        const QStringList got = parser.value(QStringLiteral("compare"))
                                    .split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts)
                                + extra;
        if (got.size() != 2)
            return refuse(QStringLiteral("после --compare нужно два кода анкет."));
        for (const QString &g : got) {
            int code = 0;
            if (!readSurveyCode(g, code, error))
                return refuse(error);
            compare.push_back(code);
        }
    }
    ReportOptions options;
    options.title = parser.value(QStringLiteral("title"));
    const QString by = parser.value(QStringLiteral("by"));
    if (by == QLatin1String("territory"))
        options.by = ReportGroups::Territory;
    else if (by == QLatin1String("age"))
        options.by = ReportGroups::Age;
    else if (by == QLatin1String("category"))
        options.by = ReportGroups::Category;
    else if (by == QLatin1String("school"))
        options.by = ReportGroups::School;
    else if (parser.isSet(QStringLiteral("by")))
        return refuse(QStringLiteral("--by: territory, age, school или category, а не «%1».").arg(by));
    const int shapes = int(options.by != ReportGroups::None) + int(compareGiven) + int(!waves.isEmpty())
                       + int(a.territory > 0 && waves.isEmpty());
    if (shapes > 1)
        return refuse(QStringLiteral("--by, --compare, --compare-waves и --territory не сочетаются: выберите одно."));
    if (compareGiven && !a.surveys.empty())
        return refuse(QStringLiteral("--compare сам называет анкеты: --survey с ним не нужен."));
    if (compareGiven && (compare[0] == compare[1] || !sameQuestions(compare[0], compare[1])))
        return refuse(notComparableText(compare[0], compare[1]));
    std::unique_ptr<Store> store = openStoreToRead(a.db, error, upgradeNotice(), StoreHint);
    if (!store) {
        complain(error);
        return ExitStoreError;
    }
    options.selection = a.filters;
    options.sizes = a.sizes;
    options.selection.surveys = a.surveys;
    options.selection.territory = a.territory;
    options.compare = compare;
    options.compareWaves = waves;
    ExportResult result;
    {
        const Interruption interruption;
        ProgressLine line(QStringLiteral("Отчет"));
        options.progress = line.steps();
        options.cancel = Interruption::flag();
        result = writeReportFiles(*store, options, a.out);
    }
    if (!result.ok) {
        print(stderr, summaryText(result));
        return result.cancelled ? ExitInterrupted : ExitFailed;
    }
    print(stdout, summaryText(result));
    return ExitOk;
}

} // namespace collect
