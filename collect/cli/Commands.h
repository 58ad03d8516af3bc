#pragma once

#include "collect/cli/Command.h"

#include <vector>

class QCommandLineParser;

namespace collect {

// "vespra-collect [--db LOCATION] SOURCE…": reads the sources into the store.
// Exit code: ExitOk every file collected; ExitFailed some file was bad or a source could not
// be read; ExitUsage; ExitStoreError; ExitInterrupted (what was read is kept).
class CollectCommand : public Command
{
public:
    // verbs: the program's other verbs, which --help lists.
    explicit CollectCommand(std::vector<const Command *> verbs = {});
    int execute(const QStringList &args) override;

protected:
    QString helpTail() const override;

private:
    // The collection's options and arguments, and its description for --help.
    void buildParser(QCommandLineParser &parser) const;

    std::vector<const Command *> m_verbs;
};

// vespra-collect export [--db …] [--survey CODE…] [--territory N] [--format xlsx|sav|csv]
//                       [--encoding utf8|cp1251] [--delimiter C] [--labels] --out FOLDER
// Exit code: ExitOk done, ExitFailed a file could not be written, ExitUsage, ExitStoreError,
// ExitInterrupted (the file being written is discarded, those written before stay).
class ExportCommand : public Command
{
public:
    ExportCommand();
    int execute(const QStringList &args) override;

private:
    void buildParser(QCommandLineParser &parser) const;
};

// vespra-collect report [--db …] [--survey CODE] [--territory N] [--by territory|age|category]
//                       [--compare A B] [--title TEXT] --out report.html|FOLDER
// Exit code: ExitOk done, ExitFailed the report could not be written, ExitUsage, ExitStoreError,
// ExitInterrupted.
class ReportCommand : public Command
{
public:
    ReportCommand();
    int execute(const QStringList &args) override;

private:
    void buildParser(QCommandLineParser &parser) const;
};

} // namespace collect
