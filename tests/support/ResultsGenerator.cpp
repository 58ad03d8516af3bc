/*
 * Draws made-up questionnaires from one seeded random engine and gives each both as parsed data
 * and as the bytes that stand for it. next() picks a survey and hands its code to file(), which
 * draws the header, walks the survey's pages in order, fills each by its kind and then writes the
 * lines from those same answers. Every draw advances the shared m_random, so a file depends on all
 * the draws before it, and adding, removing or reordering one changes the later files of a seed.
 */
#include "ResultsGenerator.h"

#include "collect/SurveyInfo.h"
#include "platform/Cp1251.h"
#include "results/QuestionTable.h"
#include "results/ResultsFile.h"
#include "setup/StartRules.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace testgen {
namespace {

// What respondents type: commas, Cyrillic, the punctuation of Windows-1251.
const char16_t *const Texts[] = {
    u"хорошая анкета, спасибо",
    u"всё понятно, но вопросов много",
    u"нужно больше кружков, секций, экскурсий",
    u"Учитель — молодец!",
    u"затрудняюсь ответить",
    u"спортивная секция «Юный футболист», 2 раза в неделю",
    u"не знаю",
    u"ребёнок ходит в музыкальную школу; доволен",
    u"Нет",
    u"побольше бы таких опросов…",
};

} // namespace

ResultsGenerator::ResultsGenerator(quint32 seed) : m_random(seed), m_seed(seed) { }

// Both ends can come up and from must not exceed to, so callers pass size - 1 and need a list that
// is not empty.
int ResultsGenerator::pick(int from, int to)
{
    return std::uniform_int_distribution<int>(from, to)(m_random);
}

bool ResultsGenerator::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p;
}

QString ResultsGenerator::freeText()
{
    QString text = QString::fromUtf16(Texts[pick(0, int(std::size(Texts)) - 1)]);
    // About three texts in ten get a second one, possibly the same, so a value may hold the comma
    // that also splits page, row and value.
    if (chance(0.3))
        text += QStringLiteral(", ") + QString::fromUtf16(Texts[pick(0, int(std::size(Texts)) - 1)]);
    return text;
}

Generated ResultsGenerator::next()
{
    const std::vector<collect::SurveyInfo> &all = collect::surveys();
    return file(all[std::size_t(pick(0, int(all.size()) - 1))].code);
}

