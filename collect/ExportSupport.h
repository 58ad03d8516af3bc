#pragma once

#include "collect/Export.h"

#include <QFile>
#include <QString>

// What the three exports share: the surveys, the files written under a temporary name,
// progress.
namespace collect::exportsupport {

// Makes the folder where it is missing; false and the reason (the system's, named) where it
// cannot be made.
bool prepareFolder(const QString &folder, QString *error);

// The temporary name a file is written under before it takes its own.
QString partName(const QString &finalPath);

// Gives the written file its name, replacing an earlier export of that name.
bool publish(const QString &partPath, const QString &finalPath, QString *error);

// A message naming the file and the reason.
QString fileError(const QString &path, const QString &reason);

class Progress
{
public:
    Progress(const std::function<void(qint64, qint64)> &report, qint64 total) : m_report(report), m_total(total) { }
    void step()
    {
        ++m_done;
        if (m_report && (m_done % 512 == 0 || m_done == m_total))
            m_report(m_done, m_total);
    }
    void start()
    {
        if (m_report)
            m_report(m_done, m_total);
    }

private:
    std::function<void(qint64, qint64)> m_report;
    qint64 m_total = 0;
    qint64 m_done = 0;
};

// The number of respondents of the surveys under the selection (its territory).
bool countRespondents(Store &store, const std::vector<int> &codes, const Selection &selection, qint64 &total,
                      QString *error);

Selection oneSurvey(const Selection &selection, int code);

// The note for a table with single-choice questions answered twice (files edited by hand).
QString doubledNote(const QString &path, qint64 count);

} // namespace collect::exportsupport
