#pragma once

#include "collect/Store.h"
#include "collect/Weights.h"

#include <QString>
#include <QStringList>

#include <vector>

class QCommandLineParser;

// The options export and report share: the store, the surveys, a territory and where to write.
namespace collect {

struct OutputArguments
{
    QString db;
    std::vector<int> surveys;
    int territory = 0;
    QString out;
    TerritorySizes sizes; // --weights
    Selection filters; // --from, --to, --age, --kindergarten, --school, --wave (its surveys and territory unset)
};

// Adds --db, --survey, --territory and --out, and the filters (--from, --to, --age,
// --kindergarten, --school, --wave), each with its text for --help.
void addOutputOptions(QCommandLineParser &parser, const QString &surveyHelp, const QString &territoryHelp,
                      const QString &outHelp);

// The shared options as given; false and the message for a wrong value. extraSurveys: codes
// given after one --survey, which the parser takes for arguments of their own.
bool readOutputArguments(const QCommandLineParser &parser, const QStringList &extraSurveys, OutputArguments &a,
                         QString &error);

// What the message of a missing store tells the command's user to do (openStoreToRead).
inline const QString StoreHint = QStringLiteral("соберите файлы результатов командой vespra-collect или укажите --db");

// A survey's code as given on the command line ("34"); false and the message for one that no
// survey has.
bool readSurveyCode(const QString &text, int &code, QString &error);

} // namespace collect
