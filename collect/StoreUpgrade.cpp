#include "collect/StoreUpgrade.h"

namespace collect::upgrade {

void Plan::add(const StoredRespondent &respondent, const std::vector<results::Answer> &answers)
{
    std::vector<results::Answer> now = answers;
    const bool reread = results::rereadAsUtf8(now);
    results::Header header;
    header.date = respondent.startDate;
    header.surveyCode = respondent.survey;
    header.ageCode = respondent.ageCode;
    header.territory = respondent.territory;
    const QString identity = results::identityOf(results::canonicalForm(header, now));
    // Copies are the same content at the same moment: two respondents who gave the same answers
    // at other moments both stay.
    const QString seen = identity + u'/' + momentOf(respondent.fileName);
    if (m_seen.contains(seen)) {
        removed.push_back(respondent.id);
        return;
    }
    m_seen.insert(seen, respondent.id);
    if (identity != respondent.sha256)
        rehashed.emplace_back(respondent.id, identity);
    if (reread)
        repaired.push_back(Repaired{respondent.id, std::move(now)});
}

} // namespace collect::upgrade
