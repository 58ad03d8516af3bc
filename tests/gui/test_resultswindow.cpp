#include "collect/Export.h"
#include "collect/Jobs.h"
#include "collect/gui/ResultsWindow.h"
#include "gui/ResultsWindowHelpers.h"
#include "collect/Store.h"
#include "platform/Cp1251.h"
#include "setup/StartRules.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTextDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The collector's window, driven as a researcher does: sources dropped on it, the buttons
// clicked, the summary and the bad files read off the window.
using rwtest::child;
using rwtest::dropOn;
using rwtest::goodFile;
using rwtest::runAndWait;
using rwtest::writeFile;

class TestResultsWindow : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's browser.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void init();
    void collectsAFolderWithABadFileAndWritesTheOutputs();
    void cancelLeavesTheStoreWhole();
    void closedWhileWriting_data();
    void closedWhileWriting();
    void exportOptionsReachTheTables();
    void problemTooltipsShowPlainText();
    void reportKindAndTitle();
    void droppedFoldersNamedInAnyBytes();
    void schoolsCorrectedAndFiltered();

private:

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QUrl> m_opened;
};

void TestResultsWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_opened.clear();
}

void TestResultsWindow::collectsAFolderWithABadFileAndWritesTheOutputs()
{
    const QString sticks = m_dir->filePath(QStringLiteral("sticks"));
    writeFile(sticks + QStringLiteral("/school 1/14050934.dat"), goodFile(1));
    writeFile(sticks + QStringLiteral("/school 2/14050934.dat"), goodFile(2));
    writeFile(sticks + QStringLiteral("/school 2/bad.dat"), "05.03.2010\r\n34\r\n23\r\n8\r\n99,1,1\r\n");

    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(!child<QPushButton>(w, "collect")->isEnabled(), "nothing to collect yet");

    // The folder arrives by drag and drop, as from a file manager.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(sticks)});
    QVERIFY(dropOn(w, mime));
    QCOMPARE(child<QListWidget>(w, "sources")->count(), 1);

    // Collecting starts from the keyboard too: Enter on the focused button.
    {
        QSignalSpy finished(&w, &collect::ResultsWindow::workFinished);
        auto *collectButton = child<QPushButton>(w, "collect");
        collectButton->setFocus();
        QTest::keyClick(collectButton, Qt::Key_Return);
        QVERIFY(finished.wait(120000));
    }
    const QString summary = child<QLabel>(w, "summary")->text();
    // The command's own summary, word for word.
    QVERIFY2(summary.startsWith(QStringLiteral("Прочитано файлов результатов: 3\n"
                                               "  новых: 2\n"
                                               "  уже собранных: 0\n"
                                               "  с ошибками (не собраны): 1")),
             qPrintable(summary));
    QCOMPARE(summary, collect::summaryText(w.lastSummary()).trimmed());
    auto *problems = child<QTableWidget>(w, "problems");
    QCOMPARE(problems->rowCount(), 1);
    QVERIFY(problems->item(0, 0)->text().endsWith(QStringLiteral("bad.dat")));
    QCOMPARE(problems->item(0, 1)->text(), QStringLiteral("5"));
    QVERIFY(!problems->item(0, 2)->text().isEmpty());
    auto *progress = child<QProgressBar>(w, "progress");
    QCOMPARE(progress->value(), progress->maximum());
    QVERIFY(child<QPushButton>(w, "collect")->isEnabled());

    // Collecting the same folder again adds nobody.
    QVERIFY(runAndWait(w, "collect"));
    QVERIFY2(child<QLabel>(w, "summary")->text().contains(QStringLiteral("уже собранных: 2\n")),
             qPrintable(child<QLabel>(w, "summary")->text()));

    // The tables and the report go to the chosen folder; the report opens in the browser.
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);
    QVERIFY(runAndWait(w, "excel"));
    QVERIFY2(QFile::exists(out + QLatin1Char('/') + collect::WorkbookName),
             qPrintable(child<QLabel>(w, "outcome")->text()));
    QVERIFY(runAndWait(w, "csv"));
    QVERIFY2(!QDir(out).entryList({QStringLiteral("34 *.csv")}).isEmpty(),
             qPrintable(child<QLabel>(w, "outcome")->text()));
    // The command's words: the folder, then every file written.
    const QString outcome = child<QLabel>(w, "outcome")->text();
    QVERIFY2(outcome.startsWith(QStringLiteral("Записано в папку %1 (файлов: ").arg(QDir::toNativeSeparators(out))),
             qPrintable(outcome));
    QVERIFY2(outcome.contains(QStringLiteral("\n  34 ")), qPrintable(outcome));
    QVERIFY(runAndWait(w, "spss"));
    QVERIFY2(!QDir(out).entryList({QStringLiteral("34 *.sav")}).isEmpty(),
             qPrintable(child<QLabel>(w, "outcome")->text()));

    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    QVERIFY(runAndWait(w, "report"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(QFile::exists(m_opened.first().toLocalFile()));
    QVERIFY(m_opened.first().toLocalFile().startsWith(out));
}

void TestResultsWindow::exportOptionsReachTheTables()
{
    // One survey, one territory, the answers' texts, «;» and Windows-1251, chosen on the
    // window as the command's options would choose them.
    const QString sticks = m_dir->filePath(QStringLiteral("sticks"));
    writeFile(sticks + QStringLiteral("/a.dat"), goodFile(1)); // territory 8
    QByteArray other = goodFile(2);
    other.replace("\r\n8\r\n", "\r\n9\r\n"); // territory 9
    writeFile(sticks + QStringLiteral("/b.dat"), other);
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(sticks)});
    dropOn(w, mime);
    QVERIFY(runAndWait(w, "collect"));

    // Each list is set from the keyboard: focus, then keys.
    auto choose = [&](const char *name, const QVariant &data) {
        auto *c = child<QComboBox>(w, name);
        c->setFocus();
        const int wanted = c->findData(data);
        QVERIFY(wanted >= 0);
        while (c->currentIndex() < wanted) {
            QTest::keyPress(c, Qt::Key_Down);
            QCoreApplication::processEvents();
            QTest::keyRelease(c, Qt::Key_Down);
        }
        QCOMPARE(c->currentIndex(), wanted);
    };
    choose("exportSurvey", 34);
    choose("exportTerritory", 8);
    choose("exportValues", true);
    choose("csvDelimiter", QStringLiteral(";"));
    choose("csvEncoding", true);
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);
    QVERIFY(runAndWait(w, "csv"));
    QFile f(out + QStringLiteral("/34 Социальный опыт 11кл Родители.csv"));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(child<QLabel>(w, "outcome")->text()));
    const QStringList lines = cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2); // the header and the one respondent of territory 8
    const QStringList names = lines.at(0).split(QLatin1Char(';'));
    const QStringList values = lines.at(1).split(QLatin1Char(';'));
    QCOMPARE(values.at(names.indexOf(QStringLiteral("terr"))), start::territoryName(8));
    QCOMPARE(values.at(names.indexOf(QStringLiteral("q1"))), QStringLiteral("Да"));
    QCOMPARE(values.at(names.indexOf(QStringLiteral("q2"))), QStringLiteral("В зависимости от ситуации"));
}

