#include "collect/Commands.h"
#include "collect/ExportCommand.h"
#include "collect/Report.h"
#include "platform/AppInfo.h"

#include <QCoreApplication>

namespace collect {

const std::vector<Verb> &verbs()
{
    // Each verb is a function of its own file beside CollectCommand.cpp.
    static const std::vector<Verb> all = {
        {QStringLiteral("export"), QStringLiteral("выгрузить таблицы для Excel, SPSS или CSV"), &exportCommand},
        {QStringLiteral("report"), QStringLiteral("записать отчет HTML с диаграммами"), &reportCommand},
    };
    return all;
}

} // namespace collect

// vespra-collect: the first argument names a verb, or else the arguments are a collection's.
int main(int argc, char **argv)
{
    if (appinfo::printVersion(argc, argv))
        return 0;
    // The arguments as the system gave them, before anything else looks at argv.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << collect::argumentText(QByteArray(argv[i]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vespra-collect"));
    // No Qt translations here: a command shows no Qt dialog, and the few refusals of Qt's
    // command-line parser are reworded by the command itself from their English form.

    if (!args.isEmpty()) {
        for (const collect::Verb &verb : collect::verbs()) {
            if (verb.name == args.constFirst())
                return verb.run(args);
        }
    }
    return collect::collectCommand(args);
}
