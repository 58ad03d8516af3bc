/*
 * Declares the options that output commands have in common and reads them into OutputArguments.
 * addOutputOptions() must have run on the parser before it parses, and readOutputArguments() then
 * takes the values by the same names. Reading stops at the first value refused, with false and a
 * message in error; the arguments may be partly filled by then and are of use only after true.
 */
#include "collect/cli/OutputArguments.h"

#include "collect/Filters.h"
#include "collect/SurveyInfo.h"
#include "results/ResultCodes.h"

#include <QCommandLineParser>

namespace collect {

// The caller words the help for surveys, territory and output, while names and defaults stay the
// same for each command. Only --db has a default, so the other options read as empty when not
// given.
void addOutputOptions(QCommandLineParser &parser, const QString &surveyHelp, const QString &territoryHelp,
                      const QString &outHelp)
{
    parser.addOption(QCommandLineOption(QStringLiteral("db"),
                                        QStringLiteral("База данных: файл SQLite (по умолчанию results.sqlite в "
                                                       "текущей папке) или адрес postgresql://…"),
                                        QStringLiteral("БАЗА"), QStringLiteral("results.sqlite")));
    parser.addOption(QCommandLineOption(QStringLiteral("survey"), surveyHelp, QStringLiteral("КОД")));
    parser.addOption(QCommandLineOption(QStringLiteral("territory"), territoryHelp, QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringLiteral("out"), outHelp, QStringLiteral("КУДА")));
    parser.addOption(QCommandLineOption(QStringLiteral("from"),
                                        QStringLiteral("Только анкеты, начатые в этот день или позже (01.09.2026 или "
                                                       "2026-09-01)."),
                                        QStringLiteral("ДАТА")));
    parser.addOption(QCommandLineOption(QStringLiteral("to"),
                                        QStringLiteral("Только анкеты, начатые в этот день или раньше."),
                                        QStringLiteral("ДАТА")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("age"),
        QStringLiteral("Только эти коды возрастной группы (через запятую; коды анкеты — в таблице age_group и в "
                       "словаре выгрузки)."),
        QStringLiteral("КОД")));
    parser.addOption(QCommandLineOption(QStringLiteral("kindergarten"),
                                        QStringLiteral("Только первоклассники, которые посещали (yes) или не посещали "
                                                       "(no) детский сад (анкета 22)."),
                                        QStringLiteral("yes|no")));
    parser.addOption(QCommandLineOption(QStringLiteral("school"),
                                        QStringLiteral("Только эта школа (название, как при сборе); можно несколько "
                                                       "раз."),
                                        QStringLiteral("НАЗВАНИЕ")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("weights"),
        QStringLiteral("Файл CSV с численностью территорий (в строке номер территории и число учащихся или семей): "
                       "доли региона взвешиваются по территориям, в таблицах — переменная weight."),
        QStringLiteral("ФАЙЛ")));
    parser.addOption(QCommandLineOption(QStringLiteral("wave"),
                                        QStringLiteral("Только эта волна, учебный год вида 2026/27; можно несколько "
                                                       "раз."),
                                        QStringLiteral("ГОД")));
}

// The filters and the territory sizes, read as the window reads its fields; --kindergarten,
// which the window has not.
static bool readFilters(const QCommandLineParser &parser, OutputArguments &a, QString &error)
{
    FilterFields fields;
    fields.from = parser.value(QStringLiteral("from"));
    fields.to = parser.value(QStringLiteral("to"));
    // values() gathers each occurrence, so repeated --age, --school and --wave add up. The options
    // read with value() keep only the last one given.
    fields.ages = parser.values(QStringLiteral("age"));
    fields.schools = parser.values(QStringLiteral("school"));
    fields.waves = parser.values(QStringLiteral("wave"));
    fields.sizes = parser.value(QStringLiteral("weights"));
    // An empty file name would look like an absent option, and the result would come out
    // unweighted without a word.
    if (parser.isSet(QStringLiteral("weights")) && fields.sizes.isEmpty()) {
        error = QStringLiteral("--weights: укажите файл.");
        return false;
    }
    // This is the overload that takes FilterFields, not a call of this function to itself.
    if (!readFilters(fields, a.filters, a.sizes, &error))
        return false;
    // Without the option the field keeps the value it had. The words are compared trimmed and in
    // lower case, so "YES" and "да" both give 1, "No" and "нет" give 2, and another word is
    // refused, an empty one included.
    if (parser.isSet(QStringLiteral("kindergarten"))) {
        const QString k = parser.value(QStringLiteral("kindergarten")).trimmed().toLower();
        if (k == QLatin1String("yes") || k == QStringLiteral("да"))
            a.filters.kindergarten = 1;
        else if (k == QLatin1String("no") || k == QStringLiteral("нет"))
            a.filters.kindergarten = 2;
        else {
            error = QStringLiteral("--kindergarten: yes или no, а не «%1».").arg(k);
            return false;
        }
    }
    return true;
}

// Accepts a number only if survey() knows it. code is written even on failure, with 0 for text
// that is not a number, so it may be used only after true.
bool readSurveyCode(const QString &text, int &code, QString &error)
{
    bool ok = false;
    code = text.toInt(&ok);
    if (ok && survey(code))
        return true;
    error = QStringLiteral("нет анкеты с кодом «%1»: %2.").arg(text, codes::ValidSurveyCodes);
    return false;
}

bool readOutputArguments(const QCommandLineParser &parser, const QStringList &extraSurveys, OutputArguments &a,
                         QString &error)
{
    a.db = parser.value(QStringLiteral("db"));
    // "--survey 16,34", "--survey 16 --survey 34" and, where the command allows it, "--survey 16 34"
    QStringList given;
    // Empty parts are dropped, so "16,,34" gives two codes. The loose words follow the option's
    // values: "--survey 16,34 22" becomes 16, 34, 22 in that order, and a code given twice stays
    // twice.
    for (const QString &value : parser.values(QStringLiteral("survey")))
        given += value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    given += extraSurveys;
    for (const QString &text : given) {
        int code = 0;
        // Trimmed here because splitting keeps the spaces of a quoted list such as "16, 34".
        if (!readSurveyCode(text.trimmed(), code, error))
            return false;
        a.surveys.push_back(code);
    }
    // Left alone when the option is absent. When it is given, both ends of the range are allowed,
    // and 0 is refused like a word or an empty value.
    if (parser.isSet(QStringLiteral("territory"))) {
        const QString v = parser.value(QStringLiteral("territory"));
        bool ok = false;
        a.territory = v.toInt(&ok);
        if (!ok || a.territory < 1 || a.territory > codes::TerritoryCount) {
            // The user's text is filled in last, so a percent sign and digit inside it are not
            // replaced by a later arg().
            error = QStringLiteral("номер территории — от 1 до %1, а не «%2».").arg(codes::TerritoryCount).arg(v);
            return false;
        }
    }
    if (!readFilters(parser, a, error))
        return false;
    a.out = parser.value(QStringLiteral("out"));
    // The parser has no notion of a required option, so the absence of --out is found here, after
    // the other values have been checked. An empty --out is refused in the same way.
    if (a.out.isEmpty()) {
        error = QStringLiteral("укажите, куда записать результат: --out.");
        return false;
    }
    return true;
}

} // namespace collect