void TestResultsWindow::cancelLeavesTheStoreWhole()
{
    const int files = 3000;
    const QString folder = m_dir->filePath(QStringLiteral("many"));
    for (int n = 0; n < files; ++n)
        writeFile(folder + QStringLiteral("/%1.dat").arg(n, 8, 10, QLatin1Char('0')), goodFile(n));
    const QString db = m_dir->filePath(QStringLiteral("results.sqlite"));

    {
        collect::ResultsWindow w(db);
        w.show();
        w.addSource(QFile::encodeName(folder));
        QSignalSpy finished(&w, &collect::ResultsWindow::workFinished);
        QTest::mouseClick(child<QPushButton>(w, "collect"), Qt::LeftButton);
        QVERIFY(w.busy());
        QVERIFY(child<QPushButton>(w, "cancel")->isEnabled());
        QVERIFY2(!child<QPushButton>(w, "excel")->isEnabled(), "no export while collecting");
        // Cancelled once the bar has moved, in the middle of the work.
        auto *progress = child<QProgressBar>(w, "progress");
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0 || !w.busy(), 60000);
        QTest::mouseClick(child<QPushButton>(w, "cancel"), Qt::LeftButton);
        QVERIFY(finished.wait(120000));
        QVERIFY(!w.busy());
        const collect::CollectionSummary s = w.lastSummary();
        QVERIFY(s.storeError.isEmpty());
        QVERIFY2(s.cancelled || s.added == files, "either stopped or already done");
        QVERIFY(s.added < files || !s.cancelled);

        // Collecting again completes the store: every file exactly once.
        QVERIFY(runAndWait(w, "collect"));
        QCOMPARE(w.lastSummary().added + s.added, qint64(files));
        QCOMPARE(w.lastSummary().alreadyCollected, s.added);

        // The workbook cancelled as soon as it shows its progress: nothing under its name.
        const QString out = m_dir->filePath(QStringLiteral("out"));
        child<QLineEdit>(w, "outFolder")->setText(out);
        QSignalSpy written(&w, &collect::ResultsWindow::workFinished);
        QTest::mouseClick(child<QPushButton>(w, "excel"), Qt::LeftButton);
        QVERIFY(child<QPushButton>(w, "cancel")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(
            child<QLabel>(w, "status")->text().contains(QStringLiteral(" из %1").arg(files)) || !w.busy(), 60000);
        QTest::mouseClick(child<QPushButton>(w, "cancel"), Qt::LeftButton);
        QVERIFY(written.wait(120000));
        const QString outcome = child<QLabel>(w, "outcome")->text();
        const bool stopped = outcome.startsWith(QStringLiteral("Выгрузка прервана"));
        QVERIFY2(stopped || outcome.startsWith(QStringLiteral("Записано в папку")), qPrintable(outcome));
        QCOMPARE(QFile::exists(QDir(out).filePath(collect::WorkbookName)), !stopped);
        QVERIFY(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size()
                == (stopped ? 0 : 1));
    }
    QString error;
    auto store = collect::Store::open(db, &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->respondentCount(collect::Selection{}, &error), qint64(files));
}

