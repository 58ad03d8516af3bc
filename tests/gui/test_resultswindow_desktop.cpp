#include "collect/Export.h"
#include "collect/gui/ResultsWindow.h"
#include "gui/ResultsWindowHelpers.h"
#include "collect/Store.h"
#include "gui/GuiHelpers.h"
#include "platform/AppInfo.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// The collector's window as a desktop program: what it remembers (written when it changes,
// so a killed window keeps it), where its store lives when none was chosen, what it refuses
// and asks before it writes, the bad-file list taken away, and a layout that long texts do
// not push around.
using rwtest::child;
using rwtest::goodFile;
using rwtest::runAndWait;
using rwtest::writeFile;

class TestResultsWindowDesktop : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for a desktop that takes the file but has no browser to show it in.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rememberedAtOnceWithoutAPassword_data();
    void rememberedAtOnceWithoutAPassword();
    void defaultStoreInTheDataFolder();
    void exportRefusesAMissingStore();
    void secondExportAsksBeforeReplacing_data();
    void secondExportAsksBeforeReplacing();
    void badFilesCopiedAndSaved();
    void longTextsKeepTheLayout();
    void reportWithoutALauncherSaysWhereItIs();
    void reportWithoutABrowserSaysWhy();
    void dialogsStartAtHomeFromTheMenu();
    void optionsRememberedAtOnce();
    void optionsLockedWhileWorking_data();
    void optionsLockedWhileWorking();

private:
    // A key as a person presses it: down, the program's own work, up.
    static void press(QWidget *w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A folder of two good files and two bad ones, collected into the store.
    void collectSticks(collect::ResultsWindow &w);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<gui::WindowCatcher> m_catcher;
    QList<QUrl> m_opened;
};

void TestResultsWindowDesktop::initTestCase()
{
    // As every program does at start; the dialogs' buttons below are then in Russian.
    QVERIFY2(appinfo::installTranslations(*qApp), "qtbase_ru.qm not found (package qt6-translations-l10n)");
}

void TestResultsWindowDesktop::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_catcher = std::make_unique<gui::WindowCatcher>();
    // No desktop here: nothing opens the report (see reportWithoutALauncherSaysWhereItIs).
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("data"))));
}

