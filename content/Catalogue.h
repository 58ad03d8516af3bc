#pragma once

#include "results/Survey.h"

#include <optional>

#include <QString>

// Every survey the program carries, by survey code 10..36: nine questionnaires times three
// respondent categories. The numbering is written into every results file.
namespace catalogue {

enum class Family { None, Social, Satisfaction };

struct Entry
{
    quint8 code = 0;
    int questionnaire = -1; // index in the start window's questionnaire list
    int category = -1;      // 0 parent, 1 teacher, 2 student
    const char16_t *caption = nullptr;
    int pages = 0;
    Family family = Family::None;
    bool closingPage = false; // social banks: a remarks page after the last statement
};

constexpr int FirstCode = 10;
constexpr int LastCode = 36;

// The entry of a code; an entry with family None for 15, 21, 24 and codes outside 10..36.
const Entry &entry(int surveyCode);

bool hasBank(int surveyCode);

using Loader = Survey (*)();

// The loader of a code, or nullptr.
Loader loaderFor(int surveyCode);

// The survey of a code by its loader; nothing for a code without a bank.
std::optional<Survey> load(int surveyCode);

// clang-format off
#define VESPRA_SURVEY_CODES(X) \
    X(10) X(11) X(12) X(13) X(14) X(16) X(17) X(18) X(19) X(20) X(22) X(23) \
    X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36)
// clang-format on
#define VESPRA_DECLARE_LOADER(N) Survey LoadBank##N();
VESPRA_SURVEY_CODES(VESPRA_DECLARE_LOADER)
#undef VESPRA_DECLARE_LOADER

} // namespace catalogue
