#include "collect/Export.h"
#include "collect/cli/Commands.h"
#include "collect/cli/OutputArguments.h"
#include "collect/cli/ProgressLine.h"

#include <QDir>

namespace collect {

ExportCommand::ExportCommand()
    : Command(QStringLiteral("export"), QStringLiteral("выгрузить таблицы для Excel, SPSS или CSV"))
{
}

QString ExportCommand::usage()
{
    return QStringLiteral(
        "vespra-collect export [--db БАЗА] [--survey КОД…] [--territory N] [--format xlsx|sav|csv]\n"
        "                      [--encoding utf8|cp1251] [--delimiter ЗНАК] [--labels] --out ПАПКА\n"
        "\n"
        "Выгружает таблицы: строка — респондент, столбец — переменная: код ответа на вопрос\n"
        "с одним ответом, 0/1 для каждого варианта вопроса с несколькими ответами, место\n"
        "в ранжировании, оценка строки таблицы, текст ответа «другое».\n"
        "  --db БАЗА        файл SQLite (по умолчанию results.sqlite) или postgresql://…\n"
        "  --survey КОД…    только эти анкеты (коды 10–36); по умолчанию все, что есть в базе\n"
        "  --territory N    только территория N (1–40)\n"
        "  --format         xlsx — одна книга Excel, лист на анкету и лист «Вопросы» (по умолчанию);\n"
        "                   sav — файл SPSS на анкету и файл синтаксиса .sps рядом;\n"
        "                   csv — файл CSV на анкету и словарь переменных рядом\n"
        "  --encoding       для CSV: utf8 (с меткой BOM, по умолчанию) или cp1251\n"
        "  --delimiter      для CSV: разделитель, «,» по умолчанию; «;» для Excel с русскими\n"
        "                   настройками, tab — табуляция\n"
        "  --labels         для Excel и CSV: тексты ответов вместо кодов\n"
        "  --out ПАПКА      куда записать файлы\n"
        "\n"
        "Код завершения: 0 — готово, 1 — файл не записан, 2 — ошибка в параметрах,\n"
        "3 — база данных недоступна.\n");
}

int ExportCommand::execute(const QStringList &args)
{
    OutputArguments a;
    QString error;
    if (!parseOutputArguments(args, QStringLiteral("export"),
               {QStringLiteral("--db"), QStringLiteral("--survey"), QStringLiteral("--territory"),
                QStringLiteral("--format"), QStringLiteral("--encoding"), QStringLiteral("--delimiter"),
                QStringLiteral("--labels"), QStringLiteral("--out")},
               a, error)) {
        complain(error);
        complain(QStringLiteral("Справка: vespra-collect export --help"));
        return ExitUsage;
    }
    if (a.help) {
        say(usage());
        return ExitOk;
    }
    if (a.format != QLatin1String("csv")
        && (a.encoding != QLatin1String("utf8") || a.delimiter != QLatin1String(","))) {
        complain(QStringLiteral("--encoding и --delimiter относятся только к --format csv."));
        return ExitUsage;
    }
    if (a.labels && a.format == QLatin1String("sav")) {
        complain(QStringLiteral("--labels относится к xlsx и csv: в файле SPSS тексты ответов — метки значений."));
        return ExitUsage;
    }
    std::unique_ptr<Store> store = openStoreToRead(a.db, error);
    if (!store) {
        complain(error);
        return ExitStoreError;
    }

    ExportOptions options;
    options.folder = a.out;
    options.selection.surveys = a.surveys;
    options.selection.territory = a.territory;
    options.labels = a.labels;
    options.cp1251 = a.encoding == QLatin1String("cp1251");
    options.delimiter = a.delimiter.at(0);
    ExportResult result;
    {
        // The progress line ends before the summary.
        ProgressLine line(QStringLiteral("Выгрузка"));
        options.progress = line.steps();
        if (a.format == QLatin1String("sav"))
            result = exportSav(*store, options);
        else if (a.format == QLatin1String("csv"))
            result = exportCsv(*store, options);
        else
            result = exportXlsx(*store, options);
    }

    for (const QString &f : result.files)
        say(QStringLiteral("Записан файл: %1").arg(QDir::toNativeSeparators(f)));
    for (const QString &n : result.notes)
        complain(n);
    if (!result.ok) {
        complain(QStringLiteral("Выгрузка не удалась: %1").arg(result.error));
        return ExitFailed;
    }
    if (result.files.isEmpty())
        say(QStringLiteral("В базе данных нет ответов: файлы не записаны."));
    return ExitOk;
}

} // namespace collect
