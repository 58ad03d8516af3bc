/*
 * Writes survey results as HTML, either a single file in the shape the options ask for or a folder
 * with the region's file and one file per group. Each way adjusts the selection, counts the
 * respondents for the progress, has countSurveys() fill the SurveyCounts, then builds views on
 * them and writes head, sections and notes through ReportFile. The views point into the counts
 * without owning them, so the counts stay with the top function until the file is finished. Each
 * file has its own MarkBook, which gathers the tests of all its sections before a mark is drawn. A
 * failed step returns false and leaves its file uncommitted.
 */
#include "collect/Report.h"

#include "collect/ExportSupport.h"
#include "collect/ReportHtml.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"

#include "results/ResultCodes.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <map>
#include <memory>

// The report's files: what each shape of the report writes, and where. The counting is in
// collect/ReportTally.h, the HTML in collect/ReportHtml.h.
namespace collect {
namespace {

using namespace exportsupport;
using namespace report;

// A report's file, written whole or not at all.
class ReportFile
{
public:
    explicit ReportFile(const QString &path) : m_file(path) { }
    bool open(QString *error) { return m_file.open(error); }
    // Nothing is reported from here; the caller learns whether the file was stored from the result
    // of finish().
    void write(const QString &text) { m_file.write(text.toUtf8()); }
    // Called once, after the last write(), since it closes the document. A function that returns
    // before this call leaves the file uncommitted.
    bool finish(QString *error)
    {
        m_file.write("</body></html>\n");
        return m_file.commit(error);
    }

private:
    OutputFile m_file;
};

QString reportTitle(const ReportOptions &options)
{
    return options.title.trimmed().isEmpty() ? QStringLiteral("Результаты анкетирования") : options.title.trimmed();
}

QString metaLines(Store &store, const ReportOptions &options, const QDate &first, const QDate &last)
{
    // The three values go into one arg() call, which fills the places in a single pass. A store's
    // location may hold percent escapes such as "%20", and chained calls could take those for
    // places to fill.
    QString out =
        QStringLiteral("<p class=\"meta\">База данных: %1. Отчет составлен %2.</p><p class=\"meta\">Период "
                       "ответов: %3 (даты, когда респонденты начали заполнять анкету).</p>")
            .arg(esc(store.displayLocation()),
                 QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")), periodText(first, last));
    // The filters; a territory is the report's group, said by its own heading.
    Selection filters = options.selection;
    // Surveys and territory are taken out of a copy, so description() speaks of the remaining
    // filters only and the line is left out when there are none.
    filters.surveys.clear();
    filters.territory = 0;
    const QString chosen = filters.description();
    if (!chosen.isEmpty())
        out += QStringLiteral("<p class=\"meta filters\">Отбор: %1. Все доли и сравнения — среди отобранных "
                              "респондентов.</p>")
                   .arg(esc(chosen));
    return out;
}

// The one column has no rest to be compared with, hence the nullptr. The view keeps the addresses
// of sc's tally and layout, so sc must outlive it.
View regionView(const SurveyCounts &sc, const ReportOptions &options)
{
    View v;
    v.few = options.fewAnswers;
    v.textLimit = options.freeTextLimit;
    v.columns.push_back(ViewColumn{QStringLiteral("Регион"), &sc.region, nullptr, "#3b6ea5", true, sc.layout.get()});
    return v;
}

// The group is set against the rest of the region, not the whole of it, because the region's tally
// includes the group itself. The territory and region columns stand beside it for reading and have
// no rest of their own. All the tallies passed in must outlive the view.
View groupView(const SurveyCounts &sc, const Tally &group, const Tally &rest, const QString &label,
               const ReportOptions &options, const Tally *territory = nullptr, const QString &territoryLabel = {})
{
    View v;
    v.few = options.fewAnswers;
    v.textLimit = options.freeTextLimit;
    v.columns.push_back(ViewColumn{label, &group, &rest, "#3b6ea5", true, sc.layout.get()});
    if (territory)
        v.columns.push_back(ViewColumn{territoryLabel, territory, nullptr, "#7f9cc0", false, sc.layout.get()});
    v.columns.push_back(ViewColumn{QStringLiteral("Регион"), &sc.region, nullptr, "#9aa3ad", false, sc.layout.get()});
    return v;
}

// A file's body made twice: once to gather its tests (what it makes is dropped), once to draw
// the marks decided over all of them, each part written as it is made.
using Emit = std::function<void(const QString &)>;
// The body runs twice, so it must make the same parts in the same order each time and send its
// output through the Emit it is given. Anything it wrote directly to the file would appear twice.
void withMarks(MarkBook &book, const std::function<void(const Emit &)> &body, const Emit &write)
{
    body([](const QString &) {});
    // Has to stand between the two runs: it needs the tests of every section, and the second run
    // draws by what it decides.
    book.decide();
    body(write);
}

// The head of a group's file: its title, the group's and the region's respondents, the
// filters, the contents.
QString groupHead(Store &store, const ReportOptions &options, const std::vector<std::unique_ptr<SurveyCounts>> &all,
                  int group, const QString &groupLabel)
{
    QDate first, last;
    qint64 n = 0, regionN = 0;
    for (const auto &sc : all) {
        // A survey the group did not answer adds nothing to n, but its respondents still count in
        // the region's number.
        auto it = sc->groups.find(group);
        if (it != sc->groups.end()) {
            spanOf(it->second, first, last);
            n += it->second.respondents;
        }
        regionN += sc->region.respondents;
    }
    QString head = documentStart(reportTitle(options));
    // The note depends on n and the threshold. With fewAnswers at 10, n = 5 gives "мало ответов",
    // n = 20 gives "меньше 30 ответов" and n = 30 gives none. With n = 0 there is no note either,
    // as a paragraph of its own says so below.
    head += QStringLiteral("<p class=\"meta group\">%1 Респондентов: %2%3; в регионе: %4.</p>")
                .arg(esc(sentence(groupLabel)))
                .arg(n)
                .arg(n > 0 && n < options.fewAnswers ? QStringLiteral(" <span class=\"fewnote\">мало ответов</span>")
                     : n >= options.fewAnswers && n < 30
                         ? QStringLiteral(" <span class=\"fewnote\">меньше 30 ответов</span>")
                         : QString())
                .arg(regionN);
    head += metaLines(store, options, first, last);
    if (n == 0)
        head += QStringLiteral("<p>В этой группе нет ни одного респондента.</p>");
    std::vector<std::pair<int, QString>> toc;
    for (const auto &sc : all) {
        // The same test as in writeGroupFile(), so that the contents list exactly the surveys that
        // get a section.
        if (sc->groups.count(group))
            toc.emplace_back(sc->layout->info->code, surveyTitle(*sc->layout->info));
    }
    head += contents(toc);
    return head;
}

// The territory a school's respondents gave most, counted apart (territoryName its column's
// heading), or nullptr where the territories were not counted.
const Tally *schoolTerritory(const SurveyCounts &sc, const Tally &school, QString &territoryName)
{
    if (sc.territories.empty() || school.byTerritory.empty())
        return nullptr;
    // Picks the territory with the largest count: with 10 respondents in territory 3 and 14 in
    // territory 5 it is 5. On a tie max_element() keeps the first one it meets.
    const auto most = std::max_element(school.byTerritory.begin(), school.byTerritory.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    const auto t = sc.territories.find(most->first);
    // territoryName is left as it was whenever nullptr is returned, and groupView() then adds no
    // territory column.
    if (t == sc.territories.end())
        return nullptr;
    territoryName = territoryColumn(most->first);
    return &t->second;
}

// The file of one group: each survey the group answered, the group beside the region.
bool writeGroupFile(Store &store, const ReportOptions &options, const std::vector<std::unique_ptr<SurveyCounts>> &all,
                    int group, const QString &groupLabel, const QString &shortLabel, const QString &path,
                    QString *error)
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    file.write(groupHead(store, options, all, group, groupLabel));
    // The notes stand once for the whole file, while each survey has a view of its own. So notes()
    // gets a view made for it, with the threshold and two empty columns.
    View forNotes;
    forNotes.few = options.fewAnswers;
    forNotes.columns.resize(2);
    // The rests are worked out here once, because the body below runs twice. The list is complete
    // before a view takes a reference from it and does not change afterwards.
    std::vector<std::pair<const SurveyCounts *, std::unique_ptr<Tally>>> sections;
    for (const auto &sc : all) {
        auto it = sc->groups.find(group);
        if (it != sc->groups.end())
            sections.emplace_back(sc.get(), std::make_unique<Tally>(restOf(sc->region, it->second)));
    }
    MarkBook book;
    withMarks(
        book,
        [&](const Emit &put) {
            for (const auto &[sc, rest] : sections) {
                // at() cannot fail here, since only surveys that have the group were put into
                // sections.
                const Tally &counted = sc->groups.at(group);
                // A school beside its territory (the one most of its respondents gave) and the region.
                QString territoryName;
                const Tally *territory =
                    options.by == ReportGroups::School ? schoolTerritory(*sc, counted, territoryName) : nullptr;
                View v = groupView(*sc, counted, *rest, shortLabel, options, territory, territoryName);
                // One book for all the surveys, so the marks are decided over the whole file and
                // not survey by survey.
                v.book = &book;
                put(surveySection(v, surveyTitle(*sc->layout->info), QString()));
            }
        },
        [&](const QString &part) { file.write(part); });
    // Written after withMarks(), when the book holds the decided tests of the whole file.
    file.write(notes(forNotes, QStringLiteral("в остальной части региона"), &book));
    return file.finish(error);
}

// The contents of a file of every survey counted.
QString surveysContents(const std::vector<std::unique_ptr<SurveyCounts>> &all)
{
    std::vector<std::pair<int, QString>> sections;
    for (const auto &sc : all)
        sections.emplace_back(sc->layout->info->code, surveyTitle(*sc->layout->info));
    return contents(sections);
}

// The head of the region's file: its title, the respondents, the filters and the weights, the
// links to the comparisons of categories (extraHead), the contents.
QString regionHead(Store &store, const ReportOptions &options, const std::vector<std::unique_ptr<SurveyCounts>> &all,
                   const QString &extraHead)
{
    QDate first, last;
    qint64 total = 0;
    for (const auto &sc : all) {
        spanOf(sc->region, first, last);
        // The total adds up the surveys, the same ones that the contents list.
        total += sc->region.respondents;
    }
    QString head = documentStart(reportTitle(options)) + metaLines(store, options, first, last);
    head += QStringLiteral("<p class=\"meta\">Всего респондентов: %1.</p>\n").arg(total);
    if (!options.sizes.empty())
        head += QStringLiteral(
                    "<p class=\"meta weights\">Доли региона даны и взвешенными по численности территорий (столбец "
                    "«Регион, взвешено»; численность — из файла %1): каждая территория входит в долю региона по "
                    "своему размеру, а не по числу ответивших (постстратификация по территориям). Интервал взвешенной "
                    "доли — по эффективному числу респондентов.</p>\n")
                    .arg(esc(QDir::toNativeSeparators(options.sizes.path)));
    head += extraHead;
    // An empty result has two causes, and the text tells them apart: filters that matched nobody,
    // or a store without respondents.
    if (all.empty())
        head += QStringLiteral("<p>%1</p>")
                    .arg(options.selection.filtered() ? QStringLiteral("Отобранных респондентов в базе данных нет.")
                                                      : QStringLiteral("В базе данных нет ни одного респондента."));
    head += surveysContents(all);
    return head;
}

bool writeRegionFile(Store &store, const ReportOptions &options, const std::vector<std::unique_ptr<SurveyCounts>> &all,
                     const QString &path, ReportGroups groupsLinked, const std::function<QString(int)> &link,
                     const QString &extraHead, QString *error, const std::function<QString(int)> &groupName = {})
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    file.write(regionHead(store, options, all, extraHead));
    // The region's views, weighted where territory sizes are given.
    std::vector<View> views;
    // The views are made before the sections, because the weights can fail and because both runs
    // of the body use the same views. They stay in step with all: views[i] belongs to all[i].
    for (const auto &sc : all) {
        View v = regionView(*sc, options);
        if (!options.sizes.empty()) {
            // A pointer into the counts, like the columns. Without territory sizes neither this
            // nor the weights are set, and the region is shown unweighted only.
            v.territories = &sc->territories;
            if (!territoryWeights(sc->region.byTerritory, options.sizes, v.weights, error))
                return false; // the file is discarded
        }
        views.push_back(std::move(v));
    }
    MarkBook book;
    withMarks(
        book,
        [&](const Emit &put) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                const SurveyCounts &sc = *all[i];
                // The region's column has no rest, and these views are given no book. The book
                // goes to territoryOverview() alone, which compares the territories.
                put(surveySection(views[i], surveyTitle(*sc.layout->info),
                                  groupsHtml(sc.region, *sc.layout->info, options.fewAnswers, groupsLinked, link,
                                             &sc.groups, groupName)
                                      + territoryOverview(sc, book, options.fewAnswers, groupsLinked, link)));
            }
        },
        [&](const QString &part) { file.write(part); });
    View v;
    v.few = options.fewAnswers;
    // The phrase names what the marks compare with, so it is left empty when the book gathered no
    // tests.
    file.write(notes(v, book.families.empty() ? QString() : QStringLiteral("в остальной части региона"), &book));
    return file.finish(error);
}

