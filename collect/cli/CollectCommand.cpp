/*
 * Turns a command line into one collection and its outcome into printed text and an exit code.
 * Options are declared, parsed and checked first, and each refusal returns before the store is
 * opened, so a wrong command line neither creates nor upgrades a database. The collection then
 * opens the store itself, through a callback, while Ctrl+C is caught and a progress line is shown.
 * The summary is printed only after both of these have ended.
 */
#include "collect/Collection.h"
#include "collect/Jobs.h"
#include "collect/cli/Arguments.h"
#include "collect/cli/Commands.h"
#include "collect/cli/Interruption.h"
#include "collect/cli/ProgressLine.h"

#include <QCommandLineParser>

namespace collect {
namespace {

// VESPRA_COLLECT_BATCH=FILES[,SECONDS] sets how large a batch (one transaction) grows, by
// files and by time (0 seconds: by files alone): for measuring the collection, or a store
// whose disk wants other sizes.
void applyBatchSetting(CollectionOptions &options)
{
    // Unset, the variable splits into one empty part that reads as 0, and both defaults stay.
    // "500,10" sets 500 files and 10 seconds; ",10" changes the time alone.
    const QList<QByteArray> parts = qgetenv("VESPRA_COLLECT_BATCH").split(',');
    const int files = parts.value(0).toInt();
    if (files > 0)
        options.batchSize = files;
    // A negative time is raised to 0, and a part that is not a number reads as 0 too, so "500,"
    // turns the time limit off.
    if (parts.size() > 1)
        options.commitSeconds = std::max(0.0, parts.value(1).toDouble());
}

} // namespace

// The empty name marks the command without a verb: program() then gives the bare program name and
// parse() skips no leading word. The verbs are not owned, so they must stay alive as long as help
// can be asked for.
CollectCommand::CollectCommand(std::vector<const Command *> verbs)
    : Command(QString(), QStringLiteral("собрать файлы результатов в базу данных")), m_verbs(std::move(verbs))
{
}

// execute() reads the values back by these same names. QCommandLineParser only warns about a name
// that was not declared and gives an empty value, so a name changed here must be changed there as
// well.
void CollectCommand::buildParser(QCommandLineParser &parser) const
{
    parser.setApplicationDescription(
        QStringLiteral("Собирает файлы результатов анкетирования (.dat) в одну базу данных: читает и проверяет\n"
                       "каждый файл и записывает каждого респондента один раз, сколько бы раз его файл ни\n"
                       "встретился (респондент узнается по содержимому файла, а не по имени).\n"
                       "\n"
                       "Источники: папки (просматриваются вместе со всеми вложенными папками), отдельные\n"
                       "файлы и архивы .zip, .7z, .rar, .tar.gz, .tgz, в том числе лежащие в папках и внутри\n"
                       "других архивов. Файлы и архивы не изменяются.\n"
                       "\n"
                       "Файлы с ошибками в базу не попадают: в конце они перечислены с номером строки и\n"
                       "причиной. Прерванный сбор можно просто запустить снова: собранное сохраняется\n"
                       "целыми файлами, и ни один респондент не записывается дважды.\n"
                       "\n"
                       "Код завершения: 0 — все файлы собраны; 1 — были файлы с ошибками или источники, которые\n"
                       "не читаются; 2 — ошибка в командной строке; 3 — ошибка базы данных; 130 — сбор прерван."));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("База данных: файл SQLite (по умолчанию results.sqlite в текущей папке) "
                                               "или адрес PostgreSQL вида postgresql://пользователь@сервер/база. "
                                               "Пароль к PostgreSQL берется так же, как в psql: из файла ~/.pgpass, "
                                               "переменной PGPASSWORD или файла служб (postgresql:///?service=имя, "
                                               "~/.pg_service.conf); в адресе его видят другие пользователи "
                                               "компьютера."),
                                QStringLiteral("БАЗА"), QStringLiteral("results.sqlite"));
    parser.addOption(db);
    parser.addOption(QCommandLineOption(
        QStringLiteral("school"),
        QStringLiteral("Школа, из которой все файлы этого сбора: --school \"Школа № 5\". Без него и без --schools "
                       "школа файла — имя папки или архива на уровень ниже источника (папка на школу), а для "
                       "файла, лежащего прямо в источнике, — имя самого источника."),
        QStringLiteral("НАЗВАНИЕ")));
    parser.addOption(QCommandLineOption(QStringLiteral("school-code"),
                                        QStringLiteral("Код школы из --school (например, по реестру региона)."),
                                        QStringLiteral("КОД")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("schools"),
        QStringLiteral("Таблица школ CSV: в строке источник (путь или шаблон с * и ?), название школы и, если "
                       "нужно, ее код."),
        QStringLiteral("ФАЙЛ")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("wave"),
        QStringLiteral("Волна всех файлов сбора, учебный год вида 2026/27; по умолчанию — учебный год даты начала "
                       "анкетирования (с сентября по август)."),
        QStringLiteral("ГОД")));
    parser.addPositionalArgument(QStringLiteral("ИСТОЧНИК"),
                                 QStringLiteral("Папка, файл результатов или архив; можно указать несколько."),
                                 QStringLiteral("ИСТОЧНИК…"));
}