void TestResultsWindowDesktop::cleanup()
{
    const QStringList problems = m_catcher->problems();
    m_catcher.reset();
    gui::WindowCatcher::closeModalWindows();
    qunsetenv("XDG_DATA_HOME");
    if (!QTest::currentTestFailed())
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestResultsWindowDesktop::press(QWidget *w, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyPress(w, key, modifiers);
    QCoreApplication::processEvents();
    QTest::keyRelease(w, key, modifiers);
}

void TestResultsWindowDesktop::collectSticks(collect::ResultsWindow &w)
{
    const QString sticks = m_dir->filePath(QStringLiteral("sticks"));
    writeFile(sticks + QStringLiteral("/school 1/14050934.dat"), goodFile(1));
    writeFile(sticks + QStringLiteral("/school 2/14050934.dat"), goodFile(2));
    writeFile(sticks + QStringLiteral("/school 2/bad, \"quoted\".dat"), "05.03.2010\r\n34\r\n23\r\n8\r\n99,1,1\r\n");
    writeFile(sticks + QStringLiteral("/school 3/short.dat"), "05.03.2010\r\n34\r\n");
    w.addSource(QFile::encodeName(sticks));
    QVERIFY(runAndWait(w, "collect"));
    QCOMPARE(w.lastSummary().added, qint64(2));
    QCOMPARE(child<QTableWidget>(w, "problems")->rowCount(), 2);
}

void TestResultsWindowDesktop::rememberedAtOnceWithoutAPassword_data()
{
    QTest::addColumn<QString>("typed");      // into the PostgreSQL address dialog; empty: a file
    QTest::addColumn<QString>("remembered"); // what the next window starts with
    QTest::newRow("an SQLite file") << QString() << QString();
    QTest::newRow("every connection parameter but the password")
        << QStringLiteral("postgresql://researcher:s3cret@dbhost:5433/region?sslmode=verify-full"
                          "&sslrootcert=/etc/ssl/region-ca.pem&sslcert=/home/r/.postgresql/r.crt"
                          "&sslkey=/home/r/.postgresql/r.key&sslpassword=keysecret&application_name=vespra%20школа"
                          "&options=-c%20search_path%3Dsurveys&connect_timeout=7")
        // in libpq's order of its parameters
        << QStringLiteral("postgresql://researcher@dbhost:5433/region?connect_timeout=7"
                          "&options=-c%20search_path%3Dsurveys&application_name=vespra%20%D1%88%D0%BA%D0%BE%D0%BB%D0%B0"
                          "&sslmode=verify-full&sslcert=/home/r/.postgresql/r.crt&sslkey=/home/r/.postgresql/r.key"
                          "&sslrootcert=/etc/ssl/region-ca.pem");
}

void TestResultsWindowDesktop::rememberedAtOnceWithoutAPassword()
{
    QFETCH(QString, typed);
    QFETCH(QString, remembered);
    const QString ini = m_dir->filePath(QStringLiteral("vespra-results.conf"));
    const QString out = m_dir->filePath(QStringLiteral("tables"));
    const QString file = m_dir->filePath(QStringLiteral("region.sqlite"));

    QSettings first(ini, QSettings::IniFormat);
    collect::ResultsWindow w(&first);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (typed.isEmpty()) {
        m_catcher->expect<QFileDialog>([&](QFileDialog *d) {
            d->selectFile(file);
            static_cast<QDialog *>(d)->accept();
        });
        QTest::mouseClick(child<QPushButton>(w, "chooseFile"), Qt::LeftButton);
        remembered = file;
    } else {
        m_catcher->expect<QInputDialog>([&](QInputDialog *d) {
            // Qt's own buttons speak the program's language.
            QStringList buttons;
            for (QPushButton *b : d->findChildren<QPushButton *>())
                buttons << b->text().remove(QLatin1Char('&'));
            QVERIFY2(buttons.contains(QStringLiteral("Отмена")), qPrintable(buttons.join(QLatin1Char(','))));
            auto *edit = d->findChild<QLineEdit *>();
            QVERIFY(edit);
            edit->selectAll();
            gui::type(edit, typed);
            press(edit, Qt::Key_Return);
        });
        QTest::mouseClick(child<QPushButton>(w, "enterUri"), Qt::LeftButton);
        QCOMPARE(w.location(), typed);
    }
    auto *outFolder = child<QLineEdit>(w, "outFolder");
    outFolder->selectAll();
    gui::type(outFolder, out);

    // The window is not closed (as when it is killed): another instance reads what is on the
    // disk now (a copy, since this process's QSettings share what they have not written yet).
    const QString disk = m_dir->filePath(QStringLiteral("after the kill.conf"));
    QVERIFY(QFile::copy(ini, disk));
    QSettings second(disk, QSettings::IniFormat);
    collect::ResultsWindow next(&second);
    QCOMPARE(next.location(), remembered);
    QCOMPARE(child<QLineEdit>(next, "outFolder")->text(), out);
    QFile f(disk);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY2(!bytes.contains("s3cret") && !bytes.contains("keysecret"), bytes.constData());
}

void TestResultsWindowDesktop::defaultStoreInTheDataFolder()
{
    // Started from the menu: in /, with nothing remembered.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QStringLiteral("/"));
    QSettings settings(m_dir->filePath(QStringLiteral("empty.conf")), QSettings::IniFormat);
    collect::ResultsWindow w(&settings);
    QDir::setCurrent(previous);
    const QString store = m_dir->filePath(QStringLiteral("data/vespra/results.sqlite"));
    QCOMPARE(w.location(), store);
    QCOMPARE(child<QLineEdit>(w, "location")->text(), store);
    QVERIFY(child<QLineEdit>(w, "outFolder")->text() != QStringLiteral("/"));

    // The first collection makes the folder and the store there.
    writeFile(m_dir->filePath(QStringLiteral("stick/1.dat")), goodFile(1));
    w.addSource(QFile::encodeName(m_dir->filePath(QStringLiteral("stick"))));
    QVERIFY(runAndWait(w, "collect"));
    QVERIFY2(w.lastSummary().storeError.isEmpty(), qPrintable(w.lastSummary().storeError));
    QCOMPARE(w.lastSummary().added, qint64(1));
    QVERIFY(QFileInfo(store).isFile());
}

void TestResultsWindowDesktop::exportRefusesAMissingStore()
{
    const QString store = m_dir->filePath(QStringLiteral("never collected.sqlite"));
    collect::ResultsWindow w(store);
    w.show();
    child<QLineEdit>(w, "outFolder")->setText(m_dir->filePath(QStringLiteral("out")));
    for (const char *button : {"excel", "spss", "csv", "report"}) {
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
        QTRY_VERIFY(!w.busy());
        const QString outcome = child<QLabel>(w, "outcome")->text();
        QVERIFY2(outcome.contains(QStringLiteral("нет")) && outcome.contains(QDir::toNativeSeparators(store)),
                 qPrintable(outcome));
        QVERIFY2(!QFile::exists(store), button);
    }
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("out"))));
}