QString categoryLabel(const SurveyInfo &info)
{
    return QStringLiteral("%1 %2").arg(info.code).arg(info.category);
}

// Two or three surveys with the same questions side by side; each column is marked against
// the others together (two: against each other, one test for both).
bool writeComparisonFile(Store &store, const ReportOptions &options,
                         const std::vector<const SurveyCounts *> &surveysCompared, const QString &path, QString *error)
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    // One colour for each of up to three surveys; the index is taken modulo 3, so a longer list
    // starts again from the first.
    static const char *const colours[] = {"#3b6ea5", "#d08a2e", "#59a14f"};
    QDate first, last;
    QStringList who;
    for (const SurveyCounts *sc : surveysCompared) {
        spanOf(sc->region, first, last);
        who << QStringLiteral("%1 (%2)").arg(esc(surveyTitle(*sc->layout->info))).arg(sc->region.respondents);
    }
    QString head = documentStart(reportTitle(options));
    head += QStringLiteral("<p class=\"meta\">Сравнение анкет с одними и теми же утверждениями: %1.</p>")
                .arg(who.join(QStringLiteral("; ")));
    head += metaLines(store, options, first, last);
    file.write(head);

    // The rest of each column: the others' counts together (on the first survey's layout).
    std::vector<Tally> rests;
    // The columns below keep pointers to these tallies, so they are taken only in the second loop,
    // when the vector has stopped growing.
    rests.reserve(surveysCompared.size());
    MarkBook book;
    View v;
    v.few = options.fewAnswers;
    v.textLimit = options.freeTextLimit;
    v.book = &book;
    for (std::size_t i = 0; i < surveysCompared.size(); ++i) {
        // Starts from an empty tally and adds every survey but the i-th. For surveys A, B and C
        // the rests are B+C, A+C and A+B; for two surveys each one's rest is simply the other.
        Tally rest(*surveysCompared.front()->layout);
        for (std::size_t j = 0; j < surveysCompared.size(); ++j)
            if (j != i)
                combine(rest, surveysCompared[j]->region, 1, false);
        rests.push_back(std::move(rest));
    }
    for (std::size_t i = 0; i < surveysCompared.size(); ++i) {
        const SurveyCounts *sc = surveysCompared[i];
        // The last value ties a column to the one whose test it shares. Of two surveys the second
        // gets 0, the first column's index, as the test between them is the same one seen from the
        // other side. Otherwise it is -1, and each column has its own test.
        v.columns.push_back(ViewColumn{categoryLabel(*sc->layout->info), &sc->region, &rests[i], colours[i % 3], true,
                                       sc->layout.get(), surveysCompared.size() == 2 && i == 1 ? 0 : -1});
    }
    const SurveyInfo &lead = *surveysCompared.front()->layout->info;
    QStringList titles;
    for (const SurveyCounts *sc : surveysCompared)
        titles << QString::number(sc->layout->info->code);
    // Taken off so that the last code can follow "и": codes 11, 12 and 13 read "11, 12 и 13", and
    // two codes read "11 и 12". The list must hold at least one survey, as front() above also
    // requires.
    const QString lastCode = titles.takeLast();
    withMarks(
        book,
        [&](const Emit &put) {
            // A single section for all the surveys, since they share their questions and each is a
            // column of the same view.
            put(surveySection(
                v, QStringLiteral("%1: %2 и %3").arg(lead.questionnaire, titles.join(QStringLiteral(", ")), lastCode),
                QString()));
        },
        [&](const QString &part) { file.write(part); });
    // With two surveys the rest is one other survey; with more it is the others added together,
    // and the note has to say which.
    file.write(notes(v,
                     surveysCompared.size() == 2 ? QStringLiteral("в другой анкете")
                                                 : QStringLiteral("в остальных анкетах вместе"),
                     &book));
    return file.finish(error);
}

