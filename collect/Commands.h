#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The verbs of vespra-collect. Each takes the arguments after the program's name (a verb's
// own name first, which it skips) and returns the exit status.
namespace collect {

// "vespra-collect [--db LOCATION] SOURCE…": reads the sources into the store.
// Exit status: 0 every file collected; 1 some file was bad or a source could not be read;
// 2 a wrong command line; 3 the store failed; 130 interrupted (what was read is kept).
int collectCommand(const QStringList &args);

// The verbs beside collecting, by name ("export", "report"): main chooses one by the first
// argument, and the collection's --help lists them.
struct Verb
{
    QString name;
    QString summary; // one line, for --help
    int (*run)(const QStringList &args);
};
const std::vector<Verb> &verbs();

enum ExitStatus { ExitOk = 0, ExitBadFiles = 1, ExitUsage = 2, ExitStoreError = 3, ExitInterrupted = 130 };

// Arguments as the system gives them, for paths whose names are not UTF-8. main hands the
// verbs each argument as argumentText() of its bytes: UTF-8 decoded, and every byte that is
// not part of UTF-8 kept as a code point of its own (U+DC80..U+DCFF, which no UTF-8 text
// holds), so that nativeArgument() gives back exactly the bytes, with no table between.
QString argumentText(const QByteArray &bytes);
QByteArray nativeArgument(const QString &arg);

} // namespace collect
