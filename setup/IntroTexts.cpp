/*
 * Turns a survey code into the list of paragraphs that introduce its questionnaire. The wording is
 * held once, as UTF-16 literals, and linesOf assembles each introduction by listing pointers to
 * them in display order, with a null pointer for an empty line. linesFor is the way in from
 * outside: it converts those pointers to QString and keeps their order. Since many codes share the
 * same literals, editing one text changes every introduction that lists it. A code that is not
 * listed gives an empty list, not an error.
 */
#include "setup/IntroTexts.h"

#include <vector>

namespace intro {
namespace {

// The texts of the introduction; each becomes one paragraph. Some keep the double blanks
// they have always had.
const char16_t *const anonymity = u"Анкета носит анонимный характер. Ответы на вопросы анкеты будут использованы "
                                  u"ТОЛЬКО в научных целях и в обобщенном виде.";
// Shared by every parents' introduction, codes 10, 13 and 16 as well as the social experience ones
// from 19 on.
const char16_t *const headingParents = u"АНКЕТА ДЛЯ РОДИТЕЛЕЙ";
const char16_t *const themeAdditional = u"Удовлетворенность населения качеством дополнительного образования";
// Adjacent literals are joined with nothing between them, so each piece except the last must end
// in a blank or two words would run together.
const char16_t *const greetParentsAdditional =
    u"Уважаемые родители! Просим Вас ответить на вопросы анкеты, которая направлена на изучение удовлетворенности "
    u"населения качеством дополнительного образования. Ваше мнение поможет разработать мероприятия по "
    u"совершенствованию системы образования Кемеровской области.";
// Used for codes 10 to 18 only. The later introductions take answerAllToSaveChoices or
// answerAllGrade4, which end differently, so a change of this rule has to be made in all three.
const char16_t *const answerAllToSave =
    u"Просим Вас ответить на ВСЕ вопросы, потому что только в этом случае возможно сохранение анкеты.";
const char16_t *const howToTick = u"Для ответа на вопрос Вам необходимо поставить галочку в специальном окошке "
                                  u"напротив выбранного Вами варианта ответа. Для ответов на вопросы, предполагающих "
                                  u"выбор нескольких вариантов, в скобках имеются дополнительные инструкции.";
// Listed only for codes 10 to 18, together with howToTick; the social experience introductions
// have neither and give a rating instruction instead.
const char16_t *const otherVariant = u"При выборе варианта ответа \"другое\" Вам необходимо отобразить текст своего "
                                     u"варианта в специально выведенном окошке.";
// Every introduction except that of code 27 lists this text; code 27 has its own wording in
// goBackGrade4. The button name quoted here appears in both.
const char16_t *const goBack =
    u"Программа электронного анкетирования предполагает возможность неоднократного возврата к  вопросам при помощи "
    u"кнопки \"Предыдущий\", если Вы не уверены в варианте ответа и решили изменить его.";
const char16_t *const noTimeLimit = u"Время для заполнения анкеты не ограничено программой.";
// Closes every introduction and names the button that TInfoForm captions itself, so the quoted
// name and that caption have to change together.
const char16_t *const startWithOk = u"Переход к анкетированию осуществляется с нажатия кнопки \"ОК\".";
// Singular, for codes 11 and 17. The plural headingTeachers is a separate text for the social
// experience surveys, and the two names differ by one letter.
const char16_t *const headingTeacher = u"АНКЕТА ДЛЯ УЧИТЕЛЯ";
const char16_t *const greetTeachersAdditional =
    u"Уважаемые учителя! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством дополнительного образования. Ваше мнение поможет разработать мероприятия по "
    u"совершенствованию системы образования Кемеровской области.";
// Singular again, for codes 12 and 18; headingPupils is the plural used by codes 30, 33 and 36.
const char16_t *const headingPupil = u"АНКЕТА ДЛЯ ОБУЧАЮЩЕГОСЯ";
const char16_t *const greetPupilsAdditional =
    u"Уважаемые ребята! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством дополнительного образования. Ваше мнение поможет разработать мероприятия по "
    u"совершенствованию системы образования Кемеровской области.";
const char16_t *const themePreschool = u"Удовлетворенность населения качеством дошкольного образования";
const char16_t *const greetParentsPreschool =
    u"Уважаемые родители! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством дошкольного образования. Ваше мнение поможет разработать мероприятия по совершенствованию "
    u"системы образования Кемеровской области.";
const char16_t *const headingEducators = u"АНКЕТА ДЛЯ ВОСПИТАТЕЛЕЙ";
const char16_t *const greetEducatorsPreschool =
    u"Уважаемые воспитатели! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством дошкольного образования. Ваше мнение поможет разработать мероприятия по совершенствованию "
    u"системы образования Кемеровской области.";
// Theme line of codes 16 to 18; as with the two themes before it, the greetings that go with it
// repeat the subject in their own words, so both need the same edit.
const char16_t *const themeGeneral = u"Удовлетворенность населения качеством общего образования";
const char16_t *const greetParentsGeneral =
    u"Уважаемые родители! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством общего образования. Ваше мнение поможет разработать мероприятия по совершенствованию системы "
    u"образования Кемеровской области.";
const char16_t *const greetTeachersGeneral =
    u"Уважаемые учителя! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством общего образования. Ваше мнение поможет разработать мероприятия по совершенствованию системы "
    u"образования Кемеровской области.";
const char16_t *const greetPupilsGeneral =
    u"Уважаемые ребята! Просим Вас ответить на вопросы анкеты, которая направлена на изучение  удовлетворенности "
    u"населения качеством общего образования. Ваше мнение поможет разработать мероприятия по совершенствованию системы "
    u"образования Кемеровской области.";
// Theme line of every listed code from 19 on, whoever the respondent is.
const char16_t *const themeSocial = u"Оценка сформированности социального опыта";
const char16_t *const greetParentsSocial =
    u"Уважаемые родители! Просим Вас ответить на вопросы анкеты, которая направлена на изучение сформированности "
    u"социального опыта детей. Ваше мнение поможет разработать мероприятия по совершенствованию системы образования "
    u"Кемеровской области.";
// Parents rate their own child, while rateMostChildren asks teaching staff to judge by the
// majority of children.
const char16_t *const rateYourChild =
    u"Оцените каждое утверждение по результатам наблюдения за Вашим ребенком, поставив галочку в специальном окошке "
    u"напротив выбранного Вами варианта ответа.";
const char16_t *const answerAllToSaveChoices = u"Просим Вас ответить на ВСЕ вопросы, потому что только в этом случае "
                                               u"возможно сохранение выбранных Вами вариантов.";
// Heading and greeting for code 20 alone; the other teaching staff introductions of this theme
// address teachers and speak of pupils instead of children.
const char16_t *const headingPedagogues = u"АНКЕТА ДЛЯ ПЕДАГОГОВ";
const char16_t *const greetPedagoguesSocial =
    u"Уважаемые педагоги! Просим Вас ответить на вопросы анкеты, которая направлена на изучение сформированности "
    u"социального опыта детей. Ваше мнение поможет разработать мероприятия по совершенствованию системы образования "
    u"Кемеровской области.";
const char16_t *const rateMostChildren = u"Оцените каждое утверждение с позиции большинства детей, поставив галочку в "
                                         u"специальном окошке напротив выбранного Вами варианта ответа.";
const char16_t *const headingTeachers = u"АНКЕТА ДЛЯ УЧИТЕЛЕЙ";
const char16_t *const greetTeachersSocial =
    u"Уважаемые учителя! Просим Вас ответить на вопросы анкеты, которая направлена на изучение сформированности "
    u"социального опыта обучающихся. Ваше мнение поможет разработать мероприятия по совершенствованию системы "
    u"образования Кемеровской области.";
// The texts for code 27 address one child in the familiar form, so the instructions that other
// introductions share are repeated here in that form instead of being reused.
const char16_t *const headingGrade4 = u"АНКЕТА ДЛЯ ОБУЧАЮЩИХСЯ 4-х классов";
const char16_t *const greetGrade4 = u"Дорогой друг! Предлагаем тебе принять участие в очень важном исследовании. Мы "
                                    u"хотим узнать о том, что ты знаешь и умеешь, о твоих интересах и о многом другом.";
const char16_t *const tickGrade4 =
    u"Напротив каждого утверждения поставь, пожалуйста, галочку в той графе, которая соответствует твоему выбору.";
const char16_t *const answerAllGrade4 = u"Просим тебя ответить на ВСЕ вопросы, потому что только в этом случае "
                                        u"возможно сохранение выбранных тобой вариантов.";
const char16_t *const goBackGrade4 =
    u"Программа электронного анкетирования предполагает возможность неоднократного возврата к  вопросам при помощи "
    u"кнопки \"Предыдущий\", если ты не уверен в варианте ответа и решил изменить его.";
const char16_t *const headingPupils = u"АНКЕТА ДЛЯ ОБУЧАЮЩИХСЯ";
const char16_t *const greetPupilsSocial =
    u"Уважаемые ребята! Предлагаем вам принять участие в очень важном исследовании -  изучении социального опыта. Ваши "
    u"ответы помогут проанализировать сложившуюся в образовании ситуацию, оценить качество получаемого Вами "
    u"образования.";
// Pupils rate the statements for themselves, so neither a child nor a majority is mentioned,
// unlike in the parents' and teachers' instructions.
const char16_t *const ratePupils = u"Оцените, пожалуйста, каждое утверждение, поставив галочку в специальном окошке "
                                   u"напротив выбранного Вами варианта ответа.";

// The eleven lines of each introduction; nullptr is an empty line.
using Lines = std::vector<const char16_t *>;
// A named null pointer keeps the lists below readable; linesFor tests for it before converting.
const char16_t *const blank = nullptr;

// clang-format off
Lines linesOf(int code)
{
    // Two layouts both come to eleven entries. Codes 10 to 18 have one empty line, in fourth
    // place, and differ only in heading, theme and greeting. Codes from 19 on have empty lines in
    // second and fifth place and one instruction fewer.
    switch (code) {
    case 10: return {anonymity, headingParents, themeAdditional, blank, greetParentsAdditional, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 11: return {anonymity, headingTeacher, themeAdditional, blank, greetTeachersAdditional, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 12: return {anonymity, headingPupil, themeAdditional, blank, greetPupilsAdditional, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 13: return {anonymity, headingParents, themePreschool, blank, greetParentsPreschool, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 14: return {anonymity, headingEducators, themePreschool, blank, greetEducatorsPreschool, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 16: return {anonymity, headingParents, themeGeneral, blank, greetParentsGeneral, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 17: return {anonymity, headingTeacher, themeGeneral, blank, greetTeachersGeneral, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    case 18: return {anonymity, headingPupil, themeGeneral, blank, greetPupilsGeneral, answerAllToSave, howToTick, otherVariant, goBack, noTimeLimit, startWithOk};
    // One introduction serves six codes, so giving one of them its own text means taking it out of
    // this group first.
    case 19: case 22: case 25: case 28: case 31: case 34:
        return {anonymity, blank, headingParents, themeSocial, blank, greetParentsSocial, rateYourChild, answerAllToSaveChoices, goBack, noTimeLimit, startWithOk};
    case 20: return {anonymity, blank, headingPedagogues, themeSocial, blank, greetPedagoguesSocial, rateMostChildren, answerAllToSaveChoices, goBack, noTimeLimit, startWithOk};
    case 23: case 26: case 29: case 32: case 35:
        return {anonymity, blank, headingTeachers, themeSocial, blank, greetTeachersSocial, rateMostChildren, answerAllToSaveChoices, goBack, noTimeLimit, startWithOk};
    // Stands apart from the pupils' group below: for example, 27 gets the familiar wording while
    // 30 gets headingPupils and greetPupilsSocial.
    case 27: return {anonymity, blank, headingGrade4, themeSocial, blank, greetGrade4, tickGrade4, answerAllGrade4, goBackGrade4, noTimeLimit, startWithOk};
    case 30: case 33: case 36:
        return {anonymity, blank, headingPupils, themeSocial, blank, greetPupilsSocial, ratePupils, answerAllToSaveChoices, goBack, noTimeLimit, startWithOk};
    // Reached by codes outside 10 to 36 and by the gaps 15, 21 and 24. The empty list leaves the
    // introduction window without text.
    default: return {};
    }
}

// clang-format on

} // namespace

// Gives one string per entry, in the same order. For code 10 the result has eleven strings, the
// fourth of them empty; for code 15 it has none.
QStringList linesFor(int surveyCode)
{
    QStringList out;
    // The list is a temporary that lives until the loop ends, and its pointers refer to literals
    // that last as long as the program.
    for (const char16_t *text : linesOf(surveyCode))
        out.append(text ? QString::fromUtf16(text) : QString());
    return out;
}

} // namespace intro
