#include "collect/cli/Command.h"

namespace collect {

void Command::print(std::FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fflush(to);
}

void Command::say(const QString &line)
{
    print(stdout, line + QLatin1Char('\n'));
}

void Command::complain(const QString &line)
{
    print(stderr, line + QLatin1Char('\n'));
}

} // namespace collect
