#pragma once

// What an edition of the program presets in the start window, fixed when it is built.
struct Edition
{
    // The respondent category selected and locked at start: 0 parent, 1 teacher, 2 student;
    // -1 for the researchers' edition, which presets and locks nothing.
    int PresetCategoryIndex = 0;

    bool locksLists() const { return PresetCategoryIndex >= 0; }
};

// The questionnaire every respondent edition presets: "Социальный опыт 11 класс".
constexpr int PresetQuestionnaireIndex = 5;
