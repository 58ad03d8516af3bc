#include "setup/Program.h"

int main(int argc, char **argv)
{
    return runProgram(argc, argv, Edition{VESPRA_PRESET_CATEGORY});
}
