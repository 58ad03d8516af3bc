#include "collect/cli/Arguments.h"
#include "collect/cli/Commands.h"
#include "platform/AppInfo.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Overwrites the value of every password setting of libpq's keyword/value form ("host=db
// password=secret", "password = 'it''s'") with '*'; true where there was one.
bool hideKeywordPassword(char *settings)
{
    bool hidden = false;
    for (char *c = settings; *c;) {
        while (*c == ' ' || *c == '\t' || *c == '\n')
            ++c;
        char *key = c;
        while (*c && *c != '=' && *c != ' ' && *c != '\t' && *c != '\n')
            ++c;
        const bool password = c - key == 8 && qstrnicmp(key, "password", 8) == 0;
        while (*c == ' ' || *c == '\t' || *c == '\n')
            ++c;
        if (*c != '=')
            return hidden; // not settings libpq reads
        ++c;
        while (*c == ' ' || *c == '\t' || *c == '\n')
            ++c;
        const bool quoted = *c == '\'';
        if (quoted)
            ++c;
        for (; *c; ++c) {
            if (quoted ? *c == '\'' : (*c == ' ' || *c == '\t' || *c == '\n'))
                break;
            if (*c == '\\' && c[1]) {
                if (password)
                    *c = '*';
                ++c;
            }
            if (password) {
                *c = '*';
                hidden = true;
            }
        }
        if (quoted && *c)
            ++c;
    }
    return hidden;
}

// Overwrites every password in a PostgreSQL address (postgresql://user:PASSWORD@host/… and
// ?password=…) with '*'; true where there was one.
bool hidePassword(char *uri)
{
    const char *schemes[] = {"postgresql://", "postgres://"};
    char *p = nullptr;
    for (const char *scheme : schemes) {
        if (qstrnicmp(uri, scheme, uint(std::strlen(scheme))) == 0)
            p = uri + std::strlen(scheme);
    }
    if (!p)
        return hideKeywordPassword(uri);
    bool hidden = false;
    // The user's part ends at '@', before any '/' (as libpq reads it).
    char *at = p;
    while (*at && *at != '@' && *at != '/')
        ++at;
    if (*at == '@') {
        char *colon = static_cast<char *>(std::memchr(p, ':', size_t(at - p)));
        for (char *c = colon ? colon + 1 : at; c < at; ++c, hidden = true)
            *c = '*';
    }
    if (char *query = std::strchr(p, '?')) {
        for (char *c = query + 1; *c;) {
            char *end = std::strchr(c, '&');
            if (!end)
                end = c + std::strlen(c);
            if (qstrnicmp(c, "password=", 9) == 0) {
                for (char *v = c + 9; v < end; ++v, hidden = true)
                    *v = '*';
            }
            c = *end ? end + 1 : end;
        }
    }
    return hidden;
}

// The arguments as every user of the machine sees them (ps, /proc/PID/cmdline) lose the
// passwords of --db at once; the program itself reads a copy made before.
bool hidePasswords(int argc, char **argv)
{
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc)
            hidden = hidePassword(argv[++i]) || hidden;
        else if (std::strncmp(argv[i], "--db=", 5) == 0)
            hidden = hidePassword(argv[i] + 5) || hidden;
    }
    return hidden;
}

// The verb's place: the first argument, or the first after the options every verb has
// (vespra-collect --db URI export …), which then go after it. -1 where no verb is named.
// Another option before a verb's name is found too, with *foreign set to it.
qsizetype verbAt(const QStringList &args, const std::vector<collect::Command *> &verbs, QString *foreign)
{
    const auto isVerb = [&](const QString &arg) {
        return std::any_of(verbs.begin(), verbs.end(), [&](const collect::Command *v) { return v->name() == arg; });
    };
    qsizetype i = 0;
    while (i < args.size()) {
        if (args.at(i) == QLatin1String("--db") && i + 1 < args.size())
            i += 2;
        else if (args.at(i).startsWith(QLatin1String("--db=")))
            ++i;
        else
            break;
    }
    if (i < args.size() && isVerb(args.at(i)))
        return i;
    // An option of a verb before its name: said as that, not as an option the collection lacks.
    if (i < args.size() && args.at(i).startsWith(QLatin1Char('-'))) {
        for (qsizetype j = i + 1; j < args.size(); ++j) {
            if (isVerb(args.at(j))) {
                *foreign = args.at(i);
                return j;
            }
        }
    }
    return -1;
}

} // namespace

// vespra-collect: the first argument names a verb, or else the arguments are a collection's.
int main(int argc, char **argv)
{
    if (appinfo::printVersion(argc, argv))
        return 0;
    // The arguments as the system gave them, kept before anything else looks at argv; then a
    // password in them is wiped from the process's own copy, which other users can read.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << collect::argumentText(QByteArray(argv[i]));
    std::vector<QByteArray> copies(argv, argv + argc);
    std::vector<char *> copy;
    for (QByteArray &arg : copies)
        copy.push_back(arg.data());
    copy.push_back(nullptr);
    const bool passwordHidden = hidePasswords(argc, argv);
    argv = copy.data();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vespra-collect"));
    // No Qt translations here: a command shows no Qt dialog, and the few refusals of Qt's
    // command-line parser are reworded by the command itself from their English form.
    if (passwordHidden)
        std::fputs("vespra-collect: пароль в адресе базы данных виден другим пользователям этой машины "
                   "(в списке процессов) в первый миг работы программы; надежнее хранить его в файле "
                   "~/.pgpass (или в переменной PGPASSWORD, в файле служб PostgreSQL)\n",
                   stderr);

    // The verbs, each a class of its own file beside this one.
    collect::ExportCommand exportCommand;
    collect::ReportCommand reportCommand;
    const std::vector<collect::Command *> verbs = {&exportCommand, &reportCommand};
    QString foreign;
    if (const qsizetype at = verbAt(args, verbs, &foreign); at >= 0) {
        collect::Command *verb = *std::find_if(verbs.begin(), verbs.end(),
                                               [&](const collect::Command *v) { return v->name() == args.at(at); });
        if (!foreign.isEmpty())
            return verb->refuse(QStringLiteral("параметр %1 указывается после имени команды: vespra-collect %2 %1 …")
                                    .arg(foreign, verb->name()));
        QStringList reordered = args;
        reordered.move(at, 0);
        return verb->execute(reordered);
    }
    return collect::CollectCommand({verbs.begin(), verbs.end()}).execute(args);
}
