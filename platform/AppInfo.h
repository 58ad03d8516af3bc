#pragma once

#include <QByteArray>
#include <QString>

class QCoreApplication;

// What the programs of the project do the same way at start: every one answers --version, and
// those with windows show Qt's own texts (the buttons of dialogs, the file dialogs, a text
// field's context menu) in Russian, as their own texts are.
namespace appinfo {

// The version of the programs, as the build names it ("1.0").
QString version();

// When the first argument is --version: writes "NAME VERSION" (NAME from argv[0]) to the
// standard output and returns true, before any window or display is needed.
// On Windows, started from cmd, it writes to cmd's console; started with no console at all
// (from Explorer), it shows the line in a box.
bool printVersion(int argc, char **argv);

// The program's name as argv[0] gives it, without the folder (and on Windows without ".exe").
QByteArray programName(const char *argv0);

// Loads Qt's Russian translations (qtbase_ru.qm, from Debian's qt6-translations-l10n) into
// the application. False when they cannot be found; the program then goes on in Qt's English.
bool installTranslations(QCoreApplication &app);

} // namespace appinfo
