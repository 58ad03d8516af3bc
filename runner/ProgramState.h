#pragma once

#include "platform/NewFile.h"
#include "results/QuestionTable.h"
#include "results/ResponseSheet.h"

#include <memory>

// The program-wide values that the windows share, created once at start-up.
struct ProgramState
{
    quint8 surveyCode = 0;
    quint8 ageCode = 0;
    quint8 territoryIndex = 0;

    QuestionTable questionTable;
    quint8 lastQuestion = 0;
    qint32 currentQuestion = 0;

    // The folder the results files go to: the one the program was started in, as the system
    // named it then. It is opened by this path at every save, so a folder made again, or a
    // stick put back, is found again; its volume is pinned, so a save never lands on another
    // disk that the path leads to once the stick is pulled out.
    QByteArray workingFolder = newfile::pinFolder(newfile::currentFolder());

    // Made anew by the start window at every accepted Start; absent until the first.
    std::unique_ptr<ResponseSheet> responseSheet;
};
