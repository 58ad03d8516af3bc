// Random respondents on every survey: seeded runs drive the real questionnaire window with
// clicks of every mouse button, list picks, keys (Space, Enter and Tab, each pressed and
// released as two events with the program's work between them, wherever the focus happens to
// be), the three buttons, the close box, going back several pages and changing an answer, and
// the free-text dialog closed every way (Enter on a focused button among them) with awkward
// text, one respondent after another in one process. Saves fail now and then (the folder made
// read-only, or taken away, then given back) and are retried with "Сохранить ещё раз" or
// another "Закончить". After every step the sheet holds its four header lines and only
// well-formed lines of existing pages and rows; every page the next button accepted obeys its
// kind; Tab changes no answer; a saved file reads back through the collector's reader to
// exactly the answers the respondent gave as last confirmed, whatever was changed since; no
// respondent leaves two files; nothing of one respondent shows for the next.
// VESPRA_RESPONDENTS=N runs N respondents per survey (default 3), VESPRA_SEED=S starts the
// seeds at S.

#include "GuiHelpers.h"
#include "collect/SurveyInfo.h"
#include "content/Catalogue.h"
#include "platform/Cp1251.h"
#include "results/PageRules.h"
#include "results/ResultsFile.h"
#include "results/ResultsReader.h"
#include "setup/Program.h"
#include "setup/StartRules.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <set>

#include <fcntl.h>
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the free-text dialog's showings; the test's window catcher answers it, inside its
// own modal loop, with act.
class DialogAnswerer : public QObject
{
public:
    std::function<void(TOtvetForm *)> act;
    int shows = 0;
    // A key the answer pressed on a button of the dialog, which closed it: its release comes
    // once the questionnaire has the keys again.
    Qt::Key pendingRelease = Qt::Key_unknown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TOtvetForm *>(watched))
            ++shows;
        return false;
    }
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
    struct Snapshot
    {
        int page = 0;
        PageAnswers controls;
        std::size_t boxes = 0;
    };
    enum Act { Other, Next, Prev, Exit };
    QString step(Run &run);
    Snapshot snapshot() const;
    // What a key does where the focus is now: a button it presses, or nothing of the kind.
    Act keyTarget(Qt::Key key) const;
    // The answers queued and the box expected for the next button or the exit button.
    void prepareNext(Run &run, QString &expectedBox);
    void prepareExit(Run &run, QString &expectedBox);
    // Before a save: the folder fails it while the run has breaks left.
    void beforeSave(Run &run);
    // The page left since the snapshot was committed with the controls it had.
    void noteCommit(Run &run, const Snapshot &before);
    QStringList linesOf(const Run &run, const std::map<int, PageAnswers> &answers) const;
    QString checkSavedFile(const Run &run);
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
    int m_saved = 0, m_savedOnRetry = 0, m_abandoned = 0, m_failedSaves = 0, m_refused = 0, m_dialogs = 0;
    int m_recovered = 0, m_doubled = 0;
};

