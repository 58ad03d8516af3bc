#include "setup/Program.h"

#include "runner/AnswerForm.h"
#include "runner/Otvet.h"
#include "runner/ProgramState.h"
#include "setup/InfoUnit.h"
#include "setup/VespraUnit.h"

#include <QApplication>

int runProgram(int &argc, char **argv, const Edition &edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));

    ProgramState state;
    // Created once, in this order, and reused for every respondent.
    TForm1 Form1(state, edition);
    TAnswersForm AnswersForm(state);
    TOtvetForm OtvetForm;
    TInfoForm InfoForm(state);
    AnswersForm.setEntryDialog(&OtvetForm);
    Form1.setWindows(&InfoForm, &AnswersForm);

    Form1.show();
    return app.exec();
}