void TestResultsWindowDesktop::secondExportAsksBeforeReplacing_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("reportKind");
    QTest::addColumn<QString>("pattern"); // the files it writes, in the folder or its subfolder
    QTest::addColumn<QString>("subfolder");
    QTest::newRow("Excel") << QByteArray("excel") << 0 << collect::WorkbookName << QString();
    QTest::newRow("CSV") << QByteArray("csv") << 0 << QStringLiteral("34 *.csv") << QString();
    QTest::newRow("SPSS") << QByteArray("spss") << 0 << QStringLiteral("34 *.sav") << QString();
    QTest::newRow("report") << QByteArray("report") << 0 << QStringLiteral("*.html") << QString();
    QTest::newRow("report by territory") << QByteArray("report") << 1 << QStringLiteral("*.html")
                                         << QStringLiteral("Отчет по территориям");
}

void TestResultsWindowDesktop::secondExportAsksBeforeReplacing()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, pattern);
    QFETCH(int, reportKind);
    QFETCH(QString, subfolder);
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    collectSticks(w);
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);
    child<QComboBox>(w, "reportKind")->setCurrentIndex(reportKind);
    QVERIFY(runAndWait(w, button.constData()));
    const QDir where(subfolder.isEmpty() ? out : out + QLatin1Char('/') + subfolder);
    QStringList written = where.entryList({pattern}, QDir::Files);
    written.removeIf([](const QString &name) { return name.contains(QStringLiteral("(словарь)")); });
    QVERIFY2(subfolder.isEmpty() ? written.size() == 1 : !written.isEmpty(), qPrintable(written.join(u',')));
    const QString path = where.filePath(written.first());
    // The researcher has worked on the first export meanwhile.
    writeFile(path, "edited by hand");

    const auto answer = [this](const QString &choice, QStringList *asked) {
        m_catcher->expect<QMessageBox>([choice, asked](QMessageBox *box) {
            *asked << box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove(QLatin1Char('&')) == choice)
                    b->click();
        });
    };
    QStringList asked;
    answer(QStringLiteral("Не заменять"), &asked);
    QVERIFY(runAndWait(w, button.constData()));
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(subfolder.isEmpty() ? written.first() : subfolder), qPrintable(asked.first()));
    QTRY_VERIFY(!w.busy());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("edited by hand"));
    kept.close();

    answer(QStringLiteral("Заменить"), &asked);
    QSignalSpy finished(&w, &collect::ResultsWindow::workFinished);
    QTest::mouseClick(child<QPushButton>(w, button.constData()), Qt::LeftButton);
    // Once to find the files there, once for the export itself.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 120000);
    QCOMPARE(asked.size(), 2);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY2(kept.readAll() != QByteArray("edited by hand"), qPrintable(child<QLabel>(w, "outcome")->text()));
}

