#include "setup/Program.h"

#include "platform/MessageBox.h"
#include "runner/ResultsFile.h"

#include <QApplication>

#include <cstdio>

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

int reportStartError(int &argc, char **argv, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    MessageBox::showMessage(nullptr, text);
    return 1;
}
