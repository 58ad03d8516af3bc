#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The verbs of vespra-collect. Each takes the program's name first and then the arguments
// after the verb, as QCommandLineParser::process() expects them, and returns the exit
// status.
namespace collect {

// "vespra-collect [--db LOCATION] SOURCE…": reads the sources into the store.
// Exit status: 0 every file collected; 1 some file was bad or a source could not be read;
// 2 a wrong command line; 3 the store failed; 130 interrupted (what was read is kept).
int collectCommand(const QStringList &args);

enum ExitStatus { ExitOk = 0, ExitBadFiles = 1, ExitUsage = 2, ExitStoreError = 3, ExitInterrupted = 130 };

// An argument as the system gave it, for paths whose names are not UTF-8: main records
// the raw arguments, and a verb asks for the bytes behind a decoded one.
void setNativeArguments(int argc, char **argv);
QByteArray nativeArgument(const QString &arg);

} // namespace collect
