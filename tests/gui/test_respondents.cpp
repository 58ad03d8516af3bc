// Random respondents on every survey: seeded runs drive the real questionnaire window with
// clicks of every mouse button, list picks, Space and Enter, the three buttons, the close box
// and the free-text dialog closed every way with awkward text, one respondent after another
// in one process. After every step the sheet holds its four header lines and only well-formed
// lines of existing pages and rows; every page the next button accepted obeys its kind; a
// saved file reads back through the collector's reader to exactly the sheet; nothing of one
// respondent shows for the next.
// VESPRA_RESPONDENTS=N runs N respondents per survey (default 3), VESPRA_SEED=S starts the
// seeds at S.

#include "GuiHelpers.h"
#include "collect/SurveyInfo.h"
#include "content/Catalogue.h"
#include "platform/Cp1251.h"
#include "runner/PageRules.h"
#include "runner/ResultsFile.h"
#include "runner/ResultsReader.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <set>

namespace {

// Answers the free-text dialog whenever it shows, inside its own modal loop.
class DialogAnswerer : public QObject
{
public:
    std::function<void(TOtvetForm *)> act;
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *d = qobject_cast<TOtvetForm *>(watched)) {
                ++shows;
                QTimer::singleShot(0, d, [this, d] {
                    if (act)
                        act(d);
                    // A dialog the answer did not close would hold the test for ever.
                    if (d->isVisible()) {
                        stuck = true;
                        d->reject();
                    }
                });
            }
        }
        return false;
    }

public:
    bool stuck = false;
};

QString randomText(QRandomGenerator &rng)
{
    static const QStringList pieces = {
        QStringLiteral("ответ"),
        QStringLiteral("кружок"),
        QStringLiteral("Ёлка"),
        QStringLiteral(","),
        QStringLiteral(", "),
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\t"),
        QString(QChar(0)),
        QString(QChar(1)),
        QString(QChar(0x7f)),
        QString(QChar(0x9c)),
        QStringLiteral("\U0001F600"),
        QStringLiteral("漢字"),
        QStringLiteral("café"),
        QStringLiteral("\u2028"),
        QStringLiteral("№ 5"),
        QStringLiteral("«да»"),
        QStringLiteral(" "),
        QStringLiteral("e\u0301"),
    };
    QString out;
    const int count = rng.bounded(20) == 0 ? 2000 : int(rng.bounded(8));
    for (int i = 0; i < count; ++i)
        out += pieces.at(rng.bounded(int(pieces.size())));
    if (count == 2000)
        out = out.left(10000);
    return out;
}

