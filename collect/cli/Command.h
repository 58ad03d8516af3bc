#pragma once

#include "collect/Store.h"

#include <QString>
#include <QStringList>

#include <cstdio>

class QCommandLineParser;

// The verbs of vespra-collect: one class each, chosen by main from its table.
namespace collect {

// What the command returns to the shell.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // a file was bad, a source unreadable, or an output not written
    ExitUsage = 2,  // a wrong command line
    ExitStoreError = 3,
    ExitInterrupted = 130, // Ctrl+C or SIGTERM: what was done is kept, nothing half written
};

class Command
{
public:
    Command(QString name, QString description) : m_name(std::move(name)), m_description(std::move(description)) { }
    virtual ~Command() = default;
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    // The verb ("export"), empty for the collection, which takes no verb.
    const QString &name() const { return m_name; }
    // One line, for the program's --help.
    const QString &description() const { return m_description; }

    // Runs with the arguments after the program's name (a leading verb is skipped) and
    // returns the exit code. Writes to stdout and stderr; the work itself is the library's.
    virtual int execute(const QStringList &args) = 0;

    // Refuses the command line: "vespra-collect export: why" and where the help is; ExitUsage.
    int refuse(const QString &why) const;

protected:
    // Reads args (the verb, where it leads, skipped) with the parser, which gets -h/--help
    // here. false where the command ends now, with *exit: the help shown (ExitOk) or the
    // refusal, in Russian, with where the help is (ExitUsage).
    bool parse(QCommandLineParser &parser, QStringList args, int *exit) const;
    // What --help shows after the parser's own text: nothing, unless a verb adds some.
    virtual QString helpTail() const;
    // "vespra-collect", or "vespra-collect export" for a verb.
    QString program() const;

    // Text as UTF-8 to stdout or stderr, flushed at once.
    static void print(std::FILE *to, const QString &text);
    // A line to stdout or stderr.
    static void say(const QString &line);
    static void complain(const QString &line);
    // For Store::open: a line on stderr while an older store is upgraded ("vespra-collect
    // export: база данных обновляется…"), so that the wait does not look like a hang.
    UpgradeNotice upgradeNotice() const;

private:
    QString m_name;
    QString m_description;
};

} // namespace collect
