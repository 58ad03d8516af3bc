#pragma once

#include <atomic>
#include <csignal>

namespace collect {

// While one lives, Ctrl+C and SIGTERM ask the work to stop (flag() is set) instead of ending
// the program; a second Ctrl+C ends it at once. The handlers before it come back after it.
class Interruption
{
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // The cancel the jobs are given.
    static const std::atomic<bool> *flag();

private:
    struct sigaction m_oldInt
    {
    };
    struct sigaction m_oldTerm
    {
    };
};

} // namespace collect