// The head of the comparison of two waves: its title, each wave's respondents, the filters,
// the contents.
QString wavesHead(Store &store, const ReportOptions &options, const std::vector<std::unique_ptr<SurveyCounts>> &all)
{
    // Both waves must be there; writeWavesReport() checks that before it counts anything.
    const QString &a = options.compareWaves[0];
    const QString &b = options.compareWaves[1];
    QDate first, last;
    qint64 na = 0, nb = 0;
    for (const auto &sc : all) {
        spanOf(sc->region, first, last);
        // The group numbers are those given by the key in writeWavesReport(): 1 for the first wave
        // named, 2 for the second.
        for (const auto &[g, t] : sc->groups)
            (g == 1 ? na : nb) += t.respondents;
    }
    QString head = documentStart(reportTitle(options));
    head += QStringLiteral("<p class=\"meta\">Сравнение волн: %1 (%2) и %3 (%4).</p>")
                .arg(esc(a))
                .arg(na)
                .arg(esc(b))
                .arg(nb);
    head += metaLines(store, options, first, last);
    if (all.empty())
        head += QStringLiteral("<p>Ни в одной из двух волн нет отобранных респондентов.</p>");
    head += surveysContents(all);
    return head;
}

// Two waves of every survey side by side, each share marked against the other wave's.
bool writeWaveComparisonFile(Store &store, const ReportOptions &options,
                             const std::vector<std::unique_ptr<SurveyCounts>> &all, const QString &path, QString *error)
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    file.write(wavesHead(store, options, all));
    const QString &a = options.compareWaves[0];
    const QString &b = options.compareWaves[1];
    // Each survey's two waves, compared with each other as two surveys are: one test for both
    // columns, the later wave's marks the earlier's turned; the marks decided over the file.
    MarkBook book;
    // Held by pointer because the views keep the addresses: the vector may grow with a later
    // survey, which would move tallies stored in it directly.
    std::vector<std::unique_ptr<Tally>> none; // a wave nobody of a survey answered in
    std::vector<View> views;
    for (const auto &sc : all) {
        // A wave without respondents of this survey gets an empty tally on the survey's layout, so
        // both columns exist and each can be the other's rest.
        const auto tallyOf = [&](int g) -> const Tally * {
            const auto it = sc->groups.find(g);
            if (it != sc->groups.end())
                return &it->second;
            none.push_back(std::make_unique<Tally>(*sc->layout));
            return none.back().get();
        };
        const Tally *ta = tallyOf(1);
        const Tally *tb = tallyOf(2);
        View v;
        v.few = options.fewAnswers;
        v.textLimit = options.freeTextLimit;
        v.book = &book;
        v.columns.push_back(ViewColumn{QStringLiteral("Волна %1").arg(a), ta, tb, "#9aa3ad", true, sc->layout.get()});
        // Each wave is the other's rest. The closing 0 points to the first column, whose test this
        // one shares, as with two surveys in writeComparisonFile().
        v.columns.push_back(
            ViewColumn{QStringLiteral("Волна %1").arg(b), tb, ta, "#3b6ea5", true, sc->layout.get(), 0});
        views.push_back(std::move(v));
    }
    withMarks(
        book,
        [&](const Emit &put) {
            for (std::size_t i = 0; i < all.size(); ++i)
                put(surveySection(views[i], surveyTitle(*all[i]->layout->info), QString()));
        },
        [&](const QString &part) { file.write(part); });
    View forNotes;
    forNotes.few = options.fewAnswers;
    forNotes.columns.resize(2);
    file.write(notes(forNotes, QStringLiteral("в другой волне"), &book));
    return file.finish(error);
}

