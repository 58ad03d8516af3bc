#include "collect/Report.h"
#include "collect/SurveyInfo.h"
#include "collect/cli/Commands.h"
#include "collect/cli/OutputArguments.h"
#include "collect/cli/ProgressLine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace collect {

ReportCommand::ReportCommand() : Command(QStringLiteral("report"), QStringLiteral("записать отчет HTML с диаграммами"))
{
}

QString ReportCommand::usage()
{
    return QStringLiteral(
        "vespra-collect report [--db БАЗА] [--survey КОД] [--territory N] [--by ГРУППЫ] [--compare КОД КОД]\n"
        "                      [--title ЗАГОЛОВОК] --out ОТЧЕТ.html|ПАПКА\n"
        "\n"
        "Пишет отчет: файл HTML с диаграммами, открывается в любом браузере и печатается.\n"
        "  --db БАЗА        файл SQLite (по умолчанию results.sqlite) или postgresql://…\n"
        "  --survey КОД     только эта анкета; по умолчанию все, что есть в базе\n"
        "  --territory N    территория N (1–40) рядом с регионом\n"
        "  --by ГРУППЫ      territory — файл на каждую территорию рядом с регионом и файл региона;\n"
        "                   age — файл на каждую возрастную группу; category — сравнение категорий\n"
        "                   (родители, педагоги, обучающиеся) каждой анкеты; --out — папка\n"
        "  --compare A B    две анкеты с одними и теми же вопросами рядом (например, 34 36)\n"
        "  --title ТЕКСТ    заголовок отчета\n"
        "  --out ФАЙЛ       куда записать отчет (с --by — папка)\n"
        "\n"
        "Код завершения: 0 — готово, 1 — отчет не записан, 2 — ошибка в параметрах,\n"
        "3 — база данных недоступна.\n");
}

int ReportCommand::execute(const QStringList &args)
{
    // The report's own options first; the rest are those of both commands.
    QStringList rest;
    QString by;
    QString title;
    std::vector<int> compare;
    bool compareGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        QString value;
        const bool inlineValue = arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='));
        if (inlineValue) {
            value = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            arg = arg.left(arg.indexOf(QLatin1Char('=')));
        }
        if (arg != QLatin1String("--by") && arg != QLatin1String("--title") && arg != QLatin1String("--compare")) {
            rest << args.at(i);
            continue;
        }
        const int values = arg == QLatin1String("--compare") ? 2 : 1;
        QStringList got;
        if (inlineValue)
            got = value.split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
        else
            for (int k = 0; k < values && i + 1 < args.size(); ++k)
                got << args.at(++i);
        if (got.size() != values) {
            complain(QStringLiteral("После %1 нужно %2.").arg(arg, values == 2 ? QStringLiteral("два кода анкет")
                                                                                : QStringLiteral("значение")));
            return ExitUsage;
        }
        if (arg == QLatin1String("--by")) {
            by = got.first();
        } else if (arg == QLatin1String("--title")) {
            title = got.first();
        } else {
            compareGiven = true;
            for (const QString &g : got) {
                bool ok = false;
                const int code = g.toInt(&ok);
                if (!ok || !survey(code)) {
                    complain(QStringLiteral("Нет анкеты с кодом %1.").arg(g));
                    return ExitUsage;
                }
                compare.push_back(code);
            }
        }
    }
    OutputArguments a;
    QString error;
    if (!parseOutputArguments(rest, QStringLiteral("report"),
               {QStringLiteral("--db"), QStringLiteral("--survey"), QStringLiteral("--territory"),
                QStringLiteral("--out")},
               a, error)) {
        complain(error);
        complain(QStringLiteral("Справка: vespra-collect report --help"));
        return ExitUsage;
    }
    if (a.help) {
        say(usage());
        return ExitOk;
    }
    ReportOptions options;
    options.title = title;
    if (by == QLatin1String("territory"))
        options.by = ReportGroups::Territory;
    else if (by == QLatin1String("age"))
        options.by = ReportGroups::Age;
    else if (by == QLatin1String("category"))
        options.by = ReportGroups::Category;
    else if (!by.isEmpty()) {
        complain(QStringLiteral("--by: territory, age или category, а не «%1».").arg(by));
        return ExitUsage;
    }
    if (a.surveys.size() > 1) {
        complain(QStringLiteral("Отчет пишется по одной анкете или по всем: укажите --survey один раз."));
        return ExitUsage;
    }
    const int shapes = int(options.by != ReportGroups::None) + int(compareGiven) + int(a.territory > 0);
    if (shapes > 1) {
        complain(QStringLiteral("--by, --compare и --territory не сочетаются: выберите одно."));
        return ExitUsage;
    }
    if (compareGiven && !a.surveys.empty()) {
        complain(QStringLiteral("--compare сам называет анкеты: --survey с ним не нужен."));
        return ExitUsage;
    }
    if (compareGiven && (compare[0] == compare[1] || !sameQuestions(compare[0], compare[1]))) {
        complain(QStringLiteral("Анкеты %1 и %2 задают разные вопросы: их нельзя поставить рядом.")
                     .arg(compare[0])
                     .arg(compare[1]));
        return ExitUsage;
    }
    if (a.out.isEmpty()) {
        complain(QStringLiteral("Укажите, куда записать отчет: --out."));
        return ExitUsage;
    }
    std::unique_ptr<Store> store = openStoreToRead(a.db, error);
    if (!store) {
        complain(error);
        return ExitStoreError;
    }
    options.selection.surveys = a.surveys;
    options.selection.territory = a.territory;
    options.compare = compare;
    bool ok = false;
    QStringList files;
    {
        ProgressLine line(QStringLiteral("Отчет"));
        options.progress = line.steps();
        if (options.by != ReportGroups::None) {
            ok = writeReports(*store, options, a.out, &files, &error);
        } else {
            const QFileInfo target(a.out);
            if (!QDir().mkpath(target.absolutePath())) {
                complain(QStringLiteral("%1: не удается создать папку")
                             .arg(QDir::toNativeSeparators(target.absolutePath())));
                return ExitFailed;
            }
            ok = writeReport(*store, options, a.out, &error);
            files << a.out;
        }
    }
    if (!ok) {
        complain(QStringLiteral("Отчет не записан: %1").arg(error));
        return ExitFailed;
    }
    for (const QString &f : files)
        say(QStringLiteral("Записан отчет: %1").arg(QDir::toNativeSeparators(f)));
    return ExitOk;
}

} // namespace collect
