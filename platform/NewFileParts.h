#pragma once

#include <QByteArray>

// What the POSIX and the Windows halves of newfile (NewFilePosix.cpp, NewFileWindows.cpp)
// share with the common part (NewFile.cpp).
namespace newfile::detail {

// How many random temporary names a save tries before it gives up.
inline constexpr int TmpNameTries = 100;
// How many interrupted system calls in a row a save retries.
inline constexpr int MaxInterrupts = 1000;

// A new name of the Writer's temporary files' form.
QByteArray randomTemporaryName();

// Tests only (setRenameOverRefusedForTests): renames refuse to replace a file.
inline bool renameOverRefused = false;

} // namespace newfile::detail