void TestResultsWindowDesktop::badFilesCopiedAndSaved()
{
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    collectSticks(w);
    auto *problems = child<QTableWidget>(w, "problems");
    QStringList rows;
    for (int r = 0; r < problems->rowCount(); ++r)
        rows << problems->item(r, 0)->text() + QLatin1Char('\t') + problems->item(r, 1)->text() + QLatin1Char('\t')
                    + problems->item(r, 2)->text() + QLatin1Char('\n');

    // Every row, from the keyboard.
    problems->setFocus();
    QGuiApplication::clipboard()->clear();
    press(problems, Qt::Key_A, Qt::ControlModifier);
    press(problems, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), rows.join(QString()));
    // One row, picked with the mouse.
    QTest::mouseClick(problems->viewport(), Qt::LeftButton, Qt::NoModifier,
                      problems->visualRect(problems->model()->index(1, 2)).center());
    press(problems, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), rows.at(1));

    // Saved as CSV, for a spreadsheet.
    const QString csv = m_dir->filePath(QStringLiteral("bad files.csv"));
    m_catcher->expect<QFileDialog>([&](QFileDialog *d) {
        d->selectFile(csv);
        static_cast<QDialog *>(d)->accept();
    });
    auto *save = child<QPushButton>(w, "saveProblems");
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QFile f(csv);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(child<QLabel>(w, "outcome")->text()));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    QCOMPARE(lines.size(), 4); // the header, two rows, nothing after the last CR LF
    QCOMPARE(lines.at(0), QStringLiteral("Файл,Строка,Причина\r").toUtf8());
    QVERIFY(lines.last().isEmpty());
    const QByteArray quoted = lines.at(1).contains("quoted") ? lines.at(1) : lines.at(2);
    QVERIFY2(quoted.startsWith('"') && quoted.contains("bad, \"\"quoted\"\".dat\",5,"), quoted.constData());
}

void TestResultsWindowDesktop::longTextsKeepTheLayout()
{
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    collectSticks(w);
    auto *problems = child<QTableWidget>(w, "problems");
    auto *excel = child<QPushButton>(w, "excel");
    const QSize size = w.size();
    const QRect table = problems->geometry();
    const QPoint buttons = excel->mapTo(&w, QPoint(0, 0));

    // A deep folder of long names: the outcome names it and every file written there.
    QString out = m_dir->path();
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char('/') + QStringLiteral("папка для таблиц и отчета номер %1 ").arg(i).repeated(3);
    child<QLineEdit>(w, "outFolder")->setText(out);
    QVERIFY(runAndWait(w, "csv"));
    QVERIFY2(child<QLabel>(w, "outcome")->text().size() > 500, qPrintable(child<QLabel>(w, "outcome")->text()));
    // A store that cannot be opened: the summary holds the long reason.
    w.setLocation(out + QStringLiteral("/нет такой папки/") + QStringLiteral("база ").repeated(60));
    QVERIFY(runAndWait(w, "collect"));
    QVERIFY(child<QLabel>(w, "summary")->text().size() > 500);
    child<QLabel>(w, "status")->setText(QStringLiteral("очень длинное состояние ").repeated(40));
    QCoreApplication::processEvents();

    QCOMPARE(w.size(), size);
    QCOMPARE(problems->geometry(), table);
    QCOMPARE(excel->mapTo(&w, QPoint(0, 0)), buttons);
}

