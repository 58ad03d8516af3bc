#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace appinfo {

QString version()
{
    return QStringLiteral(VESPRA_VERSION);
}

bool printVersion(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    const QByteArray text = programName(argv[0]) + ' ' + VESPRA_VERSION + '\n';
#ifdef Q_OS_WIN
    // A program with windows has no console of its own: started from cmd it writes to the
    // console it was started from, and started from Explorer it says it in a box. Where its
    // output goes to a file or a pipe, it writes there.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) {
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
            DWORD written = 0;
            // The prompt cmd has already written stands before it: the text starts a line.
            const QByteArray line = '\n' + text;
            WriteConsoleA(console, line.constData(), DWORD(line.size()), &written, nullptr);
            FreeConsole();
        } else {
            const QString shown = QString::fromLocal8Bit(text.trimmed());
            MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(shown.utf16()), L"vespra", MB_OK);
        }
        return true;
    }
#endif
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return true;
}

QByteArray programName(const char *argv0)
{
    if (!argv0 || !*argv0)
        return QByteArrayLiteral("vespra");
    QByteArray name(argv0);
    // The name without its folder; on Windows, where either slash separates, without the
    // .exe too.
#ifdef Q_OS_WIN
    name = name.mid(qMax(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
    if (name.toLower().endsWith(".exe"))
        name.chop(4);
#else
    name = name.mid(name.lastIndexOf('/') + 1);
#endif
    return name.isEmpty() ? QByteArrayLiteral("vespra") : name;
}

bool installTranslations(QCoreApplication &app)
{
    // The programs speak Russian whatever the system's language, so Qt's texts do too.
    // The Windows programs carry Debian's translation inside (:/translations).
    auto *qt = new QTranslator(&app);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    if (!qt->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && !qt->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), QStringLiteral(":/translations"))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

} // namespace appinfo