Generated ResultsGenerator::file(int code)
{
    const collect::SurveyInfo *survey = collect::survey(code);
    Q_ASSERT(survey);
    Generated out;
    results::Header &h = out.parsed.header;
    // Day 0 is 1 January 2010 and day 6000 is 6 June 2026.
    h.date = QDate(2010, 1, 1).addDays(pick(0, 6000));
    h.surveyCode = code;
    h.ageCode = survey->ageGroups[std::size_t(pick(0, int(survey->ageGroups.size()) - 1))].code;
    h.territory = pick(1, 40);

    for (const collect::PageInfo &page : survey->pages) {
        const results::PageShape &shape = survey->shape.pages[std::size_t(page.page - 1)];
        std::vector<int> tickRows;
        std::vector<int> listRows;
        // Every row that is not a list lands in tickRows, free-text rows included; tick() tells
        // them apart.
        for (const collect::RowInfo &r : page.rows)
            (r.kind == results::RowShape::List ? listRows : tickRows).push_back(r.row);
        std::vector<std::pair<int, QString>> given; // row, value

        const auto tick = [&](int row) {
            const bool free = shape.rows[std::size_t(row - 1)].kind == results::RowShape::FreeText;
            given.emplace_back(row, free ? freeText() : QStringLiteral("1"));
        };
        if (!listRows.empty()) {
            // The length of the first list stands for every list on the page.
            const int items = shape.rows[std::size_t(listRows.front() - 1)].items;
            if (page.kind == kind::Ranking) {
                // Every rank once, as the page's rule asks.
                std::vector<int> ranks(static_cast<std::size_t>(items));
                for (int i = 0; i < items; ++i)
                    ranks[std::size_t(i)] = i + 1;
                // With three items, 1, 2, 3 may become 3, 1, 2; the list rows then take them in
                // order, so no rank repeats.
                std::shuffle(ranks.begin(), ranks.end(), m_random);
                for (std::size_t i = 0; i < listRows.size() && i < ranks.size(); ++i)
                    given.emplace_back(listRows[i], QString::number(ranks[i]));
            } else {
                // Every list answered, as the page's rule asks.
                for (int row : listRows)
                    given.emplace_back(row, QString::number(pick(1, items)));
            }
            for (int row : tickRows) {
                if (chance(0.1))
                    tick(row);
            }
        } else if (!tickRows.empty()) {
            // A lone row on a page without a label may stay blank, and does about seven times in
            // ten.
            const bool closing = page.label.isEmpty() && tickRows.size() == 1;
            if (closing) {
                if (chance(0.3))
                    tick(tickRows.front());
            } else if (page.kind == kind::MultipleChoice || page.kind == kind::PairedFollowUp) {
                // Leaves the page with no answer at all, before the fallback below can force one.
                if (page.kind == kind::PairedFollowUp && chance(0.4))
                    continue;
                for (int row : tickRows) {
                    if (chance(0.35))
                        tick(row);
                }
                // Every row may have missed its chance; one is then picked so that the page is not
                // blank.
                if (given.empty())
                    tick(tickRows[std::size_t(pick(0, int(tickRows.size()) - 1))]);
            } else if (page.kind == kind::ExclusiveFirst) {
                // Either the first row alone or some of the others without it. A page of one row
                // must go this way, as pick(1, 0) has no valid range.
                if (chance(0.4) || tickRows.size() == 1) {
                    tick(tickRows.front());
                } else {
                    for (std::size_t i = 1; i < tickRows.size(); ++i) {
                        if (chance(0.4))
                            tick(tickRows[i]);
                    }
                    if (given.empty())
                        tick(tickRows[std::size_t(pick(1, int(tickRows.size()) - 1))]);
                }
            } else {
                // A single choice; the free-text row is picked less often than the others.
                int row = tickRows[std::size_t(pick(0, int(tickRows.size()) - 1))];
                // Of five rows with one free text, that one falls from 1 in 5 to 1 in 10, unless
                // it is the first row itself.
                if (shape.rows[std::size_t(row - 1)].kind == results::RowShape::FreeText && chance(0.5))
                    row = tickRows.front();
                tick(row);
            }
        }
        // Lists were added before ticks, so the answers are put back in row order.
        std::sort(given.begin(), given.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[row, value] : given)
            out.parsed.answers.push_back(results::Answer{page.page, row, std::move(value)});
    }

    // The header counts territories from 1 and the call takes them from 0: 40 goes in as 39.
    QStringList lines = start::headerLines(h.date, quint8(code), quint8(h.ageCode), h.territory - 1);
    // The value is filled in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    for (const results::Answer &a : out.parsed.answers)
        lines << QStringLiteral("%1,%2,%3").arg(a.page).arg(a.row).arg(a.value);
    for (const QString &line : lines)
        out.bytes += cp1251::encode(line) + "\r\n";
    return out;
}

QString ResultsGenerator::nameAfter(const QString &name) const
{
    return results::nextFileName(name);
}

bool ResultsGenerator::writeFolder(const QString &folder, int count, QString *error)
{
    // The first name from the seed alone, so the files are those next() gives from the start.
    QString name = QStringLiteral("%1.dat").arg(m_seed * 2654435761u % 100000000u, 8, 10, QLatin1Char('0'));
    // Seed 1, for example, starts at 54435761.dat.
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(name));
        const QByteArray bytes = next().bytes;
        // NewOnly refuses a name that already exists, so no file is overwritten; on a failure the
        // files written before it stay in the folder.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
        name = nameAfter(name);
    }
    return true;
}

} // namespace testgen