bool hasControl(const QString &s)
{
    for (QChar c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

} // namespace

class TestRespondents : public QObject
{
    Q_OBJECT
private slots:
    void everySurveyUnderRandomRespondents();

private:
    struct Run;
    QString step(Run &run);
    QString checkSheet(const Run &run) const;
    QString checkAccepted(const Run &run, int page) const;
    QString startRespondent(Run &run);
    TAnswersForm &form() { return m_w->AnswersForm; }
    QStringList visibleTicks() const;
    QStringList visibleLists() const;

    std::unique_ptr<gui::TestFolder> m_dir;
    std::unique_ptr<ProgramWindows> m_w;
    DialogAnswerer m_answerer;
    qint64 m_steps = 0;
    int m_saved = 0, m_abandoned = 0, m_failedSaves = 0, m_refused = 0, m_dialogs = 0;
};

struct TestRespondents::Run
{
    int code = 0;
    quint32 seed = 0;
    QRandomGenerator rng;
    results::SurveyShape shape;
    QStringList header;
    bool saveFailed = false;  // the window's last save failed: exit must say so
    bool breakFolder = false; // this respondent's first save meets a missing folder
    bool over = false;
};

QStringList TestRespondents::visibleTicks() const
{
    QStringList out;
    for (int n = 1; n <= 14; ++n)
        if (m_w->AnswersForm.row(n).radio->isVisible())
            out << QString::number(n);
    return out;
}

QStringList TestRespondents::visibleLists() const
{
    QStringList out;
    for (int n = 1; n <= 14; ++n)
        if (m_w->AnswersForm.row(n).box->isVisible())
            out << QString::number(n);
    return out;
}

QString TestRespondents::startRespondent(Run &run)
{
    ProgramState &s = m_w->state;
    s.surveyCode = quint8(run.code);
    s.responseSheet = std::make_unique<ResponseSheet>();
    const QList<start::AgeGroup> ages = start::ageGroups(quint8(run.code));
    const int age = ages.at(run.rng.bounded(int(ages.size()))).code;
    run.header = start::headerLines(QDate(2026, 12, 22), quint8(run.code), quint8(age), int(run.rng.bounded(40)));
    for (const QString &h : run.header)
        s.responseSheet->append(h);
    form().show();
    // Nothing of the respondent before.
    if (s.currentQuestion != 0 || !(form().readControls() == PageAnswers()))
        return QStringLiteral("a new respondent starts with answers on page 1");
    if (form().windowTitle() != QString::fromUtf16(catalogue::entry(run.code).caption))
        return QStringLiteral("caption %1").arg(form().windowTitle());
    if (form().PrevBut->isEnabled() || !form().ExitBut->isEnabled() || !form().NextBut->isEnabled())
        return QStringLiteral("buttons of a new respondent");
    run.shape = results::shapeOf(run.code, s.questionTable, s.lastQuestion, {});
    return {};
}

QString TestRespondents::checkSheet(const Run &run) const
{
    const QStringList lines = m_w->state.responseSheet->lines();
    if (lines.mid(0, 4) != run.header)
        return QStringLiteral("header lines: %1").arg(lines.mid(0, 4).join(QLatin1Char('|')));
    std::set<std::pair<int, int>> seen;
    static const QRegularExpression form(QStringLiteral("^(\\d+),(\\d+),(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QRegularExpressionMatch m = form.match(line);
        if (!m.hasMatch())
            return QStringLiteral("line %1 not page,row,value").arg(line.left(80));
        const int page = m.captured(1).toInt(), row = m.captured(2).toInt();
        const QString value = m.captured(3);
        if (page < 1 || page > int(run.shape.pages.size()) || row < 1 || row > 14)
            return QStringLiteral("line %1 of no page or row").arg(line.left(80));
        if (!seen.insert({page, row}).second)
            return QStringLiteral("two lines for %1,%2").arg(page).arg(row);
        const results::RowShape &shape = run.shape.pages[std::size_t(page - 1)].rows[std::size_t(row - 1)];
        switch (shape.kind) {
        case results::RowShape::Absent:
            return QStringLiteral("line %1 of a row the page does not have").arg(line.left(80));
        case results::RowShape::Tick:
            if (value != QStringLiteral("1"))
                return QStringLiteral("tick line %1").arg(line.left(80));
            break;
        case results::RowShape::List:
            if (value.toInt() < 1 || value.toInt() > shape.items || QString::number(value.toInt()) != value)
                return QStringLiteral("list line %1").arg(line.left(80));
            break;
        case results::RowShape::FreeText:
            if (hasControl(value) || !cp1251::canEncode(value))
                return QStringLiteral("free text line %1 holds what the file cannot").arg(line.left(80));
            break;
        }
    }
    return {};
}

// The committed lines of a page the next button accepted, against the rules of its kind,
// worked out here from the lines alone.
QString TestRespondents::checkAccepted(const Run &run, int page) const
{
    const QuestionTable &t = m_w->state.questionTable;
    const QuestionRecord &r = t.row(page - 1);
    const QString kind = r.kindCode();
    const results::PageShape &shape = run.shape.pages[std::size_t(page - 1)];
    std::map<int, QString> lines;
    bool previousAnswered = false;
    for (const QString &line : m_w->state.responseSheet->lines().mid(4)) {
        const QStringList f = line.split(QLatin1Char(','));
        if (f.value(0).toInt() == page)
            lines[f.value(1).toInt()] = line.section(QLatin1Char(','), 2);
        if (f.value(0).toInt() == page - 1)
            previousAnswered = true;
    }
    const bool nextPaired = page < int(run.shape.pages.size()) && t.row(page).kindCode() == kind::PairedFollowUp;
    auto fail = [&](const QString &why) {
        return QStringLiteral("page %1 (kind %2) accepted with %3").arg(page).arg(kind, why);
    };
    if (kind == kind::SingleChoice || kind == kind::MultipleChoice || kind == kind::ExclusiveFirst
        || kind == kind::PairedFollowUp) {
        const bool mayBeEmpty =
            (kind == kind::PairedFollowUp && previousAnswered) || (kind != kind::PairedFollowUp && nextPaired);
        if (lines.empty() && !mayBeEmpty)
            return fail(QStringLiteral("no answer"));
    }
    if (kind == kind::SingleChoice) {
        int ordinary = 0;
        for (const auto &l : lines)
            if (!convention::isWhyRow(r.answerText(l.first)))
                ++ordinary;
        if (ordinary > 1)
            return fail(QStringLiteral("%1 answers of a single choice").arg(ordinary));
    }
    if (kind == kind::ExclusiveFirst && lines.count(1) && lines.size() > 1)
        return fail(QStringLiteral("the first answer and others"));
    if (kind == kind::ScaleRows || kind == kind::Ranking) {
        std::set<QString> ranks;
        for (int n = 1; n <= 14; ++n) {
            if (shape.rows[std::size_t(n - 1)].kind != results::RowShape::List)
                continue;
            if (!lines.count(n))
                return fail(QStringLiteral("row %1 without a choice").arg(n));
            if (kind == kind::Ranking && !ranks.insert(lines[n]).second)
                return fail(QStringLiteral("rank %1 twice").arg(lines[n]));
        }
    }
    return {};
}

// One random act of the respondent; a description of what went wrong, or nothing.
QString TestRespondents::step(Run &run)
{
    QRandomGenerator &rng = run.rng;
    ProgramState &s = m_w->state;
    const int before = s.currentQuestion;
    const std::size_t boxes = MessageBox::shown().size();
    const QStringList ticks = visibleTicks(), lists = visibleLists();
    // After a failed save the respondent often turns to the exit button.
    const int roll = run.saveFailed && rng.bounded(2) == 0 ? 90 : int(rng.bounded(100));
    enum { Other, Next, Exit } kindOfAct = Other;
    QString expectedBox;

    m_answerer.act = [this, &rng](TOtvetForm *d) {
        ++m_dialogs;
        d->OtvetMemo->insertPlainText(randomText(rng));
        if (rng.bounded(4) == 0)
            QTest::keyClick(d->OtvetMemo, Qt::Key_Escape);
        switch (rng.bounded(3)) {
        case 0:
            gui::click(d->Button1);
            break;
        case 1:
            gui::click(d->Button2);
            break;
        default:
            d->close();
            break;
        }
    };

    auto pressNext = [&](auto &&press) {
        const rules::Verdict v =
            rules::checkPage(s.questionTable, s.currentQuestion, form().readControls(), *s.responseSheet);
        kindOfAct = Next;
        if (v.outcome == rules::Verdict::Refuse) {
            expectedBox = v.message;
            ++m_refused;
        } else if (v.outcome == rules::Verdict::Accept && s.currentQuestion == s.lastQuestion) {
            const bool save = rng.bounded(3) != 0;
            MessageBox::setNextAnswer(save ? MessageBox::Accepted : MessageBox::Cancelled);
            if (save && run.breakFolder) {
                QDir().rename(m_dir->path(), m_dir->path() + QStringLiteral("-away"));
                run.breakFolder = false;
                run.saveFailed = true;
            }
        }
        press();
    };

    if (roll < 28) {
        // A page answered as it asks, then the next button.
        const QuestionRecord &r = s.questionTable.row(s.currentQuestion);
        if (!lists.isEmpty()) {
            QList<int> order;
            for (int i = 0; i < 14; ++i)
                order << i;
            for (const QString &n : lists) {
                ChoiceList *box = form().row(n.toInt()).box;
                const int item = r.kindCode() == kind::Ranking
                                     ? order.takeAt(rng.bounded(int(order.size()))) % box->count()
                                     : int(rng.bounded(box->count()));
                gui::pick(box, item);
            }
        } else if (!ticks.isEmpty() && !form().readControls().ticked[0]) {
            for (const QString &n : ticks) {
                if (!convention::isFreeText(r.answerText(n.toInt()))) {
                    gui::click(form().row(n.toInt()).radio);
                    break;
                }
            }
        }
        pressNext([&] { gui::click(form().NextBut); });
    } else if (roll < 42) {
        pressNext([&] { gui::click(form().NextBut); });
    } else if (roll < 49) {
        gui::click(form().PrevBut);
    } else if (roll < 67 && !ticks.isEmpty()) {
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        gui::click(form().row(ticks.at(rng.bounded(int(ticks.size()))).toInt()).radio, buttons[rng.bounded(4)]);
    } else if (roll < 79 && !lists.isEmpty()) {
        ChoiceList *box = form().row(lists.at(rng.bounded(int(lists.size()))).toInt()).box;
        if (rng.bounded(4) == 0) {
            // The right and middle buttons open no list and change nothing.
            const int chosen = box->currentIndex();
            gui::click(box, rng.bounded(2) ? Qt::RightButton : Qt::MiddleButton);
            if (box->currentIndex() != chosen)
                return QStringLiteral("a right or middle click changed a list");
        } else {
            gui::pick(box, int(rng.bounded(box->count())));
        }
    } else if (roll < 86 && !ticks.isEmpty()) {
        TickBox *t = form().row(ticks.at(rng.bounded(int(ticks.size()))).toInt()).radio;
        t->setFocus();
        QTest::keyClick(t, Qt::Key_Space);
    } else if (roll < 89 && !ticks.isEmpty()) {
        TickBox *t = form().row(ticks.at(rng.bounded(int(ticks.size()))).toInt()).radio;
        t->setFocus();
        pressNext([&] { QTest::keyClick(t, Qt::Key_Return); });
    } else if (roll < 97) {
        kindOfAct = Exit;
        if (run.saveFailed) {
            expectedBox = UnsavedExitQuestion;
            const int a = int(rng.bounded(3));
            MessageBox::setNextAnswer(a == 0   ? MessageBox::Accepted
                                      : a == 1 ? MessageBox::Discarded
                                               : MessageBox::Cancelled);
        } else {
            expectedBox = QStringLiteral("Ответы на анкету не будут сохранены.");
            MessageBox::setNextAnswer(rng.bounded(12) == 0 ? MessageBox::Accepted : MessageBox::Cancelled);
        }
        if (rng.bounded(3) == 0)
            form().close();
        else
            gui::click(form().ExitBut);
    } else {
        return {};
    }
    ++m_steps;
    if (m_answerer.stuck)
        return QStringLiteral("the free-text dialog stayed open");

    // What the step showed.
    const std::vector<MessageBox::Shown> &shown = MessageBox::shown();
    const QStringList texts = [&] {
        QStringList t;
        for (std::size_t i = boxes; i < shown.size(); ++i)
            t << shown[i].text;
        return t;
    }();
    if (!expectedBox.isEmpty() && (texts.isEmpty() || texts.first() != expectedBox))
        return QStringLiteral("expected the box \"%1\", saw %2")
            .arg(expectedBox.left(60), texts.join(QLatin1Char('|')).left(200));
    if (kindOfAct == Other && !texts.isEmpty())
        return QStringLiteral("a box nobody asked for: %1").arg(texts.join(QLatin1Char('|')).left(200));
    if (QDir(m_dir->path() + QStringLiteral("-away")).exists()) {
        // The save met no folder: it says so, and the folder comes back for the next try.
        if (texts.isEmpty() || !texts.last().contains(QStringLiteral("папка не найдена")))
            return QStringLiteral("a save into a missing folder said %1").arg(texts.join(QLatin1Char('|')).left(200));
        QDir().rename(m_dir->path() + QStringLiteral("-away"), m_dir->path());
        ++m_failedSaves;
    }

    const QString sheetFault = checkSheet(run);
    if (!sheetFault.isEmpty())
        return sheetFault;
    if (m_w->OtvetForm.memoText().contains(QLatin1Char('\n')))
        return QStringLiteral("the memo holds a line break after the dialog");

    const bool moved = s.currentQuestion == before + 1 || !form().isVisible();
    if ((kindOfAct == Next)
        && (moved
            || (s.currentQuestion == s.lastQuestion && texts.contains(QStringLiteral("Сохранить ответы и выйти?"))))) {
        const QString accepted = checkAccepted(run, before + 1);
        if (!accepted.isEmpty())
            return accepted;
    }

    if (!form().isVisible()) {
        run.over = true;
        const QStringList files = m_dir->resultsFiles();
        if (files.size() > 1)
            return QStringLiteral("%1 results files for one respondent").arg(files.size());
        if (!files.isEmpty()) {
            QFile f(m_dir->filePath(files.first()));
            if (!f.open(QIODevice::ReadOnly))
                return QStringLiteral("the results file cannot be read");
            const QByteArray bytes = f.readAll();
            if (bytes != s.responseSheet->toBytes())
                return QStringLiteral("the results file is not the sheet's bytes");
            // Read back as the collector reads it: exactly the sheet.
            const results::ReadOutcome read = results::readResults(bytes, collect::shapeLookup());
            if (!read.ok)
                return QStringLiteral("the collector refuses the file: line %1, %2").arg(read.line).arg(read.reason);
            const QStringList lines = s.responseSheet->lines();
            const results::Header &h = read.file.header;
            if (h.date.toString(QStringLiteral("dd.MM.yyyy")) != lines.at(0)
                || QString::number(h.surveyCode) != lines.at(1) || QString::number(h.ageCode) != lines.at(2)
                || QString::number(h.territory) != lines.at(3))
                return QStringLiteral("the header read back differs from the sheet");
            if (read.file.answers.size() != std::size_t(lines.size() - 4))
                return QStringLiteral("%1 answers read back, %2 in the sheet")
                    .arg(read.file.answers.size())
                    .arg(lines.size() - 4);
            for (std::size_t i = 0; i < read.file.answers.size(); ++i) {
                const results::Answer &a = read.file.answers[i];
                if (QStringLiteral("%1,%2,%3").arg(a.page).arg(a.row).arg(a.value) != lines.at(qsizetype(i) + 4))
                    return QStringLiteral("answer %1 read back as %2,%3,%4")
                        .arg(lines.at(qsizetype(i) + 4))
                        .arg(a.page)
                        .arg(a.row)
                        .arg(a.value);
            }
            f.close();
            f.remove();
            ++m_saved;
        } else {
            ++m_abandoned;
        }
    }
    return {};
}

void TestRespondents::everySurveyUnderRandomRespondents()
{
    const int perSurvey =
        qEnvironmentVariableIsSet("VESPRA_RESPONDENTS") ? qEnvironmentVariableIntValue("VESPRA_RESPONDENTS") : 3;
    const quint32 firstSeed =
        qEnvironmentVariableIsSet("VESPRA_SEED") ? quint32(qEnvironmentVariableIntValue("VESPRA_SEED")) : 20261222u;
    constexpr int maxSteps = 400;

    m_dir = std::make_unique<gui::TestFolder>();
    m_w = std::make_unique<ProgramWindows>(Edition{-1});
    qApp->installEventFilter(&m_answerer);
    const auto removeFilter = qScopeGuard([this] { qApp->removeEventFilter(&m_answerer); });

    quint32 seed = firstSeed;
    int respondents = 0;
    for (int round = 0; round < perSurvey; ++round) {
        for (int code = catalogue::FirstCode; code <= catalogue::LastCode; ++code) {
            if (!catalogue::hasBank(code))
                continue;
            Run run;
            run.code = code;
            run.seed = seed++;
            run.rng.seed(run.seed);
            run.breakFolder = run.rng.bounded(3) == 0;
            ++respondents;
            auto where = [&](int i, const QString &what) {
                return QStringLiteral("survey %1, seed %2 (VESPRA_SEED=%3 reproduces the run), step %4, page %5: %6")
                    .arg(run.code)
                    .arg(run.seed)
                    .arg(firstSeed)
                    .arg(i)
                    .arg(m_w->state.currentQuestion + 1)
                    .arg(what);
            };
            const QString started = startRespondent(run);
            QVERIFY2(started.isEmpty(), qPrintable(where(0, started)));
            for (int i = 1; i <= maxSteps && !run.over; ++i) {
                const QString fault = step(run);
                if (!fault.isEmpty())
                    form().hide();
                QVERIFY2(fault.isEmpty(), qPrintable(where(i, fault)));
            }
            if (!run.over) {
                // The respondent leaves; the next one starts fresh.
                MessageBox::setNextAnswer(run.saveFailed ? MessageBox::Discarded : MessageBox::Accepted);
                const std::size_t boxes = MessageBox::shown().size();
                gui::click(form().ExitBut);
                QVERIFY(MessageBox::shown().size() == boxes + 1);
                QCOMPARE(MessageBox::shown().back().text,
                         run.saveFailed ? UnsavedExitQuestion : QStringLiteral("Ответы на анкету не будут сохранены."));
                QVERIFY2(!form().isVisible(),
                         qPrintable(where(maxSteps, QStringLiteral("exit did not close the window"))));
                ++m_abandoned;
            }
            QCOMPARE(m_dir->resultsFiles(), QStringList());
        }
    }
    qInfo().noquote()
        << QStringLiteral(
               "%1 respondents, %2 steps: %3 saved, %4 left, %5 saves into a missing folder, %6 pages refused, %7 free-text dialogs")
               .arg(respondents)
               .arg(m_steps)
               .arg(m_saved)
               .arg(m_abandoned)
               .arg(m_failedSaves)
               .arg(m_refused)
               .arg(m_dialogs);
    QVERIFY(m_saved > 0 && m_abandoned > 0);
}

QTEST_MAIN(TestRespondents)
#include "test_respondents.moc"
