#pragma once

#include "collect/Store.h"

#include <QHash>

#include <vector>

// The upgrade of a store of schema version 1 to version 2. Version 1 knew a respondent by the
// SHA-256 of the file's bytes, so a copy with other line ends was a second respondent, and it
// read every file as Windows-1251, so a UTF-8 copy's free texts were stored garbled. Version 2
// knows a respondent by the canonical form of the file; the stored rows hold all it needs.
namespace collect::upgrade {

// What the upgrade does, worked out from every stored respondent in ascending id order.
class Plan
{
public:
    void add(const StoredRespondent &respondent, const std::vector<results::Answer> &answers);

    struct Repaired
    {
        qint64 id = 0;
        std::vector<results::Answer> answers; // every answer of the respondent, as they are now read
    };

    // Later copies of a respondent stored before (the first one, the lowest id, stays).
    std::vector<qint64> removed;
    // Respondents whose identity changes: id and the new one.
    std::vector<std::pair<qint64, QString>> rehashed;
    // Respondents whose free texts were UTF-8 read as Windows-1251.
    std::vector<Repaired> repaired;

private:
    QHash<QString, qint64> m_seen;
};

} // namespace collect::upgrade
