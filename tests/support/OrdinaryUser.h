#pragma once

// Folder permissions do not hold for root, and CI runs as root: a test of a folder the program
// may not write to runs its check through asOrdinaryUser().

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/wait.h>
#include <unistd.h>

// Runs f as an ordinary user: as it is where the tests do not run as root, else in a child
// process that becomes "nobody", for whom folder permissions hold. f's result, or -1.
template <typename F>
int asOrdinaryUser(F f)
{
    if (::geteuid() != 0)
        return f();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(f());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#else
// Windows: the folder tests that need it are skipped there; f runs as it is.
template <typename F>
int asOrdinaryUser(F f)
{
    return f();
}
#endif
