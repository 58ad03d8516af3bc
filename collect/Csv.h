#pragma once

#include <QString>

// The fields of every CSV file the collector writes (the tables, their dictionaries, the window's
// list of bad files), in one place: quoted as RFC 4180 has it, and a text that a spreadsheet
// would run as a formula kept as text.
namespace collect::csv {

// Appends the field to the line: in quotes where it holds the delimiter, a quote or a line
// break, with every quote doubled.
void appendField(QString &line, const QString &field, QChar delimiter);

// A text that a spreadsheet would take for a formula (=, +, -, @, or a tab or CR before one)
// behind an apostrophe, which keeps it text: a respondent's "=HYPERLINK(…)" or a file named so
// must not run when the table is opened. Any other text as it is.
QString guarded(const QString &text);

// A text field: guarded, then quoted where needed.
QString textField(const QString &text, QChar delimiter);

} // namespace collect::csv
