#pragma once

#include "collect/Store.h"
#include "collect/Weights.h"

#include <QString>
#include <QStringList>

// The filters of the tables and the report as the researcher types them, read alike by the
// command (its options) and the window (its fields).
namespace collect {

struct FilterFields
{
    QString from;        // the first start date: 01.09.2026 or 2026-09-01; empty: none
    QString to;          // the last
    QStringList ages;    // age codes, several to an entry apart by commas, semicolons or spaces
    QStringList schools; // names
    QStringList waves;   // school years ("2026/27"), several to an entry apart by spaces or commas
    QString sizes;       // the file of territory sizes; empty: no weights
};

// The filters into selection (its surveys, territory and kindergarten left as they are) and the
// territory sizes; false and the message (starting with a small letter) for a wrong one.
bool readFilters(const FilterFields &fields, Selection &selection, TerritorySizes &sizes, QString *error);

} // namespace collect
