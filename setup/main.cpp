#include "platform/AppInfo.h"
#include "setup/Program.h"
#include "setup/ResultsFolder.h"

int main(int argc, char **argv)
{
    if (appinfo::printVersion(argc, argv))
        return 0;
    // The results files go to the working folder, so a folder given with --folder is
    // entered before anything else; a folder that cannot be used stops the program before a
    // respondent answers anything.
    const QString folderError = results_folder::enterFromArguments(argc, argv);
    if (!folderError.isEmpty())
        return reportStartError(argc, argv, folderError);
    return runProgram(argc, argv, Edition{VESPRA_PRESET_CATEGORY});
}
