#include "collect/cli/OutputArguments.h"

#include "collect/SurveyInfo.h"
#include "runner/ResultCodes.h"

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
    a.out = parser.value(QStringLiteral("out"));
    if (a.out.isEmpty()) {
        error = QStringLiteral("укажите, куда записать результат: --out.");
        return false;
    }
    return true;
}

std::unique_ptr<Store> openStoreToRead(const QString &location, QString &error, const UpgradeNotice &upgrading)
{
    if (!isServerLocation(location) && !QFileInfo(location).isFile()) {
        error = QStringLiteral("%1: базы данных нет (соберите файлы результатов командой vespra-collect или укажите --db).")
                    .arg(QDir::toNativeSeparators(location));
        return nullptr;
    }
    QString why;
    std::unique_ptr<Store> store = Store::open(location, &why, upgrading);
    if (!store)
        error = QStringLiteral("Базу данных не удается открыть: %1").arg(why);
    return store;
}

} // namespace collect
