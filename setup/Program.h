#pragma once

#include "setup/Edition.h"

// Sets up the application, creates the four windows once and runs until the start window
// is closed.
int runProgram(int &argc, char **argv, const Edition &edition);
