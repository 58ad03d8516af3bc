#pragma once

#include "results/ResultsReader.h"

#include <QByteArray>
#include <QString>

#include <random>

// Valid results files in any number, the same ones for the same seed: every one of the 24
// surveys, an age code and territory the start window can give, most rows of a page
// answered as its kind allows, now and then a free text with commas and Cyrillic. The
// bytes are exactly what the questionnaire program writes: Windows-1251, CR LF after every
// line.
namespace testgen {

struct Generated
{
    QByteArray bytes;
    results::ParsedFile parsed; // what a reader must find in the bytes
};

class ResultsGenerator
{
public:
    explicit ResultsGenerator(quint32 seed);

    // A file of a survey picked at random.
    Generated next();
    // A file of the given survey (one of the 24).
    Generated file(int surveyCode);

    // Writes count files into the folder (which must exist) under the program's own kind of
    // names, eight digits and ".dat", all different: the files next() gives, in order, from a
    // new generator of the same seed. false and the reason on a failure.
    bool writeFolder(const QString &folder, int count, QString *error);

    // The names writeFolder gives, in order: a seeded start, then one up each time.
    QString nameAfter(const QString &name) const;

private:
    int pick(int from, int to); // inclusive
    bool chance(double p);
    QString freeText();

    std::mt19937 m_random;
    quint32 m_seed;
};

} // namespace testgen
