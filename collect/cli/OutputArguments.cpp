#include "collect/cli/OutputArguments.h"

#include "collect/SurveyInfo.h"
#include "results/ResultCodes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace collect {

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

static bool readDate(const QString &text, QDate &date, QString &error)
{
    const QString t = text.trimmed();
    date = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid())
        date = QDate::fromString(t, Qt::ISODate);
    if (date.isValid())
        return true;
    error = QStringLiteral("дата — день.месяц.год (01.09.2026) или год-месяц-день (2026-09-01), а не «%1».").arg(text);
    return false;
}

static bool readFilters(const QCommandLineParser &parser, Selection &s, QString &error)
{
    if (parser.isSet(QStringLiteral("from")) && !readDate(parser.value(QStringLiteral("from")), s.from, error))
        return false;
    if (parser.isSet(QStringLiteral("to")) && !readDate(parser.value(QStringLiteral("to")), s.to, error))
        return false;
    if (s.from.isValid() && s.to.isValid() && s.from > s.to) {
        error = QStringLiteral("--from позже, чем --to: ни одна анкета не подойдет.");
        return false;
    }
    for (const QString &value : parser.values(QStringLiteral("age"))) {
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int code = part.trimmed().toInt(&ok);
            if (!ok || code < 1 || code > 99) {
                error = QStringLiteral("код возрастной группы — целое число (1, 2, …), а не «%1».").arg(part);
                return false;
            }
            s.ages.push_back(code);
        }
    }
    if (parser.isSet(QStringLiteral("kindergarten"))) {
        const QString k = parser.value(QStringLiteral("kindergarten")).trimmed().toLower();
        if (k == QLatin1String("yes") || k == QStringLiteral("да"))
            s.kindergarten = 1;
        else if (k == QLatin1String("no") || k == QStringLiteral("нет"))
            s.kindergarten = 2;
        else {
            error = QStringLiteral("--kindergarten: yes или no, а не «%1».").arg(k);
            return false;
        }
    }
    for (const QString &name : parser.values(QStringLiteral("school"))) {
        if (name.simplified().isEmpty()) {
            error = QStringLiteral("--school: укажите название школы.");
            return false;
        }
        s.schools << name.simplified();
    }
    for (const QString &wave : parser.values(QStringLiteral("wave"))) {
        if (!isWaveName(wave.trimmed())) {
            error = QStringLiteral("волна — учебный год вида 2026/27, а не «%1».").arg(wave);
            return false;
        }
        s.waves << wave.trimmed();
    }
    return true;
}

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
    for (const QString &value : parser.values(QStringLiteral("survey")))
        given += value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    given += extraSurveys;
    for (const QString &text : given) {
        int code = 0;
        if (!readSurveyCode(text.trimmed(), code, error))
            return false;
        a.surveys.push_back(code);
    }
    if (parser.isSet(QStringLiteral("territory"))) {
        const QString v = parser.value(QStringLiteral("territory"));
        bool ok = false;
        a.territory = v.toInt(&ok);
        if (!ok || a.territory < 1 || a.territory > codes::TerritoryCount) {
            error = QStringLiteral("номер территории — от 1 до %1, а не «%2».").arg(codes::TerritoryCount).arg(v);
            return false;
        }
    }
    if (!readFilters(parser, a.filters, error))
        return false;
    if (parser.isSet(QStringLiteral("weights"))
        && !readTerritorySizes(parser.value(QStringLiteral("weights")), a.sizes, &error))
        return false;
    a.out = parser.value(QStringLiteral("out"));
    if (a.out.isEmpty()) {
        error = QStringLiteral("укажите, куда записать результат: --out.");
        return false;
    }
    return true;
}

} // namespace collect
