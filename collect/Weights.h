#pragma once

#include "collect/Store.h"

#include <QString>

#include <map>

// Weights by territory. Territories differ tenfold in size, and a region's share of whoever
// answered follows the territories that answered most. Given the number of pupils or families
// of each territory (a table the region keeps), each respondent of territory t weighs
//   w(t) = (N(t) / N) / (n(t) / n),
// N(t) the territory's size, n(t) its respondents among those selected, N and n their sums over
// the territories with respondents: the weighted region stands for every territory by its size
// (post-stratification by territory), and the weights add up to the respondents.
namespace collect {

struct TerritorySizes
{
    QString path;               // where they were read from, for the notes
    std::map<int, double> size; // territory number 1..40 -> pupils or families
    bool empty() const { return size.empty(); }
};

// Reads the table of territory sizes: a line a territory, "number;size" (";", "," or a tab
// between them), UTF-8 or Windows-1251; a first line that is not a number (a heading), empty
// lines and lines starting with # are skipped. false and the message naming the file and the
// line for a number outside 1..40, a territory given twice, or a size that is not a positive
// number.
bool readTerritorySizes(const QString &path, TerritorySizes &sizes, QString *error);

// The weight of each territory's respondents under selection (one survey), by territory.
// false and the message where a territory with respondents has no size.
bool territoryWeights(Store &store, const Selection &selection, const TerritorySizes &sizes,
                      std::map<int, double> &weights, QString *error);

// The same from the respondents counted by territory.
bool territoryWeights(const std::map<int, qint64> &respondents, const TerritorySizes &sizes,
                      std::map<int, double> &weights, QString *error);

} // namespace collect