// codes must be filled before the respondents can be counted, so the order of the two calls
// matters; the second is not made if the first fails. The total is the length of the progress,
// which is why it covers the whole region too.
bool prepare(Store &store, const ReportOptions &options, std::vector<int> &codes, qint64 &total, QString *error)
{
    Selection all = options.selection;
    all.territory = 0; // the region's figures stand beside a territory's
    return exportedSurveys(store, all, codes, error) && countRespondents(store, codes, all, total, error);
}

// The group of a respondent in the files by options.by: its territory, its age code, its
// school's number in the store's list (as the tables number the schools; the list into schools).
bool groupKeyOf(Store &store, ReportGroups by, GroupKey &key, std::vector<SchoolInfo> &schools, QString *error)
{
    // Sets key for territories, ages and schools; for any other grouping it stays empty. The
    // numbers it returns become the keys of SurveyCounts::groups and of the maps in GroupFiles.
    if (by == ReportGroups::Territory)
        key = [](const StoredRespondent &r) { return r.territory; };
    else if (by == ReportGroups::Age)
        key = [](const StoredRespondent &r) {
            // A survey that asks no age has one group: nothing to set beside the region.
            const SurveyInfo *info = survey(r.survey);
            // An unknown survey is treated like one with a single age group and gives 0.
            return info && info->ageGroups.size() > 1 ? r.ageCode : 0;
        };
    if (by == ReportGroups::School) {
        // An empty list of schools is a valid answer, so failure is told by the error text and not
        // by the list.
        QString why;
        schools = store.schoolsPresent(&why);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        // Shared, because the key is a std::function that may be copied and is used after this
        // function has returned.
        auto numbers = std::make_shared<QHash<QString, int>>();
        for (std::size_t i = 0; i < schools.size(); ++i)
            numbers->insert(schools[i].name, int(i + 1));
        key = [numbers](const StoredRespondent &r) { return numbers->value(r.school); };
    }
    return true;
}

