/*
 * Carries out the export and report commands, from command-line arguments to written files and an
 * exit status. Both go through the same steps in the same order: parse() fills an Arguments or
 * gives an error text, the combinations it cannot judge are refused, openStore() opens the
 * database, and the files are written under a ProgressLine. reportCommand() first takes out the
 * options that only a report has and passes the rest to parse(). Results and help go to stdout,
 * errors, notes and progress to stderr. Wrong arguments are refused before the database is
 * touched.
 */
#include "collect/ExportCommand.h"

#include "collect/Commands.h"
#include "collect/Export.h"
#include "collect/Report.h"
#include "collect/SurveyInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
// Windows spells these two with an underscore; with the macros the terminal test in ProgressLine
// is written once for both systems.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace collect {
namespace {

// Flushed after every line because stdout is buffered when it goes to a file or a pipe: without it
// these lines could land after stderr messages that were written later.
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void complain(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A progress line on a terminal, refreshed a few times a second; nothing otherwise.
class ProgressLine
{
public:
    // The terminal test is on stderr, where the line is drawn, so progress still shows when stdout
    // is redirected to a file.
    explicit ProgressLine(const QString &what) : m_what(what), m_terminal(isatty(fileno(stderr)) != 0)
    {
        m_clock.start();
    }
    // The drawn line ends without a line break, so one is added here for the next message to start
    // on a line of its own. If nothing was drawn, nothing is written.
    ~ProgressLine()
    {
        if (m_shown)
            std::fputc('\n', stderr);
    }
    // The function returned holds this object's address, so it must not be called once the
    // ProgressLine is gone. Both commands keep the object in a block around the writing for that
    // reason.
    std::function<void(qint64, qint64)> callback()
    {
        // With stderr in a file or a pipe the caller gets an empty function, so no carriage
        // returns end up in a log.
        if (!m_terminal)
            return {};
        return [this](qint64 done, qint64 total) {
            // The first call and the one where done equals total are drawn whatever the time;
            // others wait until 200 ms have passed since the last drawing. Calls at 0, 150 and 210
            // ms draw the first and the third.
            if (done != total && m_shown && m_clock.elapsed() - m_last < 200)
                return;
            m_last = m_clock.elapsed();
            m_shown = true;
            // Multiplied before dividing, as whole numbers: 1 of 3 gives 100 / 3 = 33, while 1 / 3
            // first would give 0. A total of 0 counts as 100 and avoids the division.
            const int percent = total > 0 ? int(100 * done / total) : 100;
            // The carriage return takes the cursor back to the start of the line, so each drawing
            // overwrites the one before.
            const QString line = QStringLiteral("\r%1: %2 из %3 (%4%)").arg(m_what).arg(done).arg(total).arg(percent);
            std::fputs(line.toUtf8().constData(), stderr);
            std::fflush(stderr);
        };
    }

private:
    QString m_what;
    bool m_terminal;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

// The arguments of both commands, read one by one.
struct Arguments
{
    QString db = QStringLiteral("results.sqlite");
    std::vector<int> surveys;
    // 0 means not given: parse() accepts only 1 to 40, so it cannot come from the command line.
    int territory = 0;
    QString format = QStringLiteral("xlsx");
    // exportCommand() recognises a CSV-only option by its value differing from the defaults of
    // encoding and delimiter here, so a change of either default must be made there too.
    QString encoding = QStringLiteral("utf8");
    QString delimiter = QStringLiteral(",");
    QString out;
    bool labels = false;
    bool help = false;
};

// false and the message for a wrong argument. allowed: the options this command takes.
bool parse(QStringList args, const QString &command, const QStringList &allowed, Arguments &a, QString &error)
{
    // args is a copy, so the verb's name can be dropped without changing the caller's list.
    // Positions below count from the first argument after it.
    if (!args.isEmpty() && args.first() == command)
        args.removeFirst();
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        QString value;
        bool inlineValue = false;
        // Split at the first "=" only, so a value may contain more of them: "--out=a=b" gives the
        // option "--out" and the value "a=b". The value is taken before arg is shortened, since
        // both are cut from the same text.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            value = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            arg = arg.left(arg.indexOf(QLatin1Char('=')));
            inlineValue = true;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Reading goes on after --help, so an unknown argument later in the line is still an
            // error. Help only lifts the need for --out, checked at the end.
            a.help = true;
            continue;
        }
        if (!allowed.contains(arg)) {
            // Quotes the argument as it was typed, with any "=value" that arg has lost by now.
            error = QStringLiteral("Неизвестный параметр: %1").arg(args.at(i));
            return false;
        }
        if (arg == QLatin1String("--labels")) {
            if (inlineValue) {
                error = QStringLiteral("--labels не принимает значения.");
                return false;
            }
            a.labels = true;
            continue;
        }
        // Takes the value after "=" if there was one, otherwise the following argument. In the
        // second case it moves i forward, so the loop does not read the value again as an option.
        auto next = [&](QString &into) {
            if (inlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("После %1 нужно указать значение.").arg(arg);
                return false;
            }
            into = args.at(++i);
            return true;
        };
        // Checks that the text is a whole number and that such a survey exists, then adds the
        // code. Codes add up over several --survey options, and a repeated code is kept twice.
        auto surveyCode = [&](const QString &text) {
            bool ok = false;
            const int code = text.toInt(&ok);
            if (!ok || !survey(code)) {
                error = QStringLiteral("Нет анкеты с кодом «%1»: коды анкет от 10 до 36, кроме 15, 21 и 24.").arg(text);
                return false;
            }
            a.surveys.push_back(code);
            return true;
        };
        if (arg == QLatin1String("--survey")) {
            QString v;
            if (!next(v))
                return false;
            for (const QString &part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (!surveyCode(part.trimmed()))
                    return false;
            }
            // export takes several codes after one --survey
            if (command == QLatin1String("export")) {
                // Takes codes up to the next argument that begins with "--": "--survey 34,36 12
                // --out d" gives 34, 36 and 12. After "--survey=34" nothing more is taken. For a
                // report the loop is not entered, so a second code after a space is refused as an
                // unknown argument.
                while (!inlineValue && i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
                    if (!surveyCode(args.at(++i)))
                        return false;
                }
            }
        } else if (arg == QLatin1String("--db")) {
            if (!next(a.db))
                return false;
        } else if (arg == QLatin1String("--territory")) {
            QString v;
            if (!next(v))
                return false;
            bool ok = false;
            a.territory = v.toInt(&ok);
            if (!ok || a.territory < 1 || a.territory > 40) {
                error = QStringLiteral("Номер территории — от 1 до 40, а не «%1».").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--format")) {
            if (!next(a.format))
                return false;
            a.format = a.format.toLower();
            if (a.format != QLatin1String("xlsx") && a.format != QLatin1String("sav")
                && a.format != QLatin1String("csv")) {
                error = QStringLiteral("Формат «%1» неизвестен: xlsx, sav или csv.").arg(a.format);
                return false;
            }
        } else if (arg == QLatin1String("--encoding")) {
            if (!next(a.encoding))
                return false;
            // Lower case and without hyphens, so "UTF-8" becomes "utf8", and "Windows-1251"
            // becomes "windows1251" and then "cp1251". The rest of the code compares with these
            // two short forms only.
            a.encoding = a.encoding.toLower().remove(QLatin1Char('-'));
            if (a.encoding == QLatin1String("windows1251"))
                a.encoding = QStringLiteral("cp1251");
            if (a.encoding != QLatin1String("utf8") && a.encoding != QLatin1String("cp1251")) {
                error = QStringLiteral("Кодировка «%1» неизвестна: utf8 или cp1251.").arg(a.encoding);
                return false;
            }
        } else if (arg == QLatin1String("--delimiter")) {
            if (!next(a.delimiter))
                return false;
            // Accepts the word tab or a backslash followed by the letter t, as typed in a shell,
            // for a real tab character.
            if (a.delimiter == QLatin1String("tab") || a.delimiter == QLatin1String("\\t"))
                a.delimiter = QStringLiteral("\t");
            // Exactly one character must remain, because exportCommand() takes the first without
            // looking at the length. A quote or a line end is refused since CSV itself uses them
            // to mark fields and rows.
            if (a.delimiter.size() != 1 || a.delimiter == QLatin1String("\"") || a.delimiter == QLatin1String("\r")
                || a.delimiter == QLatin1String("\n")) {
                error = QStringLiteral("Разделитель — один знак, не кавычка (например «;» или tab), а не «%1».")
                            .arg(a.delimiter);
                return false;
            }
        } else if (arg == QLatin1String("--out")) {
            if (!next(a.out))
                return false;
        }
    }
    // Tested after the loop because options may come in any order.
    if (!a.help && a.out.isEmpty()) {
        error = QStringLiteral("Укажите, куда записать результат: --out.");
        return false;
    }
    return true;
}

// Prints the reason itself when it returns nullptr, so the callers only have to return
// ExitStoreError. The caller owns the store.
std::unique_ptr<Store> openStore(const QString &location)
{
    // Reading never makes a new empty database where the path is mistyped.
    if (!isServerLocation(location) && !QFileInfo(location).isFile()) {
        complain(QStringLiteral("%1: базы данных нет (соберите файлы результатов командой vespra-collect или укажите --db).")
                     .arg(QDir::toNativeSeparators(location)));
        return nullptr;
    }
    QString error;
    std::unique_ptr<Store> store = Store::open(location, &error);
    if (!store)
        complain(QStringLiteral("Базу данных не удается открыть: %1").arg(error));
    return store;
}

} // namespace

// The defaults, code ranges and exit statuses in this text are written by hand: keep them in step
// with Arguments, parse() and exportCommand().
QString exportUsage()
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

// The --by, --compare and --title described here are read by reportCommand(), the other options by
// parse().
QString reportUsage()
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

int exportCommand(const QStringList &args)
{
    Arguments a;
    QString error;
    if (!parse(args, QStringLiteral("export"),
               {QStringLiteral("--db"), QStringLiteral("--survey"), QStringLiteral("--territory"),
                QStringLiteral("--format"), QStringLiteral("--encoding"), QStringLiteral("--delimiter"),
                QStringLiteral("--labels"), QStringLiteral("--out")},
               a, error)) {
        complain(error);
        complain(QStringLiteral("Справка: vespra-collect export --help"));
        return ExitUsage;
    }
    // Help comes before the checks of combinations, so it is printed even beside options that do
    // not go together.
    if (a.help) {
        say(exportUsage());
        return ExitOk;
    }
    // Compares values, not whether the option was typed: "--format xlsx --encoding utf8" passes,
    // because it asks for nothing but the default.
    if (a.format != QLatin1String("csv")
        && (a.encoding != QLatin1String("utf8") || a.delimiter != QLatin1String(","))) {
        complain(QStringLiteral("--encoding и --delimiter относятся только к --format csv."));
        return ExitUsage;
    }
    if (a.labels && a.format == QLatin1String("sav")) {
        complain(QStringLiteral("--labels относится к xlsx и csv: в файле SPSS тексты ответов — метки значений."));
        return ExitUsage;
    }
    std::unique_ptr<Store> store = openStore(a.db);
    if (!store)
        return ExitStoreError;

    ExportOptions options;
    options.folder = a.out;
    options.selection.surveys = a.surveys;
    options.selection.territory = a.territory;
    options.labels = a.labels;
    options.cp1251 = a.encoding == QLatin1String("cp1251");
    options.delimiter = a.delimiter.at(0);
    // Declared outside the block so that it outlives the ProgressLine, whose destructor ends the
    // progress line before the messages below.
    ExportResult result;
    {
        // The progress line ends before the summary.
        ProgressLine line(QStringLiteral("Выгрузка"));
        // options lives longer than line, so after this block options.progress must not be called.
        options.progress = line.callback();
        // parse() lets through only three formats, so the last branch is xlsx.
        if (a.format == QLatin1String("sav"))
            result = exportSav(*store, options);
        else if (a.format == QLatin1String("csv"))
            result = exportCsv(*store, options);
        else
            result = exportXlsx(*store, options);
    }

    // Listed before the result is tested, so that a failed or stopped export still names the files
    // it reports as written.
    for (const QString &f : result.files)
        say(QStringLiteral("Записан файл: %1").arg(QDir::toNativeSeparators(f)));
    for (const QString &n : result.notes)
        complain(n);
    if (!result.ok) {
        complain(QStringLiteral("Выгрузка не удалась: %1").arg(result.error));
        // A failure once the store is open gives 1, whatever its cause; ExitStoreError is returned
        // only when the store could not be opened.
        return 1;
    }
    // Success without files means there was nothing to export, which is told but is not an error.
    if (result.files.isEmpty())
        say(QStringLiteral("В базе данных нет ответов: файлы не записаны."));
    return ExitOk;
}

int reportCommand(const QStringList &args)
{
    // The report's own options first; the rest are those of both commands.
    QStringList rest;
    QString by;
    QString title;
    std::vector<int> compare;
    // Guards the reading of compare[0] and compare[1] below: it is set only where two codes were
    // given, and a wrong one among them ends the command.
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
            // Passed on as typed, the verb's name and any "=value" included, since parse() does
            // its own skipping and splitting.
            rest << args.at(i);
            continue;
        }
        const int values = arg == QLatin1String("--compare") ? 2 : 1;
        // "--compare 34 36" takes the two following arguments, while "--compare=34,36" is split at
        // the comma into the same two. With too few arguments left, got stays short and the count
        // check refuses it.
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
    Arguments a;
    QString error;
    // The list of allowed options is shorter than for export, so --format, --encoding, --delimiter
    // and --labels are refused as unknown.
    if (!parse(rest, QStringLiteral("report"),
               {QStringLiteral("--db"), QStringLiteral("--survey"), QStringLiteral("--territory"),
                QStringLiteral("--out")},
               a, error)) {
        complain(error);
        complain(QStringLiteral("Справка: vespra-collect report --help"));
        return ExitUsage;
    }
    if (a.help) {
        say(reportUsage());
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
    // Codes from one "--survey 34,36" count as well as those from a repeated option.
    if (a.surveys.size() > 1) {
        complain(QStringLiteral("Отчет пишется по одной анкете или по всем: укажите --survey один раз."));
        return ExitUsage;
    }
    // Counts how many kinds of report were asked for, each test giving 0 or 1: "--by age
    // --territory 5" makes 1 + 0 + 1 = 2 and is refused. --survey is not counted, as it may go
    // with --by or --territory.
    const int shapes = int(options.by != ReportGroups::None) + int(compareGiven) + int(a.territory > 0);
    if (shapes > 1) {
        complain(QStringLiteral("--by, --compare и --territory не сочетаются: выберите одно."));
        return ExitUsage;
    }
    if (compareGiven && !a.surveys.empty()) {
        complain(QStringLiteral("--compare сам называет анкеты: --survey с ним не нужен."));
        return ExitUsage;
    }
    // compareGiven is tested first, because without it compare is empty and must not be indexed. A
    // survey set against itself is refused too.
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
    std::unique_ptr<Store> store = openStore(a.db);
    if (!store)
        return ExitStoreError;
    options.selection.surveys = a.surveys;
    options.selection.territory = a.territory;
    options.compare = compare;
    bool ok = false;
    QStringList files;
    {
        ProgressLine line(QStringLiteral("Отчет"));
        options.progress = line.callback();
        // With --by, a.out is a folder and writeReports() gives back the paths in files. Otherwise
        // a.out is the report file itself, and its only path is added here.
        if (options.by != ReportGroups::None) {
            ok = writeReports(*store, options, a.out, &files, &error);
        } else {
            const QFileInfo target(a.out);
            // Makes the folder the file goes into, not the file's own path: "--out a/b.html" makes
            // "a". mkpath() also succeeds where the folder exists already.
            if (!QDir().mkpath(target.absolutePath())) {
                complain(QStringLiteral("%1: не удается создать папку")
                             .arg(QDir::toNativeSeparators(target.absolutePath())));
                return 1;
            }
            ok = writeReport(*store, options, a.out, &error);
            files << a.out;
        }
    }
    // Tested before the files are listed, because for a single report a.out is in files even when
    // writing it failed.
    if (!ok) {
        complain(QStringLiteral("Отчет не записан: %1").arg(error));
        return 1;
    }
    for (const QString &f : files)
        say(QStringLiteral("Записан отчет: %1").arg(QDir::toNativeSeparators(f)));
    return ExitOk;
}

} // namespace collect
