#include "setup/Program.h"

#include "runner/ResultsFile.h"

#include <QApplication>

int runProgram(int &argc, char **argv, const Edition &edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    ProgramWindows windows(edition);
    // What a save cut short left in the working folder: a whole respondent gets its name.
    results::recoverLeftovers(windows.state.workingFolder, &results::looksWhole);
    windows.Form1.show();
    return app.exec();
}
