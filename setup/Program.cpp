#include "setup/Program.h"

#include <QApplication>

int runProgram(int &argc, char **argv, const Edition &edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    ProgramWindows windows(edition);
    windows.Form1.show();
    return app.exec();
}
