/*
 * Gives the programs a common answer to --version and Russian wording for Qt's own texts.
 */
#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace appinfo {

QString version()
{
    return QStringLiteral(VESPRA_VERSION);
}

bool printVersion(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    // "/usr/bin/vespra-collect" prints as "vespra-collect"; a null argv[0] prints as "vespra".
    const char *name = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    name = name ? name + 1 : (argv[0] ? argv[0] : "vespra");
    std::printf("%s %s\n", name, VESPRA_VERSION);
    std::fflush(stdout);
    return true;
}

bool installTranslations(QCoreApplication &app)
{
    // The programs speak Russian whatever the system's language, so Qt's texts do too.
    auto *qt = new QTranslator(&app);
    // The application owns the translator, which must outlive this call while installed; one that
    // fails to load is deleted at once.
    if (!qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

} // namespace appinfo
