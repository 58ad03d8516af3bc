#include "setup/Program.h"

#include "platform/MessageBox.h"

#include <QApplication>

#include <cstdio>

int runProgram(int &argc, char **argv, const Edition &edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    ProgramWindows windows(edition);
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