// The files of the groups: the name of each one's file, its heading and its column.
struct GroupFiles
{
    // The three maps are filled together and hold the same groups, which lets writeReports() look
    // up a label or column with at() for each file.
    std::map<int, QString> files;
    std::map<int, QString> labels;
    std::map<int, QString> columns;
    // An empty name means that the group has no file; the region's file asks this for its links.
    QString file(int g) const
    {
        auto it = files.find(g);
        return it == files.end() ? QString() : it->second;
    }
};

GroupFiles groupFiles(const std::vector<std::unique_ptr<SurveyCounts>> &all, ReportGroups by,
                      const std::function<QString(int)> &schoolName)
{
    GroupFiles out;
    for (const auto &sc : all) {
        for (const auto &[g, t] : sc->groups) {
            // A group met in several surveys gets one file, named and headed by the first survey
            // that has it.
            if (out.files.count(g))
                continue;
            QString label;
            if (by == ReportGroups::School) {
                label = QStringLiteral("Школа: %1").arg(schoolName(g));
                out.columns[g] = schoolName(g);
                // The number is padded so that a folder sorted by name keeps the schools in number
                // order: school 12 becomes "012". Territories and ages are padded to two digits in
                // the same way.
                out.files[g] =
                    safeFileName(QStringLiteral("Школа %1 %2").arg(g, 3, 10, QLatin1Char('0')).arg(schoolName(g)))
                    + QStringLiteral(".html");
            } else if (by == ReportGroups::Territory) {
                label = QStringLiteral("Территория %1").arg(territoryLabel(g));
                out.columns[g] = territoryColumn(g);
                out.files[g] =
                    safeFileName(
                        QStringLiteral("Территория %1 %2").arg(g, 2, 10, QLatin1Char('0')).arg(codes::territoryName(g)))
                    + QStringLiteral(".html");
            } else {
                const QString age = ageLabel(*sc->layout->info, g);
                // Where the survey has no label for the code, the heading shows the number itself
                // and the column a general word.
                label = QStringLiteral("Возрастная группа %1").arg(age.isEmpty() ? QString::number(g) : age);
                out.columns[g] = age.isEmpty() ? QStringLiteral("Группа") : age;
                out.files[g] = safeFileName(QStringLiteral("Возраст %1 %2").arg(g, 2, 10, QLatin1Char('0')).arg(age))
                               + QStringLiteral(".html");
            }
            out.labels[g] = label;
        }
    }
    return out;
}

