/*
 * Keeps the collected respondents in a vector in the process and serves the collector's store
 * interface from it. add() copies the parts of an incoming file that a stored respondent needs,
 * and the reading methods walk the vector in the order of adding, filtered by selected().
 * Transactions have no effect here: begin() and commit() just succeed and rollback() leaves the
 * entries as they are, so an added file can be read at once. No method writes to its error string.
 */
#pragma once

#include "collect/Store.h"

#include <QCryptographicHash>

// A store held in memory, for the export tests until a database is at hand.
class MemoryStore : public collect::Store
{
public:
    QString displayLocation() const override { return QStringLiteral("память"); }
    bool begin(QString *) override { return true; }
    Added add(const collect::IncomingFile &file) override
    {
        // The hash of the bytes decides what a duplicate is, so the same file under another name
        // is turned down before it takes an id.
        for (const Entry &e : m_entries) {
            if (e.r.sha256 == file.sha256)
                return Added::AlreadyCollected;
        }
        Entry e;
        // Ids run from 1, and since no entry is removed, none is given twice.
        e.r.id = qint64(m_entries.size()) + 1;
        e.r.sha256 = file.sha256;
        e.r.fileName = file.fileName;
        e.r.source = file.source;
        e.r.survey = file.parsed.header.surveyCode;
        e.r.startDate = file.parsed.header.date;
        e.r.ageCode = file.parsed.header.ageCode;
        e.r.territory = file.parsed.header.territory;
        e.r.collectedAt = QDateTime::currentDateTimeUtc();
        e.answers = file.parsed.answers;
        // Visitors get answers by page, then row, whatever order the file had: 2,1 before 2,3
        // before 9,1.
        std::sort(e.answers.begin(), e.answers.end(), [](const results::Answer &a, const results::Answer &b) {
            return a.page != b.page ? a.page < b.page : a.row < b.row;
        });
        m_entries.push_back(std::move(e));
        return Added::New;
    }
    bool commit(QString *) override { return true; }
    void rollback() override {}
    qint64 respondentCount(const collect::Selection &s, QString *) override
    {
        qint64 n = 0;
        for (const Entry &e : m_entries)
            n += selected(s, e.r);
        return n;
    }
    std::vector<int> surveysPresent(QString *) override
    {
        std::vector<int> out;
        for (const Entry &e : m_entries) {
            if (std::find(out.begin(), out.end(), e.r.survey) == out.end())
                out.push_back(e.r.survey);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // A visitor that returns false ends the walk early, which still counts as success.
    bool forEachRespondent(const collect::Selection &s, const Visitor &visit, QString *) override
    {
        for (const Entry &e : m_entries) {
            if (selected(s, e.r) && !visit(e.r, e.answers))
                break;
        }
        return true;
    }

private:
    struct Entry
    {
        collect::StoredRespondent r;
        std::vector<results::Answer> answers;
    };
    static bool selected(const collect::Selection &s, const collect::StoredRespondent &r)
    {
        // An empty survey list selects all surveys and territory 0 all territories; otherwise both
        // conditions must hold.
        if (!s.surveys.empty() && std::find(s.surveys.begin(), s.surveys.end(), r.survey) == s.surveys.end())
            return false;
        return s.territory == 0 || r.territory == s.territory;
    }
    std::vector<Entry> m_entries;
};