void TestResultsWindowDesktop::reportWithoutALauncherSaysWhereItIs()
{
    // The offscreen platform has no program to open files with, as a system without xdg-utils.
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    collectSticks(w);
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);
    QVERIFY(runAndWait(w, "report"));
    const QString report = QDir(out).filePath(QStringLiteral("Отчет по анкетам.html"));
    QVERIFY(QFile::exists(report));
    const QString outcome = child<QLabel>(w, "outcome")->text();
    QVERIFY2(outcome.contains(QStringLiteral("не удалось")), qPrintable(outcome));
    QVERIFY2(outcome.count(report) == 2, qPrintable(outcome));
}

void TestResultsWindowDesktop::reportWithoutABrowserSaysWhy()
{
    // The desktop takes the file (xdg-open starts), but the system has no browser at all: the
    // outcome says so rather than only where the report is.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    const QString empty = m_dir->filePath(QStringLiteral("no programs"));
    QVERIFY(QDir().mkpath(empty));
    qputenv("PATH", QFile::encodeName(empty));
    qunsetenv("BROWSER");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    const auto restore = qScopeGuard([&] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        qputenv("PATH", path);
        if (!browser.isEmpty())
            qputenv("BROWSER", browser);
    });
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    collectSticks(w);
    const QString out = m_dir->filePath(QStringLiteral("out"));
    child<QLineEdit>(w, "outFolder")->setText(out);
    QVERIFY(runAndWait(w, "report"));
    const QString report = QDir(out).filePath(QStringLiteral("Отчет по анкетам.html"));
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(report)});
    const QString outcome = child<QLabel>(w, "outcome")->text();
    QVERIFY2(outcome.contains(QStringLiteral("нет браузера")), qPrintable(outcome));
    QVERIFY2(outcome.count(report) == 2, qPrintable(outcome));
}

void TestResultsWindowDesktop::dialogsStartAtHomeFromTheMenu()
{
    // The menu starts the window in /: the dialogs that pick sources open at the home folder.
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCurrent = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home));
    QVERIFY(QDir::setCurrent(QStringLiteral("/")));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        QDir::setCurrent(oldCurrent);
    });
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const char *button : {"addFolder", "addArchive"}) {
        QString shown;
        m_catcher->expect<QFileDialog>([&](QFileDialog *d) {
            shown = d->directory().absolutePath();
            static_cast<QDialog *>(d)->reject();
        });
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
        QCOMPARE(shown, QDir(home).absolutePath());
    }
}

// The choices for the tables and the report, made from the keyboard, are on the disk at once:
// a window started after a kill shows them again.
void TestResultsWindowDesktop::optionsRememberedAtOnce()
{
    const QString ini = m_dir->filePath(QStringLiteral("vespra-results.conf"));
    QSettings first(ini, QSettings::IniFormat);
    collect::ResultsWindow w(&first);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const struct
    {
        const char *name;
        Qt::Key key;
        int times;
    } choices[] = {{"exportSurvey", Qt::Key_Down, 2}, {"exportTerritory", Qt::Key_End, 1},
                   {"exportValues", Qt::Key_Down, 1}, {"csvDelimiter", Qt::Key_End, 1},
                   {"csvEncoding", Qt::Key_Down, 1},  {"reportKind", Qt::Key_Down, 3}};
    QMap<QString, int> chosen;
    for (const auto &c : choices) {
        auto *combo = child<QComboBox>(w, c.name);
        combo->setFocus();
        for (int n = 0; n < c.times; ++n)
            press(combo, c.key);
        QVERIFY2(combo->currentIndex() > 0, c.name);
        chosen[QLatin1String(c.name)] = combo->currentIndex();
    }
    QCOMPARE(child<QComboBox>(w, "csvDelimiter")->currentData().toString(), QStringLiteral("\t"));
    auto *title = child<QLineEdit>(w, "reportTitle");
    title->setFocus();
    gui::type(title, QStringLiteral("Итоги весны; школы «Ромашка»"));

    const QString disk = m_dir->filePath(QStringLiteral("after the kill.conf"));
    QVERIFY(QFile::copy(ini, disk));
    QSettings second(disk, QSettings::IniFormat);
    collect::ResultsWindow next(&second);
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it)
        QVERIFY2(child<QComboBox>(next, it.key().toLatin1().constData())->currentIndex() == it.value(),
                 qPrintable(it.key()));
    QCOMPARE(child<QLineEdit>(next, "reportTitle")->text(), QStringLiteral("Итоги весны; школы «Ромашка»"));
    // The tab reaches the tables as a tab.
    QCOMPARE(child<QComboBox>(next, "csvDelimiter")->currentData().toString(), QStringLiteral("\t"));

    // A value the window does not know (an edited file) leaves the choice as it was.
    QSettings edited(m_dir->filePath(QStringLiteral("edited.conf")), QSettings::IniFormat);
    edited.setValue(QStringLiteral("exportSurvey"), QStringLiteral("9999"));
    edited.setValue(QStringLiteral("reportKind"), QStringLiteral("-3"));
    collect::ResultsWindow third(&edited);
    QCOMPARE(child<QComboBox>(third, "exportSurvey")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(third, "reportKind")->currentIndex(), 0);
}

