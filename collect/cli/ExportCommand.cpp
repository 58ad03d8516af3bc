/*
 * Carries out the export verb: parses, reads the arguments shared with other outputs, then settles
 * format, encoding and delimiter and refuses combinations that do not go together. The store is
 * opened only after the last of these checks, so a wrong command line never touches the database.
 * The export runs while Ctrl+C is caught, and its summary goes to stdout on success and to stderr
 * otherwise.
 */
#include "collect/Jobs.h"
#include "collect/cli/Commands.h"
#include "collect/cli/Interruption.h"
#include "collect/cli/OutputArguments.h"
#include "collect/cli/ProgressLine.h"

#include <QCommandLineParser>

namespace collect {

ExportCommand::ExportCommand()
    : Command(QStringLiteral("export"), QStringLiteral("выгрузить таблицы для Excel, SPSS или CSV"))
{
}

void ExportCommand::buildParser(QCommandLineParser &parser) const
{
    parser.setApplicationDescription(
        QStringLiteral("Выгружает таблицы: строка — респондент, столбец — переменная: код ответа на вопрос\n"
                       "с одним ответом, 0/1 для каждого варианта вопроса с несколькими ответами, место\n"
                       "в ранжировании, оценка строки таблицы, текст ответа «другое».\n"
                       "\n"
                       "Код завершения: 0 — готово; 1 — файл не записан; 2 — ошибка в командной строке;\n"
                       "3 — ошибка базы данных; 130 — прервано (Ctrl+C), недописанный файл удален."));
    // The shared options come from here with this verb's own help texts; those below belong to the
    // export alone. readOutputArguments() reads the shared ones back.
    addOutputOptions(parser,
                     QStringLiteral("Только эти анкеты (коды 10–36): несколько кодов после одного --survey, через "
                                    "запятую или с --survey перед каждым; по умолчанию все, что есть в базе."),
                     QStringLiteral("Только территория N (1–40)."), QStringLiteral("Папка, куда записать файлы."));
    parser.addOption(QCommandLineOption(QStringLiteral("format"),
                                        QStringLiteral("xlsx — одна книга Excel, лист на анкету и лист «Вопросы» (по "
                                                       "умолчанию); sav — файл SPSS на анкету и файл синтаксиса .sps "
                                                       "рядом; csv — файл CSV на анкету и словарь переменных рядом."),
                                        QStringLiteral("ФОРМАТ"), QStringLiteral("xlsx")));
    parser.addOption(QCommandLineOption(QStringLiteral("encoding"),
                                        QStringLiteral("Для CSV: utf8 (с меткой BOM, по умолчанию) или cp1251."),
                                        QStringLiteral("КОДИРОВКА"), QStringLiteral("utf8")));
    parser.addOption(QCommandLineOption(QStringLiteral("delimiter"),
                                        QStringLiteral("Для CSV: разделитель, «,» по умолчанию; «;» для Excel с "
                                                       "русскими настройками, tab — табуляция."),
                                        QStringLiteral("ЗНАК"), QStringLiteral(",")));
    parser.addOption(
        QCommandLineOption(QStringLiteral("labels"), QStringLiteral("Для Excel и CSV: тексты ответов вместо кодов.")));
}

int ExportCommand::execute(const QStringList &args)
{
    QCommandLineParser parser;
    buildParser(parser);
    if (int exit = ExitOk; !parse(parser, args, &exit))
        return exit;
    // Codes after the first of one --survey reach the parser as arguments of their own.
    const QStringList extra = parser.positionalArguments();
    // A loose word can be a survey code only when --survey was given: "export --survey 16 34"
    // leaves 34 here and goes on, while "export 16" is refused.
    if (!extra.isEmpty() && !parser.isSet(QStringLiteral("survey")))
        return refuse(QStringLiteral("неизвестный параметр %1").arg(extra.first()));
    OutputArguments a;
    QString error;
    if (!readOutputArguments(parser, extra, a, error))
        return refuse(error);

    const QString format = parser.value(QStringLiteral("format")).toLower();
    // Stays as it is for "xlsx": the last branch below only turns away other names.
    TableFormat table = TableFormat::Xlsx;
    if (format == QLatin1String("sav"))
        table = TableFormat::Sav;
    else if (format == QLatin1String("csv"))
        table = TableFormat::Csv;
    else if (format != QLatin1String("xlsx"))
        return refuse(QStringLiteral("формат «%1» неизвестен: xlsx, sav или csv.").arg(format));
    // Case and hyphens do not count: "UTF-8" becomes "utf8", and "Windows-1251" becomes
    // "windows1251" and then "cp1251".
    QString encoding = parser.value(QStringLiteral("encoding")).toLower().remove(QLatin1Char('-'));
    if (encoding == QLatin1String("windows1251"))
        encoding = QStringLiteral("cp1251");
    if (encoding != QLatin1String("utf8") && encoding != QLatin1String("cp1251"))
        return refuse(QStringLiteral("кодировка «%1» неизвестна: utf8 или cp1251.").arg(encoding));
    QString delimiter = parser.value(QStringLiteral("delimiter"));
    // Besides the word tab, a backslash followed by the letter t is accepted, as it arrives from a
    // shell that does not turn it into a tab.
    if (delimiter == QLatin1String("tab") || delimiter == QLatin1String("\\t"))
        delimiter = QStringLiteral("\t");
    // One UTF-16 unit is required, which also makes at(0) below valid; an empty value or a
    // character made of a surrogate pair is refused. A quote or a line break would be confused
    // with the CSV's own quoting and rows.
    if (delimiter.size() != 1 || delimiter == QLatin1String("\"") || delimiter == QLatin1String("\r")
        || delimiter == QLatin1String("\n"))
        return refuse(
            QStringLiteral("разделитель — один знак, не кавычка (например «;» или tab), а не «%1».").arg(delimiter));
    const bool labels = parser.isSet(QStringLiteral("labels"));
    // Compares values with the declared defaults instead of asking whether the options were given,
    // so "--format xlsx --encoding utf8" passes and "--format xlsx --encoding cp1251" is refused.
    // A changed default has to be changed here too.
    if (table != TableFormat::Csv && (encoding != QLatin1String("utf8") || delimiter != QLatin1String(",")))
        return refuse(QStringLiteral("--encoding и --delimiter относятся только к --format csv."));
    if (labels && table == TableFormat::Sav)
        return refuse(QStringLiteral("--labels относится к xlsx и csv: в файле SPSS тексты ответов — метки значений."));

    ExportOptions options;
    options.folder = a.out;
    // Replaces the whole selection, so it must come before surveys and territory are set; after
    // them it would overwrite both.
    options.selection = a.filters;
    options.sizes = a.sizes;
    options.selection.surveys = a.surveys;
    options.selection.territory = a.territory;
    options.labels = labels;
    options.cp1251 = encoding == QLatin1String("cp1251");
    options.delimiter = delimiter.at(0);
    // The last check, and still a refusal of the command line: it returns ExitUsage, where a
    // failed open below returns ExitStoreError.
    if (!checkExportOptions(table, options, &error))
        return refuse(error);

    std::unique_ptr<Store> store = openStoreToRead(a.db, error, upgradeNotice(), StoreHint);
    if (!store) {
        complain(error);
        return ExitStoreError;
    }
    ExportResult result;
    {
        // The progress line ends before the summary.
        const Interruption interruption;
        ProgressLine line(QStringLiteral("Выгрузка"));
        options.progress = line.steps();
        // Interruption's constructor clears this flag, so it has to exist before the export
        // starts; a stop left from earlier work would otherwise end it.
        options.cancel = Interruption::flag();
        result = exportTables(*store, table, options);
    }
    // An interrupted export is not ok either; cancelled tells the two apart, giving 130 for a stop
    // and 1 for a failure.
    if (!result.ok) {
        print(stderr, summaryText(result));
        return result.cancelled ? ExitInterrupted : ExitFailed;
    }
    print(stdout, summaryText(result));
    return ExitOk;
}

} // namespace collect