QString CollectCommand::helpTail() const
{
    if (m_verbs.empty())
        return {};
    QString text = QStringLiteral("\nКоманды (vespra-collect КОМАНДА …):\n");
    // Names are padded to 12 columns, so "export" gets six more spaces. A longer name is not cut;
    // it pushes its description to the right.
    for (const Command *verb : m_verbs)
        text += QStringLiteral("  %1  %2\n").arg(verb->name().leftJustified(12), verb->description());
    return text + QStringLiteral("Справка по команде: vespra-collect КОМАНДА --help\n");
}

int CollectCommand::execute(const QStringList &args)
{
    QCommandLineParser parser;
    buildParser(parser);
    // parse() also returns false after --help, with exit left at ExitOk, so the code is passed on
    // as it is.
    if (int exit = ExitOk; !parse(parser, args, &exit))
        return exit;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return refuse(QStringLiteral("укажите хотя бы один источник: папку, файл или архив."));

    const QString location = parser.value(QStringLiteral("db"));
    QString error;
    // Owned outside the block below, because the summary needs the store's location after the
    // collection. The opener hands out only a plain pointer to it.
    std::unique_ptr<Store> store;

    std::vector<QByteArray> sources;
    // The texts come from argumentText(), so they are turned back into the system's bytes: a byte
    // 0xE9 outside UTF-8 arrives as U+DCE9 and leaves as 0xE9, and the file can still be found
    // under its name.
    for (const QString &arg : positional)
        sources.push_back(nativeArgument(arg));

    // Runs of spaces inside the name become one, so spellings that differ only in spacing give one
    // school.
    School fixed{parser.value(QStringLiteral("school")).simplified(), parser.value(QStringLiteral("school-code")).trimmed()};
    // A name of spaces alone is empty by now. Without this check it would pass for no --school at
    // all, and the schools would silently be taken from the folder names.
    if (parser.isSet(QStringLiteral("school")) && fixed.name.isEmpty())
        return refuse(QStringLiteral("--school: укажите название школы."));
    if (!fixed.code.isEmpty() && fixed.name.isEmpty())
        return refuse(QStringLiteral("--school-code относится к --school: укажите и название школы."));
    if (!fixed.name.isEmpty() && parser.isSet(QStringLiteral("schools")))
        return refuse(QStringLiteral("--school и --schools не сочетаются: выберите одно."));
    std::vector<SchoolLine> table;
    if (parser.isSet(QStringLiteral("schools"))
        && !readSchoolTable(parser.value(QStringLiteral("schools")), table, &error))
        return refuse(error);
    const QString wave = parser.value(QStringLiteral("wave")).trimmed();
    // Asks whether the option was given, not whether it has text, so an empty --wave is checked
    // too instead of passing for an absent one.
    if (parser.isSet(QStringLiteral("wave")) && !isWaveName(wave))
        return refuse(QStringLiteral("--wave: учебный год вида 2026/27, а не «%1».").arg(wave));
    // Built once the sources are complete, since it takes them, and after the checks above have
    // left at most one of fixed and table filled. The options keep only its address, so it has to
    // outlive the collection.
    const SchoolRule schools(sources, fixed, std::move(table));

    CollectionSummary s;
    {
        // Declared before the line, so it is destroyed after it: the progress line ends first,
        // then the earlier signal handlers return. From there on Ctrl+C acts as it did before.
        const Interruption interruption;
        ProgressLine line;
        line.counting();
        // Opened by the collection: before the count where a line shows it, else while the
        // first files are read. An upgrade is told on a line of its own, the count's below it.
        const UpgradeNotice told = upgradeNotice();
        // Called back by collectFiles(). When the open fails, store stays null and error holds the
        // reason, which the check after the block relies on.
        const StoreOpener open = [&] {
            store = Store::open(location, &error, [&](int from, int to) {
                line.clear();
                told(from, to);
                line.counting();
            });
            return store.get();
        };
        CollectionOptions options;
        options.cancel = Interruption::flag();
        options.progress = [&line](const CollectionProgress &p) { line.files(p); };
        // The count before the collection is a walk of its own: only where a line shows it.
        options.count = line.shown();
        options.schools = &schools;
        options.wave = wave;
        applyBatchSetting(options);
        s = collectFiles(open, sources, options);
        line.clear();
    }
    if (!store) {
        // The reason names the place, a server's address without its password.
        print(stderr, QStringLiteral("vespra-collect: база данных не открывается: %1\n").arg(error));
        return ExitStoreError;
    }

    // The summary goes to stdout before the store error is looked at, so a collection that broke
    // off still reports what it counted. The error itself goes to stderr, apart from redirected
    // output.
    QString out = QStringLiteral("База данных: %1\n").arg(store->displayLocation()) + summaryText(s);
    if (!s.problems.empty())
        out += QStringLiteral("\nНе собрано:\n") + problemsText(s);
    print(stdout, out);

    if (!s.storeError.isEmpty()) {
        // A damaged database is recognised by the wording of the message alone, so this text must
        // stay in step with the place that writes it. In that case the advice to run the
        // collection again is left out.
        const bool corrupt = s.storeError.contains(QStringLiteral("база данных повреждена"));
        print(stderr, QStringLiteral("vespra-collect: ошибка базы данных: %1\n%2")
                          .arg(s.storeError, corrupt ? QString()
                                                     : QStringLiteral("Файлы последней порции не записаны; "
                                                                      "повторный сбор соберет их.\n")));
        return ExitStoreError;
    }
    // Tested after the store error and before the problems: an interrupted run that also met bad
    // files returns 130, not 1.
    if (s.cancelled)
        return ExitInterrupted;
    return s.problems.empty() ? ExitOk : ExitFailed;
}

} // namespace collect