void TestResultsWindow::closedWhileWriting_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("destroyed"); // the window deleted at once, not closed by its user
    QTest::newRow("CSV closed") << QByteArray("csv") << false;
    QTest::newRow("SPSS closed") << QByteArray("spss") << false;
    QTest::newRow("report closed") << QByteArray("report") << false;
    QTest::newRow("Excel destroyed") << QByteArray("excel") << true;
    QTest::newRow("CSV destroyed") << QByteArray("csv") << true;
}

// The window closed, or deleted, in the middle of writing the tables or the report: the work
// stops, the window closes only then, and nothing half written is left in the folder.
void TestResultsWindow::closedWhileWriting()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, destroyed);
    const QString folder = m_dir->filePath(QStringLiteral("many"));
    for (int n = 0; n < 1500; ++n)
        writeFile(folder + QStringLiteral("/%1.dat").arg(n, 8, 10, QLatin1Char('0')), goodFile(n));
    const QString out = m_dir->filePath(QStringLiteral("out"));
    auto w = std::make_unique<collect::ResultsWindow>(m_dir->filePath(QStringLiteral("results.sqlite")));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->addSource(QFile::encodeName(folder));
    QVERIFY(runAndWait(*w, "collect"));
    child<QLineEdit>(*w, "outFolder")->setText(out);

    QSignalSpy finished(w.get(), &collect::ResultsWindow::workFinished);
    QTest::mouseClick(child<QPushButton>(*w, button.constData()), Qt::LeftButton);
    QVERIFY(w->busy());
    if (destroyed) {
        w.reset(); // waits for the work to stop
    } else {
        // Closed before the window has heard anything of the work (it cannot have ended for
        // the window yet): still open while the work stops, with nothing left to press.
        w->close();
        QVERIFY(w->isVisible());
        QCOMPARE(child<QLabel>(*w, "status")->text(), QStringLiteral("Остановка…"));
        QVERIFY(!child<QPushButton>(*w, "cancel")->isEnabled());
        QVERIFY(!child<QPushButton>(*w, "excel")->isEnabled());
        QVERIFY(finished.wait(120000));
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!w->busy());
    }
    // Whole files or none: nothing under a temporary name (QSaveFile's, ".part").
    static const QStringList whole{QStringLiteral("csv"), QStringLiteral("sav"), QStringLiteral("sps"),
                                   QStringLiteral("xlsx"), QStringLiteral("html")};
    QDirIterator it(out, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        QVERIFY2(whole.contains(file.suffix()) && !file.fileName().startsWith(u'.'), qPrintable(file.filePath()));
    }
    QString error;
    auto store = collect::Store::open(m_dir->filePath(QStringLiteral("results.sqlite")), &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->respondentCount(collect::Selection{}, &error), qint64(1500));
}

