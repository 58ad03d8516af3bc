#pragma once

#include <QStringList>

namespace collect {

// vespra-collect export [--db …] [--survey CODE…] [--format xlsx|sav|csv]
//                       [--encoding utf8|cp1251] [--delimiter C] --out FOLDER
// The arguments after the program's name; a leading "export" is skipped. Returns the exit
// status: 0 done, 1 a file could not be written, 2 wrong arguments, 3 the store failed.
int exportCommand(const QStringList &args);

// The text of export --help.
QString exportUsage();

} // namespace collect
