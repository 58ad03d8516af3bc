#include "setup/Program.h"

#include "content/Catalogue.h"
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"
#include "runner/ResultsFile.h"
#include "runner/ResultsReader.h"
#include "setup/StartRules.h"

#include <QApplication>

#include <cstdio>
#include <map>

namespace {

// What a survey's results files may hold, built from its bank the first time a leftover asks.
const results::SurveyShape *surveyShape(int code)
{
    static std::map<int, results::SurveyShape> shapes;
    auto it = shapes.find(code);
    if (it == shapes.end()) {
        const std::optional<Survey> survey = catalogue::load(code);
        if (!survey)
            return nullptr;
        std::vector<int> ages;
        for (const start::AgeGroup &g : start::ageGroups(quint8(code)))
            ages.push_back(g.code);
        it = shapes.emplace(code, results::shapeOf(code, survey->table, survey->lastQuestion, ages)).first;
    }
    return &it->second;
}

bool holdsRespondent(const QByteArray &bytes)
{
    return results::readResults(bytes, &surveyShape).ok;
}

} // namespace

int runProgram(int &argc, char **argv, const Edition &edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    appinfo::installTranslations(app);
    ProgramWindows windows(edition);
    // What a save cut short left in the working folder: a whole respondent gets its name.
    results::recoverLeftovers(windows.state.workingFolder, &holdsRespondent);
    windows.Form1.show();
    return app.exec();
}

int reportStartError(int &argc, char **argv, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vespra"));
    appinfo::installTranslations(app);
    MessageBox::showMessage(nullptr, text);
    return 1;
}