// A bad file's name that looks like HTML is shown as the text it is, in the table and in its
// tooltip.
void TestResultsWindow::problemTooltipsShowPlainText()
{
    const QString sticks = m_dir->filePath(QStringLiteral("sticks"));
    writeFile(sticks + QStringLiteral("/<s>plain</s>.dat").replace(QStringLiteral("</s>"), QStringLiteral("<s>")),
              "05.03.2010\r\n34\r\n23\r\n8\r\n99,1,1\r\n");
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(sticks)});
    dropOn(w, mime);
    QVERIFY(runAndWait(w, "collect"));
    auto *problems = child<QTableWidget>(w, "problems");
    QCOMPARE(problems->rowCount(), 1);
    const QString source = problems->item(0, 0)->text();
    QVERIFY2(source.endsWith(QStringLiteral("/<s>plain<s>.dat")), qPrintable(source));
    QVERIFY(Qt::mightBeRichText(source)); // as a tooltip of its own, it would be drawn as HTML
    for (int column : {0, 2}) {
        QTextDocument shown;
        shown.setHtml(problems->item(0, column)->toolTip());
        QCOMPARE(shown.toPlainText(), problems->item(0, column)->text());
    }
}

// The report's kind and title, chosen from the keyboard: a file per territory and the region's,
// the region's opening in the browser with the title typed.
void TestResultsWindow::reportKindAndTitle()
{
    const QString sticks = m_dir->filePath(QStringLiteral("sticks"));
    writeFile(sticks + QStringLiteral("/14050934.dat"), goodFile(1));
    writeFile(sticks + QStringLiteral("/14050935.dat"), goodFile(2));
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addSource(QFile::encodeName(sticks));
    QVERIFY(runAndWait(w, "collect"));
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);

    auto *kind = child<QComboBox>(w, "reportKind");
    kind->setFocus();
    QTest::keyPress(kind, Qt::Key_Down);
    QCoreApplication::processEvents();
    QTest::keyRelease(kind, Qt::Key_Down);
    QCOMPARE(kind->currentIndex(), 1);
    auto *title = child<QLineEdit>(w, "reportTitle");
    title->setFocus();
    // Typed letter by letter (QTest's key names stop at ASCII): a press, the program's work, a release.
    for (const QChar ch : QStringLiteral("Весна 2026")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(title, &press);
        QCoreApplication::processEvents();
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(title, &release);
    }
    QCOMPARE(title->text(), QStringLiteral("Весна 2026"));

    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    QVERIFY(runAndWait(w, "report"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY2(child<QLabel>(w, "outcome")->text().contains(QStringLiteral("файлов: 2")),
             qPrintable(child<QLabel>(w, "outcome")->text()));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().toLocalFile(), out + QStringLiteral("/Отчет по территориям/Регион.html"));
    QVERIFY(QFile::exists(out + QStringLiteral("/Отчет по территориям/Территория 08 Кемерово г.html")));
    QFile f(m_opened.first().toLocalFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("<h1>Весна 2026</h1>")));
}