// The comparisons of categories written into dir: one file per questionnaire answered by
// several categories with the same statements. extra: the region's head linking them.
bool writeCategoryComparisons(Store &store, const ReportOptions &options,
                              const std::vector<std::unique_ptr<SurveyCounts>> &all, const QDir &dir,
                              const std::function<void(const QString &)> &done, QString &extra, QString *error)
{
    // Surveys nobody answered are left out first, so a questionnaire is compared only where at
    // least two of its categories have respondents.
    std::map<QString, std::vector<const SurveyCounts *>> byQuestionnaire;
    for (const auto &sc : all)
        if (sc->region.respondents > 0)
            byQuestionnaire[sc->layout->info->questionnaire].push_back(sc.get());
    QStringList links;
    for (const auto &[questionnaire, list] : byQuestionnaire) {
        if (list.size() < 2)
            continue;
        // The categories asked the same as the first one's are compared; the others are named.
        std::vector<const SurveyCounts *> same{list.front()};
        QStringList apart;
        for (std::size_t i = 1; i < list.size(); ++i) {
            // Each category is tested against the first in the list, since writeComparisonFile()
            // lays all the rests out on the first survey's layout.
            if (sameQuestions(list.front()->layout->info->code, list[i]->layout->info->code))
                same.push_back(list[i]);
            else
                apart << categoryLabel(*list[i]->layout->info);
        }
        const QString others = apart.isEmpty() ? QString()
                                               : QStringLiteral(" (%1: утверждения другие, не сравнивается)")
                                                     .arg(esc(apart.join(QStringLiteral(", "))));
        // Only the first one is left when the others ask something else. The region's file then
        // says that there is no comparison, and no file is written.
        if (same.size() < 2) {
            links
                << QStringLiteral("<li>%1: у категорий разные утверждения, сравнения нет</li>").arg(esc(questionnaire));
            continue;
        }
        const QString name = safeFileName(QStringLiteral("Категории %1").arg(questionnaire)) + QStringLiteral(".html");
        if (!writeComparisonFile(store, options, same, dir.filePath(name), error))
            return false;
        // Reported only after the file has been finished, so a failed one does not get into the
        // list of files.
        done(dir.filePath(name));
        // All three values go into one arg() call. The encoded name is full of percent signs
        // followed by digits, which a second call would take for places to fill.
        links << QStringLiteral("<li><a href=\"%1\">%2</a>%3</li>")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), esc(questionnaire), others);
    }
    // extra stays untouched when no questionnaire has several categories, and the region's head
    // then has no such paragraph.
    if (!links.isEmpty())
        extra = QStringLiteral("<p class=\"meta\">Сравнение категорий:</p><ul class=\"meta\">%1</ul>")
                    .arg(links.join(QString()));
    return true;
}

