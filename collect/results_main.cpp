#include "collect/ResultsWindow.h"
#include "collect/Store.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

// vespra-results: the collector's window. The store's location is remembered between runs
// (without a password: libpq takes that from ~/.pgpass or PGPASSWORD); the first run uses
// results.sqlite in the folder the program is started in, as vespra-collect does.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vespra"));
    QApplication::setApplicationName(QStringLiteral("vespra-results"));
    QApplication::setApplicationDisplayName(QStringLiteral("Результаты анкетирования"));

    QSettings settings;
    const QString fallback = QDir::current().absoluteFilePath(QStringLiteral("results.sqlite"));
    collect::ResultsWindow window(settings.value(QStringLiteral("store"), fallback).toString());
    // The sources as the system named them (Qt has taken its own options out of argv): a
    // name in bytes that are not UTF-8 stays the name it is.
    for (int i = 1; i < argc; ++i)
        window.addSource(QByteArray(argv[i]));
    window.show();
    const int status = QApplication::exec();
    settings.setValue(QStringLiteral("store"), collect::displayLocation(window.location()));
    return status;
}
