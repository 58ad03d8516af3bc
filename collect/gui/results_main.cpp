#include "collect/gui/ResultsWindow.h"
#include "platform/AppInfo.h"

#include <QApplication>
#include <QSettings>

// vespra-results: the collector's window. The store's location and the tables' folder are
// remembered between runs, written as soon as they change (a PostgreSQL location without a
// password: libpq takes that from ~/.pgpass or PGPASSWORD); the first run keeps its store in
// the user's data folder, ~/.local/share/vespra/results.sqlite, whatever folder it starts in.
int main(int argc, char **argv)
{
    if (appinfo::printVersion(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vespra"));
    QApplication::setApplicationName(QStringLiteral("vespra-results"));
    QApplication::setApplicationDisplayName(QStringLiteral("Результаты анкетирования"));
    appinfo::installTranslations(app);

    QSettings settings;
    collect::ResultsWindow window(&settings);
    // The sources as the system named them (Qt has taken its own options out of argv): a
    // name in bytes that are not UTF-8 stays the name it is.
    for (int i = 1; i < argc; ++i)
        window.addSource(QByteArray(argv[i]));
    window.show();
    return QApplication::exec();
}