void TestResultsWindowDesktop::optionsLockedWhileWorking_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("collection") << QByteArray("collect");
    QTest::newRow("Excel") << QByteArray("excel");
    QTest::newRow("CSV") << QByteArray("csv");
    QTest::newRow("report") << QByteArray("report");
}

// While work runs, what it was started with cannot be changed: the store, the sources, the
// folder and every choice of the tables and the report; after it they can again.
void TestResultsWindowDesktop::optionsLockedWhileWorking()
{
    QFETCH(QByteArray, button);
    collect::ResultsWindow w(m_dir->filePath(QStringLiteral("results.sqlite")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    child<QLineEdit>(w, "outFolder")->setText(m_dir->filePath(QStringLiteral("tables")));
    collectSticks(w);
    if (button == "collect") {
        // Enough files for the work to be seen going on.
        const QString many = m_dir->filePath(QStringLiteral("many"));
        for (int n = 0; n < 300; ++n)
            writeFile(many + QStringLiteral("/%1.dat").arg(n, 8, 10, QLatin1Char('0')), goodFile(100 + n));
        w.addSource(QFile::encodeName(many));
    }
    const char *const locked[] = {"location",     "chooseFile",  "enterUri",     "addFolder",       "addArchive",
                                  "outFolder",    "outBrowse",   "exportSurvey", "exportTerritory", "exportValues",
                                  "csvDelimiter", "csvEncoding", "reportKind",   "reportTitle"};
    for (const char *name : locked)
        QVERIFY2(child<QWidget>(w, name)->isEnabled(), name);

    QSignalSpy finished(&w, &collect::ResultsWindow::workFinished);
    auto *survey = child<QComboBox>(w, "exportSurvey");
    QTest::mouseClick(child<QPushButton>(w, button.constData()), Qt::LeftButton);
    QVERIFY(w.busy());
    for (const char *name : locked)
        QVERIFY2(!child<QWidget>(w, name)->isEnabled(), name);
    // A key meant for a choice changes nothing while the work runs.
    press(survey, Qt::Key_Down);
    QCOMPARE(survey->currentIndex(), 0);
    if (w.busy())
        for (const char *name : locked)
            QVERIFY2(!child<QWidget>(w, name)->isEnabled(), name);
    QVERIFY(finished.wait(120000));
    QVERIFY(!w.busy());
    for (const char *name : locked)
        QVERIFY2(child<QWidget>(w, name)->isEnabled(), name);
    if (button == "collect")
        QCOMPARE(w.lastSummary().added, qint64(300));
}

QTEST_MAIN(TestResultsWindowDesktop)

#include "test_resultswindow_desktop.moc"
