#pragma once

#include "content/Catalogue.h"
#include "runner/AnswerForm.h"
#include "runner/Otvet.h"
#include "runner/ProgramState.h"
#include "setup/Edition.h"
#include "setup/InfoUnit.h"
#include "setup/VespraUnit.h"

#include <functional>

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

// Runs the task once, as soon as the window has been drawn for the first time, or after
// latestMs at the latest should it not be drawn by then (a window started minimised). The
// task waits for nothing the window shows, so the window does not wait for it either.
void whenFirstDrawn(QWidget *window, std::function<void()> task, int latestMs = 2000);

// Shows the start window. What a save cut short left in the working folder is recovered
// once the window is drawn: the folder may hold thousands of results files.
void openStartWindow(ProgramWindows &windows);

// Sets up the application, shows the start window and runs until it is closed.
int runProgram(int &argc, char **argv, const Edition &edition);

// Says why the program cannot start, on the standard error and in a message box, and
// returns the exit status.
int reportStartError(int &argc, char **argv, const QString &text);
