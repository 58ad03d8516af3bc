#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <vector>

// Which school a results file came from. Results come a stick, a folder or an archive per
// school, so a collection tells each file's school in one of three ways, the first that
// applies: a name given for the whole collection (--school), the region's table of sources
// and schools (a CSV file, --schools), and by default the name of the folder or archive one
// level below the source the file was found in ("Школа № 5" for stick/Школа № 5/x.dat and
// for mail/Школа № 5.zip!x.dat), or the source's own name where the file lies in it directly.
namespace collect {

struct School
{
    QString name;
    QString code;
};

// A line of the table of schools: the sources it covers (a path, or a pattern with * ? and
// [...] that matches a path), and the school.
struct SchoolLine
{
    QString pattern; // made absolute from the table's folder
    School school;
    int line = 0;         // in the table, from 1
    bool literal = false; // the pattern is a path as it stands (* ? [ are letters of a name)
};

// Reads the table of schools: one line a source, fields "source;name;code" (the code may be
// left out), separated by ";", "," or a tab (the first line's own), quoted as in a spreadsheet's
// CSV, UTF-8 (with or without a byte-order mark) or Windows-1251. A first line whose first
// field is «путь», «источник», «path» or «source» is a heading; empty lines and lines starting
// with # are skipped. false and the message naming the file and the line for a table that
// cannot be read or a line without a source or a name.
bool readSchoolTable(const QString &path, std::vector<SchoolLine> &lines, QString *error);

// The school of each file of a collection.
class SchoolRule
{
public:
    SchoolRule() = default;
    // sources: the collection's sources as given; fixed: the school of every file where it is
    // given; table: the lines of the table of schools.
    SchoolRule(const std::vector<QByteArray> &sources, School fixed, std::vector<SchoolLine> table);

    // The school of a file by where it was found (its source, as the collection stores it).
    School schoolOf(const QString &source) const;
    // Whether the files of one folder or archive all have the same school (no table of schools).
    bool byPlace() const { return m_table.empty(); }

    // The default school of a file found in a source (both as shown): the folder or archive one
    // level below the source, an archive's name without its extension; the source's own name
    // where the file lies in it directly. Empty where source is not under root.
    static QString defaultSchool(const QString &root, const QString &source);

    // What a source holds by default, for the window to show before a collection: the source
    // itself (its own school, for the files lying in it directly) and, for a folder, each
    // folder and archive in it with its school. Paths as the collection shows them.
    struct Place
    {
        QString path;
        QString school;
        bool inside = false; // a folder or archive in the source
    };
    static std::vector<Place> placesOf(const QByteArray &source);

private:
    std::vector<QString> m_roots; // the sources as the collection shows them, longest first
    School m_fixed;
    std::vector<SchoolLine> m_table;
    std::vector<QRegularExpression> m_patterns; // per line of the table
};

// A name without an archive's extension ("Школа 5.zip" -> "Школа 5", "a.tar.gz" -> "a").
QString withoutArchiveExtension(const QString &name);

} // namespace collect
