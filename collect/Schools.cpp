/*
 * Decides which school a source file belongs to, from a fixed school, a table of path patterns, or
 * the folder and archive names in its path. readSchoolTable turns a CSV text into SchoolLine rows,
 * and the SchoolRule constructor builds one expression per row and puts the roots in order.
 * schoolOf then asks the fixed school, the table and the roots in turn and stops at the first that
 * answers. placesOf runs the same defaultSchool over the places inside a source, so both name
 * schools alike. In these paths "/" parts folders and "!" parts an archive from what lies in it.
 */
#include "collect/Schools.h"

#include "collect/Sources.h"
#include "platform/Cp1251.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace collect {
namespace {

// Steps from one sequence to the next; a length of 0 ends the walk with false. Empty input counts
// as UTF-8.
bool isUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size();) {
        const int n = utf8::sequenceLength(p, at, bytes.size());
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

// The fields of a CSV text, line by line (a quoted field may hold line breaks), each line
// with the number it starts on.
std::vector<std::pair<int, QStringList>> csvLines(const QString &text, QChar delimiter)
{
    std::vector<std::pair<int, QStringList>> out;
    QStringList fields;
    QString field;
    bool quoted = false;
    // Tells a line with something on it from a blank one: a lone delimiter or an empty pair of
    // quotes still makes a record, a blank line makes none.
    bool any = false;
    int line = 1;
    int start = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote inside the field: "a ""b""" is read as a
                // "b". The second is skipped, or it would close the field.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only at the field's start; further in, as in ab"c, it is an
        // ordinary character.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            any = true;
        } else if (c == delimiter) {
            fields << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\r')) {
            // Dropped outside quotes, so that CRLF ends a line just as LF does.
            continue;
        } else if (c == QLatin1Char('\n')) {
            if (any || !field.isEmpty()) {
                fields << field;
                out.emplace_back(start, fields);
            }
            fields.clear();
            field.clear();
            any = false;
            start = ++line;
        } else {
            field += c;
            any = true;
        }
    }
    // The last line may lack its line break. A quote never closed also ends here, with the
    // remaining text as its field.
    if (any || !field.isEmpty()) {
        fields << field;
        out.emplace_back(start, fields);
    }
    return out;
}

// Whether a pattern matches a path, or the path lies under what it matches (a folder or an
// archive on the way to the file).
bool covers(const QRegularExpression &pattern, const QString &path)
{
    // Relies on anchored patterns, so each try is a match of a whole path or of a whole leading
    // part. The pattern /data/a.zip covers /data/a.zip!b/c.csv through the part before "!", but
    // not /data/a.zip2.
    if (pattern.match(path).hasMatch())
        return true;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if ((c == QLatin1Char('/') || c == QLatin1Char('!')) && i > 0 && pattern.match(path.left(i)).hasMatch())
            return true;
    }
    return false;
}

} // namespace

QString withoutArchiveExtension(const QString &name)
{
    static const char *const endings[] = {".tar.gz", ".tar.bz2", ".tar.xz", ".tgz", ".zip", ".7z", ".rar", ".tar"};
    for (const char *e : endings) {
        const QLatin1String ending(e);
        // The strict comparison keeps a name that is nothing but an ending, such as ".zip". One
        // ending at most is taken off.
        if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive))
            return name.left(name.size() - ending.size());
    }
    return name;
}

// Returns false at the first bad line, with the rows before it already in lines; when the file
// can't be opened or is too big, lines keeps its old contents. error may be null.
bool readSchoolTable(const QString &path, std::vector<SchoolLine> &lines, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: таблица школ не открывается (%2)").arg(path, file.errorString());
        return false;
    }
    if (file.size() > 16 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1: это не таблица школ: файл больше 16 МБ").arg(path);
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // One encoding for the whole file: a single invalid sequence has all of it read as CP1251.
    const QString text = isUtf8(bytes) ? QString::fromUtf8(bytes) : cp1251::decode(bytes);
    // The first line's own delimiter: a spreadsheet set to Russian writes ";".
    const QString first = text.section(QLatin1Char('\n'), 0, 0);
    const QChar delimiter = first.contains(QLatin1Char(';'))    ? QLatin1Char(';')
                            : first.contains(QLatin1Char('\t')) ? QLatin1Char('\t')
                                                                : QLatin1Char(',');
    const QDir base = QFileInfo(path).absoluteDir();
    lines.clear();
    bool firstLine = true;
    for (const auto &[number, fields] : csvLines(text, delimiter)) {
        const QString source = fields.value(0).trimmed();
        // Only the first record can be a heading, so a folder called "path" may still be listed
        // further down.
        const bool heading = firstLine
                             && QStringList{QStringLiteral("путь"), QStringLiteral("источник"), QStringLiteral("path"),
                                            QStringLiteral("source")}
                                    .contains(source.toLower());
        firstLine = false;
        if (heading || source.startsWith(QLatin1Char('#')))
            continue;
        const QString name = fields.value(1).simplified();
        // number is copied by name because a structured binding can't be captured portably by the
        // default capture. The lambda returns false so that the caller can return its result
        // directly.
        const auto fail = [&, number = number](const QString &why) {
            if (error)
                *error = QStringLiteral("%1, строка %2: %3").arg(path).arg(number).arg(why);
            return false;
        };
        if (source.isEmpty())
            return fail(QStringLiteral("не указан источник (папка, архив или шаблон пути)"));
        if (name.isEmpty())
            return fail(QStringLiteral("не указано название школы"));
        // A delimiter at the end counts too: "a;b;c;" has four fields, the last one empty, and is
        // refused.
        if (fields.size() > 3)
            return fail(QStringLiteral("лишние поля: нужны источник, название школы и (можно не указывать) код"));
        SchoolLine l;
        l.pattern = QDir::cleanPath(base.absoluteFilePath(source));
        l.school = School{name, fields.value(2).trimmed()};
        l.line = number;
        lines.push_back(std::move(l));
    }
    if (lines.empty()) {
        if (error)
            *error = QStringLiteral("%1: в таблице школ нет ни одной строки со школой").arg(path);
        return false;
    }
    return true;
}