// Two waves of every survey side by side (options.compareWaves).
bool writeWavesReport(Store &store, const ReportOptions &options, const QString &path, QString *error)
{
    // The size is tested first, so the two waves can be read safely by index in the rest of the
    // condition and everywhere below.
    if (options.compareWaves.size() != 2 || options.compareWaves[0] == options.compareWaves[1]
        || !isWaveName(options.compareWaves[0]) || !isWaveName(options.compareWaves[1])) {
        if (error)
            *error = QStringLiteral("Сравниваются две разные волны, учебные годы вида 2026/27.");
        return false;
    }
    Selection sel = options.selection;
    // Replaces the waves chosen in the selection, so that only respondents of these two are
    // counted.
    sel.waves = options.compareWaves;
    std::vector<int> codes;
    qint64 total = 0;
    if (!exportedSurveys(store, sel, codes, error) || !countRespondents(store, codes, sel, total, error))
        return false;
    Progress progress(options.progress, total, options.cancel);
    progress.start();
    const QString a = options.compareWaves[0];
    const QString b = options.compareWaves[1];
    // The waves are captured by value, so the key does not depend on this function's variables.
    // Groups 1 and 2 are what wavesHead() and writeWaveComparisonFile() look for.
    const GroupKey key = [a, b](const StoredRespondent &r) { return r.wave == a ? 1 : r.wave == b ? 2 : 0; };
    std::vector<std::unique_ptr<SurveyCounts>> all;
    if (!countSurveys(store, codes, sel, key, 0, progress, all, error))
        return false;
    return writeWaveComparisonFile(store, options, all, path, error);
}

// Two or three surveys with the same questions side by side (options.compare).
bool writeComparedReport(Store &store, const ReportOptions &options, const QString &path, QString *error)
{
    if (options.compare.size() < 2 || options.compare.size() > 3) {
        if (error)
            *error = QStringLiteral("Сравниваются две или три анкеты.");
        return false;
    }
    // Comparing each with the first is enough, as having the same questions carries over from one
    // survey to the next.
    for (std::size_t i = 1; i < options.compare.size(); ++i) {
        if (!sameQuestions(options.compare.front(), options.compare[i])) {
            if (error)
                *error = notComparableText(options.compare.front(), options.compare[i]);
            return false;
        }
    }
    Selection sel = options.selection;
    // The surveys to compare take the place of any chosen in the selection; its other filters
    // still apply.
    sel.surveys = options.compare;
    qint64 total = 0;
    if (!countRespondents(store, options.compare, sel, total, error))
        return false;
    Progress progress(options.progress, total, options.cancel);
    progress.start();
    std::vector<std::unique_ptr<SurveyCounts>> all;
    if (!countSurveys(store, options.compare, sel, {}, 0, progress, all, error))
        return false;
    std::vector<const SurveyCounts *> compared;
    // Only pointers are passed on, so all has to live until the file is written.
    for (const auto &sc : all)
        compared.push_back(sc.get());
    return writeComparisonFile(store, options, compared, path, error);
}

} // namespace