struct TestRespondents::Run
{
    int code = 0;
    quint32 seed = 0;
    QRandomGenerator rng;
    results::SurveyShape shape;
    QStringList header;
    bool saveFailed = false; // the window's last save failed: exit must say so
    int breaks = 0;          // saves still to fail
    // Why a save fails: the folder taken away, made read-only (where folder rights hold), or
    // made append-only (its temporary file then stays, holding the answers).
    enum Fault { Away, ReadOnly, AppendOnly } fault = Away;
    bool held = false;                    // a failed try left the answers in a temporary file
    bool killed = false;                  // the program ended before the respondent decided
    bool broken = false;                  // the folder fails the save of this step
    bool saving = false;                  // this step saves, into a sound folder
    bool confirming = false;              // this step's save question is answered OK
    std::map<int, PageAnswers> given;     // every page as last committed, by CurrentQuestion
    std::map<int, PageAnswers> confirmed; // as given when the save question was last answered OK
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
    if (!QTest::qWaitForWindowActive(&form()))
        return QStringLiteral("the questionnaire window never became active");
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

TestRespondents::Snapshot TestRespondents::snapshot() const
{
    return Snapshot{m_w->state.currentQuestion, m_w->AnswersForm.readControls(), MessageBox::shown().size()};
}

void TestRespondents::noteCommit(Run &run, const Snapshot &before)
{
    const bool turned = m_w->state.currentQuestion != before.page;
    bool finished = false;
    for (std::size_t i = before.boxes; i < MessageBox::shown().size(); ++i)
        finished = finished || MessageBox::shown()[i].text == QStringLiteral("Сохранить ответы и выйти?");
    if (!turned && !finished)
        return;
    run.given[before.page] = before.controls;
    if (finished && run.confirming)
        run.confirmed = run.given;
}

TestRespondents::Act TestRespondents::keyTarget(Qt::Key key) const
{
    QWidget *f = m_w->AnswersForm.focusWidget();
    auto *b = qobject_cast<QPushButton *>(f);
    if (key == Qt::Key_Tab)
        return Other;
    if (!b)
        // Enter elsewhere presses the default button; Space only ticks.
        return key == Qt::Key_Return ? Next : Other;
    return b == m_w->AnswersForm.NextBut ? Next : b == m_w->AnswersForm.PrevBut ? Prev : Exit;
}

void TestRespondents::beforeSave(Run &run)
{
    if (run.breaks == 0) {
        run.saving = true;
        return;
    }
    --run.breaks;
    run.broken = true;
    run.saveFailed = true;
    if (run.fault == Run::ReadOnly)
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0555);
    else if (run.fault == Run::AppendOnly)
        gui::setAppendOnly(QFile::encodeName(m_dir->path()), true);
    else
        QDir().rename(m_dir->path(), m_dir->path() + QStringLiteral("-away"));
    // The failure's message box, answered OK.
    MessageBox::setNextAnswer(MessageBox::Accepted);
}

void TestRespondents::prepareNext(Run &run, QString &expectedBox)
{
    ProgramState &s = m_w->state;
    const rules::Verdict v =
        rules::checkPage(s.questionTable, s.currentQuestion, form().readControls(), *s.responseSheet);
    if (v.outcome == rules::Verdict::Refuse) {
        expectedBox = v.message;
        MessageBox::setNextAnswer(MessageBox::Accepted);
        ++m_refused;
    } else if (v.outcome == rules::Verdict::Accept && s.currentQuestion == s.lastQuestion) {
        const bool save = run.rng.bounded(3) != 0;
        expectedBox = QStringLiteral("Сохранить ответы и выйти?");
        MessageBox::setNextAnswer(save ? MessageBox::Accepted : MessageBox::Cancelled);
        run.confirming = save;
        if (save)
            beforeSave(run);
    }
}

void TestRespondents::prepareExit(Run &run, QString &expectedBox)
{
    if (run.saveFailed) {
        // The answers as they stand now, the page on screen with them, against those last
        // confirmed: the box says when "Сохранить еще раз" would not save what is shown.
        std::map<int, PageAnswers> now = run.given;
        now[m_w->state.currentQuestion] = form().readControls();
        expectedBox = UnsavedExitQuestion;
        if (linesOf(run, now) != linesOf(run, run.confirmed))
            expectedBox += QStringLiteral("\n\n") + ChangedSinceConfirmedNote;
        const int a = int(run.rng.bounded(3));
        MessageBox::setNextAnswer(a == 0   ? MessageBox::Accepted
                                  : a == 1 ? MessageBox::Discarded
                                           : MessageBox::Cancelled);
        if (a == 0)
            beforeSave(run);
    } else {
        expectedBox = QStringLiteral("Ответы на анкету не будут сохранены.");
        MessageBox::setNextAnswer(run.rng.bounded(12) == 0 ? MessageBox::Accepted : MessageBox::Cancelled);
    }
}

