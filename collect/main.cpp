#include "collect/Commands.h"

#include <QCoreApplication>

#include <map>

// vespra-collect: the first argument names a verb, or else the arguments are a collection's.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vespra-collect"));
    collect::setNativeArguments(argc, argv);

    using Command = int (*)(const QStringList &);
    // The verbs beside collecting ("export", "report"), each a function of its own file.
    const std::map<QString, Command> verbs = {};

    QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const auto verb = verbs.find(args.at(1));
        if (verb != verbs.end()) {
            args.removeAt(1);
            return verb->second(args);
        }
    }
    return collect::collectCommand(args);
}
