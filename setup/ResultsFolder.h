#pragma once

#include <QString>

// Where the results files go: the program writes them to its working folder. Started from
// the menu, the working folder would be whatever the desktop chose (often the home folder),
// so the menu entries name a folder of their own with
//
//     --folder FOLDER      (or --folder=FOLDER)
//
// A relative FOLDER, or one written "~/FOLDER", is taken under the user's home folder; an
// absolute one (a shared folder, a mounted network drive) as it is. The folder and the
// folders above it are created when missing, and the folder becomes the working folder
// before any window is made. Without the option the working folder stays as it was.
namespace results_folder {

struct Choice
{
    bool given = false;
    QString folder; // as written after the option
    QString error;  // in Russian, when the option has no folder after it
};

// Reads the option and takes it out of argv, so that the window platform, which reads the
// rest, never sees it. The last of several options counts.
Choice takeOption(int &argc, char **argv);

// The full path of the folder: under home for a relative one.
QString resolve(const QString &folder, const QString &home);

// Creates the folder if missing and makes it the working folder. Returns an empty text, or
// what went wrong in Russian, naming the folder.
QString enter(const QString &path);

// All of the above for main(): an empty text when the program can go on (with or without
// the option), otherwise the message to show before the program ends.
QString enterFromArguments(int &argc, char **argv);

} // namespace results_folder
