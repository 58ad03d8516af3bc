#include "collect/ResultsWindow.h"
#include "platform/AppInfo.h"

#include <QApplication>
#include <QFile>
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
    for (const QString &arg : QApplication::arguments().mid(1))
        window.addSource(QFile::encodeName(arg));
    window.show();
    return QApplication::exec();
}