// Folders whose names are not UTF-8 (0xFF and 0xFE, which decode alike; Windows-1251
// "Школа"), dropped as a file manager drops them: a URI list with the bytes percent-encoded.
// Each is its own source, shown with \xNN, and read by its own bytes.
void TestResultsWindow::droppedFoldersNamedInAnyBytes()
{
    const QByteArray base = QFile::encodeName(m_dir->path()) + '/';
    const QList<QByteArray> names{"\xff", "\xfe", "\xd8\xea\xee\xeb\xe0"};
    QByteArray uriList;
    int n = 0;
    for (const QByteArray &name : names) {
        QVERIFY(::mkdir((base + name).constData(), 0755) == 0);
        const QByteArray bytes = goodFile(++n);
        const int fd = ::open((base + name + "/14050934.dat").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        uriList += "file://" + (base + name).toPercentEncoding("/") + "\r\n";
    }

    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    QVERIFY(dropOn(w, mime));

    auto *list = child<QListWidget>(w, "sources");
    QCOMPARE(list->count(), 3);
    const QString shown = QString::fromUtf8(base);
    QCOMPARE(list->item(0)->text(), shown + QStringLiteral("\\xFF"));
    QCOMPARE(list->item(1)->text(), shown + QStringLiteral("\\xFE"));
    QCOMPARE(list->item(2)->text(), shown + QStringLiteral("\\xD8\\xEA\\xEE\\xEB\\xE0"));

    QVERIFY(runAndWait(w, "collect"));
    const collect::CollectionSummary &s = w.lastSummary();
    QVERIFY2(s.problems.empty(), qPrintable(s.problems.empty() ? QString() : s.problems.front().reason));
    QCOMPARE(s.read, 3);
    QCOMPARE(s.added, 3);
}

// The schools of a folder per school are shown before collecting; one is corrected by typing
// its name; the collection stores them, and the filters of the tables select by school, wave and
// date.
void TestResultsWindow::schoolsCorrectedAndFiltered()
{
    const QString region = m_dir->filePath(QStringLiteral("region"));
    for (int n = 1; n <= 3; ++n)
        writeFile(region + QStringLiteral("/Школа № 5/%1.dat").arg(14050930 + n), goodFile(n));
    for (int n = 4; n <= 5; ++n)
        writeFile(region + QStringLiteral("/sch12/%1.dat").arg(14050930 + n), goodFile(n));
    writeFile(region + QStringLiteral("/readme.txt"), "not a school");

    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(region)});
    QVERIFY(dropOn(w, mime));

    auto *tree = child<QTreeWidget>(w, "schools");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *top = tree->topLevelItem(0);
    QCOMPARE(top->text(1), QStringLiteral("region"));
    QCOMPARE(top->childCount(), 2); // the folders; a plain file is no school
    QCOMPARE(top->child(0)->text(0), QStringLiteral("sch12"));
    QCOMPARE(top->child(0)->text(1), QStringLiteral("sch12"));
    QCOMPARE(top->child(1)->text(1), QStringLiteral("Школа № 5"));

    // The folder's odd name corrected as a researcher does: F2 on the row, the name typed, Enter.
    tree->setFocus();
    tree->setCurrentItem(top->child(0), 1);
    QTest::keyClick(tree, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != tree);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // Cyrillic as a keyboard layout gives it: a press and a release with the letter's text.
    for (const QChar ch : QStringLiteral("Школа № 12")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(editor, &release);
    }
    QTest::keyPress(editor, Qt::Key_Return);
    // The view takes the name once the key's work has run (the editor closes after the press).
    QTRY_COMPARE(top->child(0)->text(1), QStringLiteral("Школа № 12"));
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);

    child<QLineEdit>(w, "wave")->setText(QStringLiteral("2020"));
    QTest::mouseClick(child<QPushButton>(w, "collect"), Qt::LeftButton);
    QVERIFY2(child<QLabel>(w, "summary")->text().contains(QStringLiteral("2026/27")),
             qPrintable(child<QLabel>(w, "summary")->text()));
    child<QLineEdit>(w, "wave")->setText(QStringLiteral("2019/20"));
    QVERIFY(runAndWait(w, "collect"));
    QVERIFY2(child<QLabel>(w, "summary")->text().contains(QStringLiteral("новых: 5")),
             qPrintable(child<QLabel>(w, "summary")->text()));

    QString error;
    std::unique_ptr<collect::Store> store =
        collect::Store::open(m_dir->filePath(QStringLiteral("results.sqlite")), &error);
    QVERIFY2(store, qPrintable(error));
    QMap<QString, QString> schools;
    store->forEachRespondent(
        {},
        [&](const collect::StoredRespondent &r, const std::vector<results::Answer> &) {
            schools.insert(r.fileName, r.school);
            if (r.wave != QStringLiteral("2019/20"))
                schools.insert(r.fileName, QStringLiteral("wave ") + r.wave);
            return true;
        },
        &error);
    QCOMPARE(schools.value(QStringLiteral("14050931.dat")), QStringLiteral("Школа № 5"));
    QCOMPARE(schools.value(QStringLiteral("14050934.dat")), QStringLiteral("Школа № 12"));
    QCOMPARE(schools.value(QStringLiteral("14050935.dat")), QStringLiteral("Школа № 12"));
    store.reset();

    // The filters reach the tables: one school, a date range; a wrong date is said, not written.
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);
    child<QLineEdit>(w, "filterSchool")->setText(QStringLiteral("Школа № 5"));
    child<QLineEdit>(w, "filterFrom")->setText(QDate(2020, 1, 3).toString(QStringLiteral("dd.MM.yyyy")));
    QVERIFY(runAndWait(w, "csv"));
    QFile csv(out + QStringLiteral("/34 Социальный опыт 11кл Родители.csv"));
    QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(child<QLabel>(w, "outcome")->text()));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    QCOMPARE(rows.size(), 4); // the header, two rows, the end
    QVERIFY(rows[1].contains("14050932.dat") && rows[2].contains("14050933.dat"));
    QVERIFY(child<QLabel>(w, "outcome")->text().contains(QStringLiteral("отобранные так")));
    child<QLineEdit>(w, "filterTo")->setText(QStringLiteral("31.02.2020"));
    QTest::mouseClick(child<QPushButton>(w, "csv"), Qt::LeftButton);
    QVERIFY2(child<QLabel>(w, "outcome")->text().contains(QStringLiteral("31.02.2020")),
             qPrintable(child<QLabel>(w, "outcome")->text()));

    // The report by school: a file per school and the region's, which opens.
    for (const char *name : {"filterTo", "filterFrom", "filterSchool"})
        child<QLineEdit>(w, name)->clear();
    auto *kind = child<QComboBox>(w, "reportKind");
    kind->setCurrentIndex(kind->findText(QStringLiteral("по школам"), Qt::MatchStartsWith));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    QVERIFY(runAndWait(w, "report"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QDir bySchool(out + QStringLiteral("/Отчет по школам"));
    QCOMPARE(bySchool.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("Регион.html"), QStringLiteral("Школа 001 Школа № 5.html"),
                          QStringLiteral("Школа 002 Школа № 12.html")}));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().toLocalFile(), bySchool.filePath(QStringLiteral("Регион.html")));
    // Two waves side by side want the two waves named.
    kind->setCurrentIndex(kind->findText(QStringLiteral("две волны"), Qt::MatchStartsWith));
    QTest::mouseClick(child<QPushButton>(w, "report"), Qt::LeftButton);
    QVERIFY2(child<QLabel>(w, "outcome")->text().contains(QStringLiteral("две волны")),
             qPrintable(child<QLabel>(w, "outcome")->text()));
}

QTEST_MAIN(TestResultsWindow)
#include "test_resultswindow.moc"
