#pragma once

#include "results/ResultsReader.h"

#include <QByteArray>

#include <vector>

// A respondent's answers as the store keeps them: one JSON array in the respondent's row,
// an answer line a triple [page, row, "value"], in page and row order:
//   [[1,3,"1"],[2,1,"4"],[45,1,"Больше кружков"]]
// Both stores hold the same text (a TEXT column: the server checks no JSON on the way in,
// which would cost a quarter of its loading time), and both unfold it
// into the view `answer` (respondent, page, row, value) with their own JSON functions, so a
// researcher's query on the long form runs as it did on the table of that name.
namespace collect::packed {

// The UTF-8 JSON text of the answers, in page and row order whatever order they come in:
// values as JSON strings, '"', '\' and control characters escaped, every other character as
// its UTF-8 bytes. false (and nothing in out) when a page and row come twice: a file holds
// one answer line for each.
bool encode(const std::vector<results::Answer> &answers, QByteArray &out);

// The answers back from the text (the program's own, or any JSON of the same shape, as a
// server or a researcher's tool may have written it). false when the text is not an array
// of [page, row, "value"] triples; answers then holds what was read before the fault.
bool decode(const char *text, qsizetype size, std::vector<results::Answer> &answers);

} // namespace collect::packed