// The first shape that applies wins: a comparison of waves, then one of surveys, then a single
// territory beside the region, then the region alone. Options for a later shape do not stop an
// earlier one.
bool writeReport(Store &store, const ReportOptions &options, const QString &path, QString *error)
{
    if (!options.compareWaves.isEmpty())
        return writeWavesReport(store, options, path, error);
    if (!options.compare.empty())
        return writeComparedReport(store, options, path, error);

    std::vector<int> codes;
    qint64 total = 0;
    if (!prepare(store, options, codes, total, error))
        return false;
    Progress progress(options.progress, total, options.cancel);
    progress.start();
    const int territory = options.selection.territory;
    std::vector<std::unique_ptr<SurveyCounts>> all;
    GroupKey key;
    if (territory > 0)
        key = [](const StoredRespondent &r) { return r.territory; };
    Selection everyone = options.selection;
    // The territory is dropped from the selection and becomes a group instead. For territory 7 the
    // respondents of every territory are still counted, so that the region stands beside it in
    // full.
    everyone.territory = 0;
    if (!countSurveys(store, codes, everyone, key, territory, progress, all, error, !options.sizes.empty()))
        return false;
    // The file is written even if nobody from the territory answered: it then has a head that says
    // so and no sections.
    if (territory > 0) {
        return writeGroupFile(store, options, all, territory,
                              QStringLiteral("Территория %1").arg(territoryLabel(territory)),
                              territoryColumn(territory), path, error);
    }
    return writeRegionFile(store, options, all, path, ReportGroups::None, {}, QString(), error);
}

// Writes the files of the groups and the comparisons first and the region's file last. On a
// failure it stops at once; files finished before that remain, and files names them.
bool writeReports(Store &store, const ReportOptions &options, const QString &folder, QStringList *files, QString *error)
{
    // Comes first, so that an unusable folder is found before the respondents are counted.
    if (!prepareFolder(folder, error))
        return false;
    const QDir dir(folder);
    std::vector<int> codes;
    qint64 total = 0;
    if (!prepare(store, options, codes, total, error))
        return false;
    Progress progress(options.progress, total, options.cancel);
    progress.start();
    GroupKey key;
    std::vector<SchoolInfo> schools;
    if (!groupKeyOf(store, options.by, key, schools, error))
        return false;
    // Turns a number from groupKeyOf() back into the school's name, empty for 0 or a number beyond
    // the list. It refers to schools, which must stay unchanged while the name is in use.
    const auto schoolName = [&schools](int g) {
        return g >= 1 && std::size_t(g) <= schools.size() ? schools[std::size_t(g - 1)].name : QString();
    };
    Selection sel = options.selection;
    sel.territory = 0;
    std::vector<std::unique_ptr<SurveyCounts>> all;
    // The last argument asks for the territories to be counted as well: a school's file shows its
    // main territory, and the weighted shares need each territory's tally.
    if (!countSurveys(store, codes, sel, key, 0, progress, all, error,
                      options.by == ReportGroups::School || !options.sizes.empty()))
        return false;

    auto done = [&](const QString &path) {
        if (files)
            *files << path;
    };
    const GroupFiles groups = groupFiles(all, options.by, schoolName);
    QString extra;
    // Has to run before the region's file, whose head takes the links collected in extra.
    if (options.by == ReportGroups::Category && !writeCategoryComparisons(store, options, all, dir, done, extra, error))
        return false;
    for (const auto &[g, name] : groups.files) {
        if (!writeGroupFile(store, options, all, g, groups.labels.at(g), groups.columns.at(g), dir.filePath(name),
                            error))
            return false;
        done(dir.filePath(name));
    }
    const std::function<QString(int)> link = [&groups](int g) { return groups.file(g); };
    const QString region = dir.filePath(QStringLiteral("Регион.html"));
    // Written once the groups' files exist, so that its links lead to finished files. Only schools
    // need the function for names, as theirs come from the store's list.
    if (!writeRegionFile(store, options, all, region, options.by, link, extra, error,
                         options.by == ReportGroups::School ? std::function<QString(int)>(schoolName)
                                                            : std::function<QString(int)>()))
        return false;
    done(region);
    return true;
}

} // namespace collect
