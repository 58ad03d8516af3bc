#pragma once

#include "collect/Store.h"
#include "collect/SurveyInfo.h"
#include "platform/LineList.h"
#include "results/PageAnswers.h"
#include "results/PageRules.h"
#include "results/ResultsFile.h"
#include "results/ResultsReader.h"
#include "setup/StartRules.h"
#include "support/ResultsGenerator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

// A small store of known respondents for the export and report tests. Every respondent is
// a results file saved by the program's own writer (the response sheet's bytes through
// results::saveNew), read back by the collector's reader and added as the collector adds
// it, so the store holds what collecting real files gives. The known respondents answer a
// few pages each, which the questionnaire would not let them do: the reader here checks
// every line against the bank but leaves out the rules of the pages (made-up respondents
// for the tables, not whole questionnaires); whole() makes one a whole questionnaire.
namespace exportfixture {

// The collector's shapes without the banks' page rules.
inline const results::ShapeLookup &linesOnly()
{
    static const std::map<int, results::SurveyShape> shapes = [] {
        std::map<int, results::SurveyShape> out;
        for (const collect::SurveyInfo &s : collect::surveys()) {
            results::SurveyShape shape = s.shape;
            shape.table.clear(); // no kind codes: no page refuses
            out.emplace(s.code, std::move(shape));
        }
        return out;
    }();
    static const results::ShapeLookup lookup = [](int code) -> const results::SurveyShape * {
        const auto it = shapes.find(code);
        return it == shapes.end() ? nullptr : &it->second;
    };
    return lookup;
}

struct Respondent
{
    int survey = 0;
    int age = 1;
    int territory = 1; // 1..40
    QDate date;
    QStringList answers; // "page,row,value"
};

// Saves the sheet as a results file in folder, reads it back and adds it to the store.
inline bool addFile(collect::Store &store, const collect::IncomingFile &in, QString *error)
{
    if (!store.begin(error))
        return false;
    store.add(in);
    return store.commit(error);
}

// Saves the respondent's sheet as a results file in folder and reads it back as the
// collector would find it.
inline bool saved(const QString &folder, const Respondent &r, collect::IncomingFile &in, QString *error)
{
    LineList sheet;
    for (const QString &line : start::headerLines(r.date, quint8(r.survey), quint8(r.age), r.territory - 1))
        sheet.append(line);
    for (const QString &line : r.answers)
        sheet.append(line);
    static int clock = 0;
    const results::SaveResult result =
        results::saveNew(folder, QStringLiteral("%1.dat").arg(10000000 + ++clock), sheet.toBytes());
    if (!result.ok) {
        *error = result.error;
        return false;
    }
    QFile file(QDir(folder).filePath(result.fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    const results::ReadOutcome read = results::readResults(bytes, linesOnly());
    if (!read.ok) {
        *error = QStringLiteral("%1: строка %2: %3").arg(result.fileName).arg(read.line).arg(read.reason);
        return false;
    }
    in.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    in.fileName = result.fileName;
    in.source = QDir(folder).filePath(result.fileName);
    in.parsed = read.file;
    return true;
}

inline bool add(collect::Store &store, const QString &folder, const Respondent &r, QString *error)
{
    collect::IncomingFile in;
    return saved(folder, r, in, error) && addFile(store, in, error);
}

// The store the tests export from, in its own folder.
inline std::unique_ptr<collect::Store> openStore(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    return collect::Store::open(QDir(folder).filePath(QStringLiteral("results.sqlite")), error);
}

// A file of the seeded generator as the collector finds it.
inline collect::IncomingFile incoming(const testgen::Generated &g, const QString &source)
{
    collect::IncomingFile in;
    in.sha256 = QString::fromLatin1(QCryptographicHash::hash(g.bytes, QCryptographicHash::Sha256).toHex());
    in.fileName = source.section(QLatin1Char('/'), -1);
    in.source = source;
    in.parsed = g.parsed;
    return in;
}

// The respondent with every page the questionnaire would refuse answered in full instead: its
// first tick row, every list its first item (a ranking its ranks in row order).
inline Respondent whole(const Respondent &r)
{
    const collect::SurveyInfo *info = collect::survey(r.survey);
    Respondent out = r;
    out.answers.clear();
    bool previousAnswered = false;
    for (const collect::PageInfo &page : info->pages) {
        const QString prefix = QString::number(page.page) + QLatin1Char(',');
        QStringList lines;
        PageAnswers given;
        for (const QString &line : r.answers) {
            if (!line.startsWith(prefix))
                continue;
            lines << line;
            const QStringList f = line.split(QLatin1Char(','));
            const int row = f.at(1).toInt();
            const results::RowShape::Kind kind =
                info->shape.pages[std::size_t(page.page - 1)].rows[std::size_t(row - 1)].kind;
            if (kind == results::RowShape::List)
                given.setSelection(row, f.at(2).toInt() - 1);
            else
                given.setTicked(row, true);
        }
        const rules::Verdict v = rules::checkAnswers(info->shape.table, page.page - 1, given, previousAnswered);
        if (v.outcome == rules::Verdict::Refuse || !rules::ticksPossible(info->shape.table.row(page.page - 1), given)) {
            lines.clear();
            int rank = 0;
            bool ticked = false;
            for (const collect::RowInfo &row : page.rows) {
                if (row.kind == results::RowShape::List)
                    lines << prefix + QStringLiteral("%1,%2").arg(row.row).arg(page.kind == kind::Ranking ? ++rank : 1);
                else if (row.kind == results::RowShape::Tick && !ticked && page.scaleItems.isEmpty()) {
                    lines << prefix + QStringLiteral("%1,1").arg(row.row);
                    ticked = true;
                }
            }
            if (lines.isEmpty() && !page.rows.empty()) // a page of one free-text row
                lines << prefix + QStringLiteral("%1,").arg(page.rows.front().row);
        }
        previousAnswered = !lines.isEmpty();
        out.answers << lines;
    }
    return out;
}

// The known part of the fixture: four parents of survey 16 (general education), two
// respondents of the 1st grade (22), one of survey 34.
inline std::vector<Respondent> known()
{
    const QDate d(2026, 3, 5);
    return {
        {16,
         1,
         1,
         d,
         {QStringLiteral("1,1,1"), QStringLiteral("1,2,2"), QStringLiteral("1,3,3"), QStringLiteral("1,4,4"),
          QStringLiteral("1,5,5"), QStringLiteral("1,6,6"), QStringLiteral("1,7,7"), QStringLiteral("1,8,8"),
          QStringLiteral("1,9,другое, с запятой и \"кавычками\""), QStringLiteral("2,1,1"), QStringLiteral("9,1,1"),
          QStringLiteral("9,2,1"), QStringLiteral("28,1,1"), QStringLiteral("28,2,2"),
          QStringLiteral("33,3,<script>alert(1)</script> & лицей")}},
        {16,
         1,
         1,
         d.addDays(1),
         {QStringLiteral("1,1,8"), QStringLiteral("1,2,7"), QStringLiteral("1,3,6"), QStringLiteral("1,4,5"),
          QStringLiteral("1,5,4"), QStringLiteral("1,6,3"), QStringLiteral("1,7,2"), QStringLiteral("1,8,1"),
          QStringLiteral("2,1,1"), QStringLiteral("28,1,1")}},
        {16, 1, 5, d.addDays(2), {QStringLiteral("2,3,1"), QStringLiteral("9,1,1")}},
        {16, 1, 5, d.addDays(3), {QStringLiteral("2,3,1"), QStringLiteral("28,1,3")}},
        {22, 3, 2, d, {QStringLiteral("1,1,1"), QStringLiteral("45,1,Всё хорошо")}},
        {22, 7, 2, d, {}},
        {34, 23, 40, d, {QStringLiteral("1,2,1"), QStringLiteral("45,1,замечаний нет")}},
    };
}

} // namespace exportfixture
