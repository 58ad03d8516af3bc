#pragma once

#include "content/Catalogue.h"
#include "runner/AnswerForm.h"
#include "runner/Otvet.h"
#include "runner/ProgramState.h"
#include "setup/Edition.h"
#include "setup/InfoUnit.h"
#include "setup/VespraUnit.h"

// The program's state and its four windows, created once in this order and reused for
// every respondent: the start window (the main window), the questionnaire window, the
// free-text entry dialog and the introduction window.
struct ProgramWindows
{
    explicit ProgramWindows(const Edition &edition) : Form1(state, edition), AnswersForm(state), InfoForm(state)
    {
        AnswersForm.setEntryDialog(&OtvetForm);
        AnswersForm.setBankLoader(&catalogue::load);
        Form1.setWindows(&InfoForm, &AnswersForm);
    }

    ProgramState state;
    TForm1 Form1;
    TAnswersForm AnswersForm;
    TOtvetForm OtvetForm;
    TInfoForm InfoForm;
};

// Sets up the application, shows the start window and runs until it is closed.
int runProgram(int &argc, char **argv, const Edition &edition);

// Says why the program cannot start, on the standard error and in a message box, and
// returns the exit status.
int reportStartError(int &argc, char **argv, const QString &text);