SchoolRule::SchoolRule(const std::vector<QByteArray> &sources, School fixed, std::vector<SchoolLine> table)
    : m_fixed(std::move(fixed)), m_table(std::move(table))
{
    for (const QByteArray &s : sources)
        m_roots.push_back(displayName(normalisedPath(s)));
    // m_patterns[i] must stay the expression of m_table[i], since schoolOf walks both by one
    // index. The loop reads m_table because the parameter table has been moved from.
    for (const SchoolLine &l : m_table)
        m_patterns.emplace_back(l.literal ? QRegularExpression::anchoredPattern(QRegularExpression::escape(l.pattern))
                                          : QRegularExpression::wildcardToRegularExpression(l.pattern));
    // Longest first, so that with /data and /data/north both given, a file under the second is
    // named from the second.
    std::sort(m_roots.begin(), m_roots.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString SchoolRule::defaultSchool(const QString &root, const QString &source)
{
    QString rest;
    if (source == root)
        rest = QString();
    else if (source.startsWith(root)
             && (root.endsWith(QLatin1Char('/')) || source.at(root.size()) == QLatin1Char('/')
                 || source.at(root.size()) == QLatin1Char('!')))
        rest = source.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1));
    else
        return {};
    // The first folder or archive on the way (a scan, not a pattern: this runs for every file).
    qsizetype end = -1;
    for (qsizetype i = 0; i < rest.size() && end < 0; ++i) {
        if (rest.at(i) == QLatin1Char('/') || rest.at(i) == QLatin1Char('!'))
            end = i;
    }
    if (end > 0)
        return withoutArchiveExtension(rest.left(end));
    // The file lies in the source itself: the source's own name (a folder's, or an archive's
    // without its extension; a file given alone, its folder's).
    QString own = root;
    while (own.endsWith(QLatin1Char('/')) && own.size() > 1)
        own.chop(1);
    if (source == root && end < 0)
        own = own.section(QLatin1Char('/'), 0, -2);
    return withoutArchiveExtension(own.section(QLatin1Char('/'), -1));
}

// The source itself comes first, then, if it is a folder, its direct subfolders and archives by
// name. Loose files are left out: they take the source's own name.
std::vector<SchoolRule::Place> SchoolRule::placesOf(const QByteArray &source)
{
    std::vector<Place> out;
    const QString root = displayName(normalisedPath(source));
    const QString separator = root.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    // The "x" stands for a file inside the source and need not exist. The bare root would be taken
    // for a file given alone and get its parent folder's name.
    out.push_back(Place{root, defaultSchool(root, isArchiveName(source) ? root + QStringLiteral("!x") : root + separator + QStringLiteral("x")), false});
    const QDir dir(QFile::decodeName(source));
    if (!QFileInfo(dir.path()).isDir())
        return out;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &e : entries) {
        const QByteArray name = QFile::encodeName(e.fileName());
        if (!e.isDir() && !isArchiveName(name))
            continue;
        const QString path = root + separator + displayName(name);
        out.push_back(Place{path, defaultSchool(root, path + (e.isDir() ? QStringLiteral("/x") : QStringLiteral("!x"))), true});
    }
    return out;
}

School SchoolRule::schoolOf(const QString &source) const
{
    // A fixed school holds for every file, wherever it lies; without a name it is passed over,
    // even if it has a code.
    if (!m_fixed.name.isEmpty())
        return m_fixed;
    // The line of the deepest source on the file's way; of equal ones, the first.
    const SchoolLine *best = nullptr;
    qsizetype bestDepth = -1;
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        const SchoolLine &l = m_table[i];
        if (!covers(m_patterns[i], source))
            continue;
        const qsizetype depth = l.pattern.count(QLatin1Char('/')) + l.pattern.count(QLatin1Char('!'));
        if (depth > bestDepth) {
            best = &l;
            bestDepth = depth;
        }
    }
    if (best)
        return best->school;
    // Reached when no table row covers the file. A root that gives an empty name passes the file
    // on to the next; a school found here has no code, and a file under no root gets an empty
    // School.
    for (const QString &root : m_roots) {
        const QString name = defaultSchool(root, source);
        if (!name.isEmpty())
            return School{name, {}};
    }
    return {};
}

} // namespace collect
