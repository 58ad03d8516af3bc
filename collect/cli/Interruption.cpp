/*
 * Turns SIGINT and SIGTERM into an atomic flag that running work can poll, for as long as an
 * Interruption lives.
 */
#include "collect/cli/Interruption.h"

namespace collect {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int)
{
    interrupted.store(true);
}

} // namespace

Interruption::Interruption()
{
    // Cleared before the handlers are installed: clearing it afterwards could lose a signal that
    // had just arrived.
    interrupted.store(false);
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND; // a second Ctrl+C ends the program at once
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &m_oldInt);
    ::sigaction(SIGTERM, &action, &m_oldTerm);
}

Interruption::~Interruption()
{
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
}

const std::atomic<bool> *Interruption::flag()
{
    return &interrupted;
}

} // namespace collect