// The results file of answers as given: pages ascending, rows ascending, as a commit writes them.
QStringList TestRespondents::linesOf(const Run &run, const std::map<int, PageAnswers> &answers) const
{
    QStringList out = run.header;
    for (const auto &[page, a] : answers) {
        const QuestionRecord &r = m_w->state.questionTable.row(page);
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            const QString prefix = QStringLiteral("%1,%2,").arg(page + 1).arg(n);
            if (a.isTicked(n))
                out << prefix + (convention::isFreeText(r.answerText(n)) ? joinedLines(a.memo) : QStringLiteral("1"));
            if (a.selection(n) >= 0)
                out << prefix + QString::number(a.selection(n) + 1);
        }
    }
    return out;
}

QString TestRespondents::checkSavedFile(const Run &run)
{
    const QStringList files = m_dir->resultsFiles();
    if (files.size() > 1)
        return QStringLiteral("%1 results files for one respondent").arg(files.size());
    if (files.isEmpty())
        return run.saving ? QStringLiteral("the window closed after a save, but no file") : QString();
    if (!run.saving)
        return QStringLiteral("a results file, though the respondent left without saving");
    QFile f(m_dir->filePath(files.first()));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("the results file cannot be read");
    const QByteArray bytes = f.readAll();
    f.close();
    f.remove();
    // Read back as the collector reads it: exactly the answers last confirmed.
    const results::ReadOutcome read = results::readResults(bytes, collect::shapeLookup());
    if (!read.ok)
        return QStringLiteral("the collector refuses the file: line %1, %2").arg(read.line).arg(read.reason);
    const QStringList expected = linesOf(run, run.confirmed);
    QStringList got;
    const results::Header &h = read.file.header;
    got << h.date.toString(QStringLiteral("dd.MM.yyyy")) << QString::number(h.surveyCode) << QString::number(h.ageCode)
        << QString::number(h.territory);
    for (const results::Answer &a : read.file.answers)
        got << QStringLiteral("%1,%2,%3").arg(a.page).arg(a.row).arg(a.value);
    if (got != expected) {
        qsizetype i = 0;
        while (i < got.size() && i < expected.size() && got.at(i) == expected.at(i))
            ++i;
        return QStringLiteral("the file holds %1 at line %2 where the answers last confirmed give %3")
            .arg(got.value(i, QStringLiteral("nothing")).left(80))
            .arg(i + 1)
            .arg(expected.value(i, QStringLiteral("nothing")).left(80));
    }
    if (cp1251::decode(bytes) != expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
        return QStringLiteral("the file's bytes are not its lines ended by CR LF");
    ++m_saved;
    if (run.saveFailed)
        ++m_savedOnRetry;
    return {};
}

// One random act of the respondent; a description of what went wrong, or nothing.
QString TestRespondents::step(Run &run)
{
    QRandomGenerator &rng = run.rng;
    ProgramState &s = m_w->state;
    const int before = s.currentQuestion;
    const std::size_t boxes = MessageBox::shown().size();
    const int dialogs = m_answerer.shows;
    const QStringList ticks = visibleTicks(), lists = visibleLists();
    // After a failed save the respondent often turns to the exit button, or goes back to
    // change an answer first.
    const int afterFailure = run.saveFailed ? int(rng.bounded(10)) : 9;
    // Now and then the program ends there, before the respondent has decided.
    const int roll = afterFailure < 3 ? 90 : afterFailure < 4 ? 98 : afterFailure < 7 ? 44 : int(rng.bounded(100));
    Act act = Other;
    QString expectedBox;
    run.broken = run.saving = run.confirming = false;
    bool tabbing = false;
    bool doubled = false;
    const PageAnswers controlsBefore = form().readControls();

    m_answerer.pendingRelease = Qt::Key_unknown;
    m_answerer.act = [this, &rng](TOtvetForm *d) {
        ++m_dialogs;
        d->OtvetMemo->insertPlainText(randomText(rng));
        if (rng.bounded(4) == 0)
            QTest::keyClick(d->OtvetMemo, Qt::Key_Escape);
        QPushButton *b = rng.bounded(2) ? d->Button1 : d->Button2;
        const int how = int(rng.bounded(5));
        switch (how) {
        case 0:
        case 1:
            gui::click(b);
            break;
        case 2:
            // Enter on the focused button presses it; the release comes after the dialog.
            b->setFocus(Qt::TabFocusReason);
            m_answerer.pendingRelease = rng.bounded(2) ? Qt::Key_Return : Qt::Key_Enter;
            gui::keyPress(m_answerer.pendingRelease);
            break;
        case 3:
            b->setFocus(Qt::TabFocusReason);
            gui::keyStroke(Qt::Key_Space);
            break;
        default:
            d->close();
            break;
        }
    };

    // Every act that may leave the page goes through here: the controls as they were just
    // before are what the page was committed with.
    auto tracked = [&](auto &&doIt) {
        const Snapshot snap = snapshot();
        doIt();
        noteCommit(run, snap);
    };
    auto pressNext = [&](auto &&press) {
        act = Next;
        prepareNext(run, expectedBox);
        tracked(press);
    };
    // A key pressed and released wherever the focus is, as a person types it.
    auto key = [&](Qt::Key k) {
        act = keyTarget(k);
        if (act == Next)
            prepareNext(run, expectedBox);
        else if (act == Exit)
            prepareExit(run, expectedBox);
        tracked([&] { gui::keyPress(k); });
        if (form().isVisible())
            tracked([&] { gui::keyRelease(k); });
    };

    if (roll < 26) {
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
    } else if (roll < 38) {
        pressNext([&] { gui::click(form().NextBut); });
    } else if (roll < 44) {
        act = Prev;
        tracked([&] { gui::click(form().PrevBut); });
    } else if (roll < 47 && s.currentQuestion > 1) {
        // Several pages back, and an answer there given otherwise.
        act = Prev;
        const int back = 2 + int(rng.bounded(qMin(5, s.currentQuestion - 1)));
        for (int i = 0; i < back; ++i)
            tracked([&] { gui::click(form().PrevBut); });
        const QStringList t = visibleTicks(), l = visibleLists();
        if (!l.isEmpty()) {
            ChoiceList *box = form().row(l.at(rng.bounded(int(l.size()))).toInt()).box;
            gui::pick(box, int(rng.bounded(box->count())));
        } else if (!t.isEmpty()) {
            gui::click(form().row(t.at(rng.bounded(int(t.size()))).toInt()).radio);
        }
    } else if (roll < 62 && !ticks.isEmpty()) {
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        gui::click(form().row(ticks.at(rng.bounded(int(ticks.size()))).toInt()).radio, buttons[rng.bounded(4)]);
    } else if (roll < 72 && !lists.isEmpty()) {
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
    } else if (roll < 78 && !ticks.isEmpty()) {
        // Space on a tick box, often one the mouse has just ticked.
        TickBox *t = form().row(ticks.at(rng.bounded(int(ticks.size()))).toInt()).radio;
        if (rng.bounded(2))
            gui::click(t);
        t->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
    } else if (roll < 82) {
        // Enter wherever the focus is (after a click, often a ticked box).
        if (!ticks.isEmpty() && rng.bounded(2)) {
            TickBox *t = form().row(ticks.at(rng.bounded(int(ticks.size()))).toInt()).radio;
            gui::click(t, Qt::RightButton);
            t->setFocus(Qt::TabFocusReason);
        }
        key(Qt::Key_Return);
    } else if (roll < 86) {
        // Tab across a few controls: it changes no answer, whatever the keys did before.
        tabbing = true;
        for (int i = 1 + int(rng.bounded(5)); i > 0; --i)
            gui::keyStroke(Qt::Key_Tab);
    } else if (roll < 89) {
        // Space or Enter where the Tabs left the focus; never on a list, which Space opens.
        if (qobject_cast<ChoiceList *>(form().focusWidget()))
            return {};
        key(rng.bounded(2) ? Qt::Key_Space : Qt::Key_Return);
    } else if (roll < 95) {
        act = Exit;
        prepareExit(run, expectedBox);
        if (rng.bounded(3) == 0)
            form().close();
        else
            gui::click(form().ExitBut);
    } else if (roll < 97) {
        // A double-click on "Следующий": one press, whatever page it drew.
        pressNext([&] {
            gui::Quickly quickly;
            gui::doubleClick(form().NextBut);
        });
        doubled = true;
    } else if (roll < 98 && !qobject_cast<ChoiceList *>(form().focusWidget())) {
        // Enter twice at a person's quickest: the second press comes while the page or the box
        // the first one brought is new.
        gui::Quickly quickly;
        key(Qt::Key_Return);
        if (form().isVisible())
            tracked([&] { gui::keyStroke(Qt::Key_Return); });
        doubled = true;
    } else if (roll < 99 && run.saveFailed) {
        // The program ends before the respondent has decided (the computer switched off).
        form().hide();
        run.killed = true;
        run.over = true;
        return {};
    } else {
        return {};
    }
    ++m_steps;
    if (qEnvironmentVariableIsSet("VESPRA_DEBUG_STEPS"))
        qInfo() << "step roll" << roll << "doubled" << doubled << "act" << act;
    // A dialog the answer left open, a window or box nobody expected.
    if (const QStringList problems = m_dir->problems(); !problems.isEmpty())
        return problems.join(QStringLiteral("; "));
    if (m_answerer.pendingRelease != Qt::Key_unknown && form().isVisible()) {
        // Enter closed the dialog; its release reaches the questionnaire and changes nothing.
        const Snapshot held = snapshot();
        const int shows = m_answerer.shows;
        gui::keyRelease(m_answerer.pendingRelease);
        m_answerer.pendingRelease = Qt::Key_unknown;
        if (s.currentQuestion != held.page || !(form().readControls() == held.controls) || m_answerer.shows != shows
            || MessageBox::shown().size() != held.boxes)
            return QStringLiteral("the release of Enter after the dialog acted on the page");
    }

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
    if (act == Other && !texts.isEmpty())
        return QStringLiteral("a box nobody asked for: %1").arg(texts.join(QLatin1Char('|')).left(200));
    if (tabbing
        && (s.currentQuestion != before || !(form().readControls() == controlsBefore) || m_answerer.shows != dialogs))
        return QStringLiteral("Tab changed the page's answers");
    if (run.broken) {
        // The save met a folder it could not write: it says so, and the folder comes back for
        // the next try.
        const QString reason = run.fault == Run::ReadOnly     ? QStringLiteral("нет права на запись")
                               : run.fault == Run::AppendOnly ? QStringLiteral("система не разрешила")
                                                              : QStringLiteral("папка не найдена");
        if (texts.isEmpty() || !texts.last().contains(reason) || !form().isVisible())
            return QStringLiteral("a save into a broken folder said %1").arg(texts.join(QLatin1Char('|')).left(200));
        // A try whose file could not get its name leaves it, holding the answers: it says so.
        run.held = run.fault == Run::AppendOnly;
        // (An earlier try's file, emptied since, is named as one without answers.)
        if (run.held != texts.last().contains(QStringLiteral("с вашими ответами")))
            return QStringLiteral("the failure says of its leftover %1").arg(texts.last().left(400));
        if (run.fault == Run::ReadOnly)
            ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
        else if (run.fault == Run::AppendOnly)
            gui::setAppendOnly(QFile::encodeName(m_dir->path()), false);
        else
            QDir().rename(m_dir->path() + QStringLiteral("-away"), m_dir->path());
        ++m_failedSaves;
    }

    const QString sheetFault = checkSheet(run);
    if (!sheetFault.isEmpty())
        return sheetFault;
    if (m_w->OtvetForm.memoText().contains(QLatin1Char('\n')))
        return QStringLiteral("the memo holds a line break after the dialog");

    if (doubled)
        ++m_doubled;
    if (doubled && (s.currentQuestion > before + 1 || texts.size() > 2))
        return QStringLiteral("a double press acted twice: page %1 to %2, boxes %3")
            .arg(before + 1)
            .arg(s.currentQuestion + 1)
            .arg(texts.join(QLatin1Char('|')).left(200));

    const bool moved = s.currentQuestion == before + 1 || !form().isVisible();
    if (act == Next
        && (moved
            || (s.currentQuestion == s.lastQuestion && texts.contains(QStringLiteral("Сохранить ответы и выйти?"))))) {
        const QString accepted = checkAccepted(run, before + 1);
        if (!accepted.isEmpty())
            return accepted;
    }

    if (!form().isVisible()) {
        run.over = true;
        const QString saved = checkSavedFile(run);
        if (!saved.isEmpty())
            return saved;
        if (!run.saving)
            ++m_abandoned;
    } else if (run.saving) {
        return QStringLiteral("a save into a sound folder left the window open");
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
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const bool appendOnly = gui::setAppendOnly(folder, true) && gui::setAppendOnly(folder, false);
    if (!appendOnly)
        qInfo("folders cannot be made append-only here: no save fails leaving its file behind");
    m_w = std::make_unique<ProgramWindows>(Edition{-1});
    qApp->installEventFilter(&m_answerer);
    m_dir->catcher.always<TOtvetForm>([this](TOtvetForm *d) {
        if (m_answerer.act)
            m_answerer.act(d);
    });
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
            // A third of the respondents meet one or two failing saves.
            run.breaks = run.rng.bounded(3) == 0 ? 1 + int(run.rng.bounded(2)) : 0;
            // Where folder rights hold (not for root), a third of those a read-only folder;
            // where folders can be made append-only, a third of those an append-only one.
            const int fault = int(run.rng.bounded(3));
            run.fault = fault == 1 && ::geteuid() != 0 ? Run::ReadOnly
                        : fault == 2 && appendOnly     ? Run::AppendOnly
                                                       : Run::Away;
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
                QVERIFY(MessageBox::shown().back().text.startsWith(
                    run.saveFailed ? UnsavedExitQuestion : QStringLiteral("Ответы на анкету не будут сохранены.")));
                QVERIFY2(!form().isVisible(),
                         qPrintable(where(maxSteps, QStringLiteral("exit did not close the window"))));
                ++m_abandoned;
            }
            QCOMPARE(m_dir->resultsFiles(), QStringList());
            // The next start of the program: a respondent who decided has every file already
            // (checked and taken away above), one who left has none; the answers of one whom
            // the program left before a decision come back once, as last confirmed.
            const results::Recovery recovered =
                results::recoverLeftovers(QFile::encodeName(m_dir->path()), &results::looksWhole);
            const bool comesBack = run.killed && run.held;
            QVERIFY2(
                int(recovered.saved.size()) == (comesBack ? 1 : 0),
                qPrintable(where(maxSteps, QStringLiteral("the next start made %1 results files of a respondent who %2")
                                               .arg(recovered.saved.size())
                                               .arg(run.killed ? QStringLiteral("had not decided")
                                                               : QStringLiteral("had decided")))));
            if (comesBack) {
                run.saving = true;
                const QString saved = checkSavedFile(run);
                QVERIFY2(saved.isEmpty(), qPrintable(where(maxSteps, saved)));
                ++m_recovered;
            }
            QCOMPARE(newfile::leftovers(QFile::encodeName(m_dir->path())).size(), std::size_t(0));
        }
    }
    qInfo().noquote()
        << QStringLiteral(
               "%1 respondents, %2 steps: %3 saved (%8 after a failed save, %9 at the next start), %4 left, %5 saves failed (a folder taken away, read-only or append-only), %6 pages refused, %7 free-text dialogs, %10 double presses")
               .arg(respondents)
               .arg(m_steps)
               .arg(m_saved)
               .arg(m_abandoned)
               .arg(m_failedSaves)
               .arg(m_refused)
               .arg(m_dialogs)
               .arg(m_savedOnRetry)
               .arg(m_recovered)
               .arg(m_doubled);
    QVERIFY(m_saved > 0 && m_abandoned > 0 && m_failedSaves > 0 && m_doubled > 0);
    QCOMPARE(MessageBox::unexpected().size(), std::size_t(0));
}

QTEST_MAIN(TestRespondents)
#include "test_respondents.moc"
