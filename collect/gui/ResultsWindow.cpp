#include "collect/gui/ResultsWindow.h"

#include "collect/Export.h"
#include "collect/Filters.h"
#include "collect/Jobs.h"
#include "collect/Schools.h"
#include "collect/Sources.h"
#include "collect/Store.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"
#include "results/ResultCodes.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace collect {
namespace {

QString secondsText(double seconds)
{
    const qint64 s = qint64(seconds + 0.5);
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 ч %2 мин").arg(s / 3600).arg(s % 3600 / 60);
}

// The path a file URL names, as the bytes the system names it by: the URL keeps bytes that
// are not UTF-8 percent-encoded, where toLocalFile() would turn them into U+FFFD.
QByteArray localPath(const QUrl &url)
{
    if (!url.host().isEmpty())
        return QFile::encodeName(url.toLocalFile());
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QPushButton *button(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("…")));
    // Enter on a focused button presses it, as Space does.
    b->setAutoDefault(true);
    return b;
}

// A word-wrapped label of at most a few lines in the window's layout: a longer text (many
// file names, a long path) scrolls inside it instead of pushing the controls around.
QScrollArea *boundedArea(QLabel *label, int lines, QWidget *parent)
{
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *area = new QScrollArea(parent);
    area->setWidget(label);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    area->setFixedHeight(label->fontMetrics().lineSpacing() * lines + 2 * area->frameWidth() + 4);
    return area;
}

// The folder for the tables when none is remembered: the folder the window was started in,
// unless that cannot take them (the menu starts it in /), then the home folder.
QString defaultOutFolder()
{
    const QString current = QDir::currentPath();
    return QFileInfo(current).isWritable() && !QDir(current).isRoot() ? current : QDir::homePath();
}

// Where the dialogs that pick a store or sources start: the folder the window was started in,
// unless that is / (as the menu starts it), then the home folder.
QString startFolder()
{
    const QString current = QDir::currentPath();
    return QDir(current).isRoot() ? QDir::homePath() : current;
}

// Whether this system has a browser for the report: one named in $BROWSER, Debian's
// x-www-browser (every browser package provides it), or a program the desktop opens HTML
// files with. Where there is none, xdg-open fails after the window has handed it the file.
bool browserFound()
{
    if (!qEnvironmentVariableIsEmpty("BROWSER"))
        return true;
    for (const char *name : {"x-www-browser", "www-browser", "gnome-www-browser"})
        if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            return true;
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (mime.isEmpty())
        return false;
    QProcess query;
    query.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return true; // no answer is no proof of none
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

const QString StoreKey = QStringLiteral("store");
const QString OutFolderKey = QStringLiteral("outFolder");
// The export's and the report's choices, each under the name of its control.
const QString ReportTitleKey = QStringLiteral("reportTitle");

// Chooses the item whose data reads as value (as remember wrote it); an unknown value, as an
// older or edited settings file may hold, leaves the choice as it was.
void chooseRemembered(QComboBox *combo, const QVariant &value)
{
    if (!value.isValid())
        return;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toString() == value.toString()) {
            combo->setCurrentIndex(i);
            return;
        }
}

} // namespace

QString defaultStoreLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/vespra/results.sqlite");
}

ResultsWindow::ResultsWindow(const QString &location, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Результаты анкетирования"));
    setAcceptDrops(true);

    auto *layout = new QVBoxLayout(this);

    // The store.
    auto *storeBox = new QGroupBox(QStringLiteral("База данных"), this);
    auto *storeRow = new QHBoxLayout(storeBox);
    m_locationEdit = new QLineEdit(storeBox);
    m_locationEdit->setObjectName(QStringLiteral("location"));
    m_locationEdit->setReadOnly(true);
    m_locationEdit->setAccessibleName(QStringLiteral("Где хранится база данных"));
    m_fileButton = button(QStringLiteral("&Файл базы…"), QStringLiteral("chooseFile"), storeBox);
    m_uriButton = button(QStringLiteral("&PostgreSQL…"), QStringLiteral("enterUri"), storeBox);
    storeRow->addWidget(m_locationEdit, 1);
    storeRow->addWidget(m_fileButton);
    storeRow->addWidget(m_uriButton);
    layout->addWidget(storeBox);

    // The sources.
    auto *sourceBox = new QGroupBox(QStringLiteral("Папки и архивы с файлами результатов"), this);
    auto *sourceRow = new QHBoxLayout(sourceBox);
    m_sourceList = new QListWidget(sourceBox);
    m_sourceList->setObjectName(QStringLiteral("sources"));
    m_sourceList->setAccessibleName(QStringLiteral("Папки и архивы"));
    m_sourceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_sourceList->setToolTip(QStringLiteral("Папки и архивы можно перетащить сюда мышью"));
    auto *sourceButtons = new QVBoxLayout;
    m_addFolder = button(QStringLiteral("Добавить &папку…"), QStringLiteral("addFolder"), sourceBox);
    m_addArchive = button(QStringLiteral("Добавить &архив…"), QStringLiteral("addArchive"), sourceBox);
    m_remove = button(QStringLiteral("&Убрать"), QStringLiteral("remove"), sourceBox);
    sourceButtons->addWidget(m_addFolder);
    sourceButtons->addWidget(m_addArchive);
    sourceButtons->addWidget(m_remove);
    sourceButtons->addStretch();
    sourceRow->addWidget(m_sourceList, 1);
    sourceRow->addLayout(sourceButtons);
    layout->addWidget(sourceBox, 1);

    // The school of each source's files, as the collection will store it: by default the
    // folder or archive one level below the source; a name typed here is taken instead.
    auto *schoolBox = new QGroupBox(QStringLiteral("Школы (дважды щелкните название, чтобы исправить)"), this);
    auto *schoolGrid = new QGridLayout(schoolBox);
    m_schoolTree = new QTreeWidget(schoolBox);
    m_schoolTree->setObjectName(QStringLiteral("schools"));
    m_schoolTree->setAccessibleName(QStringLiteral("Школы источников"));
    m_schoolTree->setColumnCount(2);
    m_schoolTree->setHeaderLabels({QStringLiteral("Папка или архив"), QStringLiteral("Школа")});
    m_schoolTree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                  | QAbstractItemView::SelectedClicked);
    m_schoolTree->header()->setStretchLastSection(true);
    m_schoolTree->setColumnWidth(0, 380);
    auto *waveLabel = new QLabel(QStringLiteral("Во&лна:"), schoolBox);
    m_wave = new QLineEdit(schoolBox);
    m_wave->setObjectName(QStringLiteral("wave"));
    m_wave->setAccessibleName(QStringLiteral("Волна сбора"));
    m_wave->setPlaceholderText(QStringLiteral("учебный год по дате анкетирования, например 2026/27"));
    waveLabel->setBuddy(m_wave);
    schoolGrid->addWidget(m_schoolTree, 0, 0, 1, 2);
    schoolGrid->addWidget(waveLabel, 1, 0);
    schoolGrid->addWidget(m_wave, 1, 1);
    layout->addWidget(schoolBox, 1);

    // The collection.
    auto *runRow = new QHBoxLayout;
    m_collect = button(QStringLiteral("&Собрать"), QStringLiteral("collect"), this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(QStringLiteral("Ход работы"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_cancelButton = button(QStringLiteral("Отмена"), QStringLiteral("cancel"), this);
    runRow->addWidget(m_collect);
    runRow->addWidget(m_progress, 1);
    runRow->addWidget(m_cancelButton);
    layout->addLayout(runRow);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    // One line, as wide as the window gives: a longer status is cut, never widens the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_status);

    auto *summaryRow = new QHBoxLayout;
    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("summary"));
    m_summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The summary's four counts in sight; a longer summary scrolls.
    summaryRow->addWidget(boundedArea(m_summaryLabel, 4, this), 1);
    m_saveProblems = button(QStringLiteral("Сохранить сп&исок…"), QStringLiteral("saveProblems"), this);
    m_saveProblems->setToolTip(QStringLiteral("Записать файлы с ошибками и причины в файл CSV"));
    summaryRow->addWidget(m_saveProblems, 0, Qt::AlignBottom);
    layout->addLayout(summaryRow);

    m_problems = new QTableWidget(0, 3, this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setAccessibleName(QStringLiteral("Файлы с ошибками"));
    m_problems->setHorizontalHeaderLabels(
        {QStringLiteral("Файл"), QStringLiteral("Строка"), QStringLiteral("Причина")});
    m_problems->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_problems->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_problems->horizontalHeader()->setStretchLastSection(true);
    m_problems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_problems->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_problems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_problems->verticalHeader()->hide();
    auto *copyRows = new QAction(QStringLiteral("&Копировать"), m_problems);
    copyRows->setShortcut(QKeySequence::Copy);
    copyRows->setShortcutContext(Qt::WidgetShortcut);
    auto *selectAll = new QAction(QStringLiteral("Выделить &все"), m_problems);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    auto *saveRows = new QAction(QStringLiteral("&Сохранить список…"), m_problems);
    m_problems->addActions({copyRows, selectAll, saveRows});
    m_problems->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(copyRows, &QAction::triggered, this, &ResultsWindow::copyProblems);
    connect(selectAll, &QAction::triggered, m_problems, &QTableWidget::selectAll);
    connect(saveRows, &QAction::triggered, this, &ResultsWindow::saveProblems);
    layout->addWidget(m_problems, 2);

    // The tables and the report.
    auto *outBox = new QGroupBox(QStringLiteral("Таблицы и отчет"), this);
    auto *outGrid = new QGridLayout(outBox);
    auto *outLabel = new QLabel(QStringLiteral("П&апка:"), outBox);
    m_outFolder = new QLineEdit(QDir::toNativeSeparators(defaultOutFolder()), outBox);
    m_outFolder->setObjectName(QStringLiteral("outFolder"));
    m_outFolder->setAccessibleName(QStringLiteral("Папка для таблиц и отчета"));
    outLabel->setBuddy(m_outFolder);
    m_outBrowse = button(QStringLiteral("&Выбрать…"), QStringLiteral("outBrowse"), outBox);
    outGrid->addWidget(outLabel, 0, 0);
    outGrid->addWidget(m_outFolder, 0, 1, 1, 3);
    outGrid->addWidget(m_outBrowse, 0, 4);
    m_excel = button(QStringLiteral("Таблица &Excel"), QStringLiteral("excel"), outBox);
    m_spss = button(QStringLiteral("Файлы SPSS"), QStringLiteral("spss"), outBox);
    m_csv = button(QStringLiteral("Файлы CSV"), QStringLiteral("csv"), outBox);
    m_report = button(QStringLiteral("&Отчет"), QStringLiteral("report"), outBox);
    outGrid->addWidget(m_excel, 1, 1);
    outGrid->addWidget(m_spss, 1, 2);
    outGrid->addWidget(m_csv, 1, 3);
    outGrid->addWidget(m_report, 1, 4);
    addExportOptions(outBox, outGrid, 2);
    // The filters of the tables and the report, and the territory sizes that weight them.
    auto filter = [outBox](const char *name, const QString &accessible, const QString &placeholder) {
        auto *e = new QLineEdit(outBox);
        e->setObjectName(QLatin1String(name));
        e->setAccessibleName(accessible);
        e->setPlaceholderText(placeholder);
        return e;
    };
    m_filterFrom = filter("filterFrom", QStringLiteral("Анкеты, начатые с"), QStringLiteral("с дд.мм.гггг"));
    m_filterTo = filter("filterTo", QStringLiteral("Анкеты, начатые по"), QStringLiteral("по дд.мм.гггг"));
    m_filterAge = filter("filterAge", QStringLiteral("Коды возрастной группы"), QStringLiteral("коды возраста"));
    m_filterSchool = filter("filterSchool", QStringLiteral("Школа"), QStringLiteral("школа"));
    m_filterWave = filter("filterWave", QStringLiteral("Волна"), QStringLiteral("волна: 2026/27"));
    m_sizesFile = filter("sizesFile", QStringLiteral("Файл численности территорий"),
                         QStringLiteral("файл численности территорий (CSV) — для весов"));
    auto *filterLabel = new QLabel(QStringLiteral("Отб&ор:"), outBox);
    filterLabel->setBuddy(m_filterFrom);
    auto *filterRow = new QHBoxLayout;
    for (QLineEdit *e : {m_filterFrom, m_filterTo, m_filterAge, m_filterSchool, m_filterWave})
        filterRow->addWidget(e);
    outGrid->addWidget(filterLabel, 4, 0);
    outGrid->addLayout(filterRow, 4, 1, 1, 4);
    auto *sizesLabel = new QLabel(QStringLiteral("Ве&са:"), outBox);
    sizesLabel->setBuddy(m_sizesFile);
    auto *sizesBrowse = button(QStringLiteral("Выбрать…"), QStringLiteral("sizesBrowse"), outBox);
    outGrid->addWidget(sizesLabel, 5, 0);
    outGrid->addWidget(m_sizesFile, 5, 1, 1, 3);
    outGrid->addWidget(sizesBrowse, 5, 4);
    connect(sizesBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Численность территорий"),
                                                          m_sizesFile->text(), QStringLiteral("CSV (*.csv);;Все файлы (*)"));
        if (!file.isEmpty())
            m_sizesFile->setText(QDir::toNativeSeparators(file));
    });
    // What the report shows: the region, a file per group, or categories side by side.
    auto *reportLabel = new QLabel(QStringLiteral("Ви&д отчета:"), outBox);
    m_reportKind = new QComboBox(outBox);
    m_reportKind->setObjectName(QStringLiteral("reportKind"));
    // Each kind under its number, which is what is remembered.
    for (const ReportKind kind : ReportKinds)
        m_reportKind->addItem(reportKindText(kind), int(kind));
    reportLabel->setBuddy(m_reportKind);
    auto *titleLabel = new QLabel(QStringLiteral("За&головок:"), outBox);
    m_reportTitle = new QLineEdit(outBox);
    m_reportTitle->setObjectName(QStringLiteral("reportTitle"));
    m_reportTitle->setPlaceholderText(QStringLiteral("Результаты анкетирования"));
    titleLabel->setBuddy(m_reportTitle);
    outGrid->addWidget(reportLabel, 6, 0);
    outGrid->addWidget(m_reportKind, 6, 1, 1, 2);
    outGrid->addWidget(titleLabel, 7, 0);
    outGrid->addWidget(m_reportTitle, 7, 1, 1, 4);

    m_outcome = new QLabel(outBox);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outGrid->addWidget(boundedArea(m_outcome, 3, outBox), 8, 0, 1, 5);
    layout->addWidget(outBox);

    connect(m_fileButton, &QPushButton::clicked, this, &ResultsWindow::chooseDatabaseFile);
    connect(m_uriButton, &QPushButton::clicked, this, &ResultsWindow::enterDatabaseUri);
    connect(m_addFolder, &QPushButton::clicked, this, &ResultsWindow::addFolder);
    connect(m_addArchive, &QPushButton::clicked, this, &ResultsWindow::addArchive);
    connect(m_remove, &QPushButton::clicked, this, &ResultsWindow::removeSelected);
    connect(m_sourceList, &QListWidget::itemSelectionChanged, this, &ResultsWindow::updateButtons);
    connect(m_collect, &QPushButton::clicked, this, &ResultsWindow::startCollection);
    connect(m_cancelButton, &QPushButton::clicked, this, &ResultsWindow::cancel);
    connect(m_outBrowse, &QPushButton::clicked, this, [this] {
        const QString dir =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Папка для таблиц и отчета"), m_outFolder->text());
        if (!dir.isEmpty())
            m_outFolder->setText(QDir::toNativeSeparators(dir));
    });
    connect(m_outFolder, &QLineEdit::textChanged, this, [this](const QString &text) { remember(OutFolderKey, text); });
    connect(m_saveProblems, &QPushButton::clicked, this, &ResultsWindow::saveProblems);
    connect(m_excel, &QPushButton::clicked, this, [this] { startOutput(false, TableFormat::Xlsx); });
    connect(m_spss, &QPushButton::clicked, this, [this] { startOutput(false, TableFormat::Sav); });
    connect(m_csv, &QPushButton::clicked, this, [this] { startOutput(false, TableFormat::Csv); });
    connect(m_report, &QPushButton::clicked, this, [this] { startOutput(true); });

    // The work, on a thread of its own; what it tells reaches the window on the window's thread.
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("vespra-results work"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread);
    connect(m_worker, &Worker::progress, this, &ResultsWindow::showProgress);
    connect(m_worker, &Worker::upgrading, this, &ResultsWindow::showUpgrade);
    connect(m_worker, &Worker::collected, this, [this](const CollectionSummary &summary) {
        m_busy = false;
        showSummary(summary);
        workEnded();
    });
    connect(m_worker, &Worker::written, this, [this](const OutputOutcome &outcome) {
        m_busy = false;
        showWritten(outcome);
        workEnded();
    });
    m_thread->start();
    // The choices of the tables and the report are remembered as they change, as the folder is.
    for (QComboBox *combo :
         {m_exportSurvey, m_exportTerritory, m_exportValues, m_csvDelimiter, m_csvEncoding, m_reportKind})
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo] { remember(combo->objectName(), combo->currentData().toString()); });
    connect(m_reportTitle, &QLineEdit::textChanged, this,
            [this](const QString &text) { remember(ReportTitleKey, text); });

    setLocation(location);
    setBusy(false, QString());
    resize(760, 640);
}

ResultsWindow::ResultsWindow(QSettings *settings, QWidget *parent)
    : ResultsWindow(settings->value(StoreKey, defaultStoreLocation()).toString(), parent)
{
    m_outFolder->setText(settings->value(OutFolderKey, m_outFolder->text()).toString());
    for (QComboBox *combo :
         {m_exportSurvey, m_exportTerritory, m_exportValues, m_csvDelimiter, m_csvEncoding, m_reportKind})
        chooseRemembered(combo, settings->value(combo->objectName()));
    m_reportTitle->setText(settings->value(ReportTitleKey).toString());
    m_settings = settings;
}

// What the export command takes: the surveys, a territory, codes or labels, and for CSV the
// delimiter and the encoding. Two rows of the grid from row.
void ResultsWindow::addExportOptions(QWidget *box, QGridLayout *grid, int row)
{
    auto combo = [box](const char *name, const QString &accessible) {
        auto *c = new QComboBox(box);
        c->setObjectName(QLatin1String(name));
        c->setAccessibleName(accessible);
        return c;
    };
    auto label = [box](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, box);
        l->setBuddy(buddy);
        return l;
    };
    m_exportSurvey = combo("exportSurvey", QStringLiteral("Анкета"));
    m_exportSurvey->addItem(QStringLiteral("все анкеты"), 0);
    for (const SurveyInfo &s : surveys())
        m_exportSurvey->addItem(surveyTitle(s), s.code);
    m_exportTerritory = combo("exportTerritory", QStringLiteral("Территория"));
    m_exportTerritory->addItem(QStringLiteral("все территории"), 0);
    for (int n = 1; n <= codes::TerritoryCount; ++n)
        m_exportTerritory->addItem(QStringLiteral("%1 %2").arg(n).arg(codes::territoryName(n)), n);
    m_exportValues = combo("exportValues", QStringLiteral("Значения в таблицах Excel и CSV"));
    m_exportValues->addItem(QStringLiteral("коды ответов"), false);
    m_exportValues->addItem(QStringLiteral("тексты ответов"), true);
    m_csvDelimiter = combo("csvDelimiter", QStringLiteral("Разделитель CSV"));
    m_csvDelimiter->addItem(QStringLiteral("запятая «,»"), QStringLiteral(","));
    m_csvDelimiter->addItem(QStringLiteral("точка с запятой «;»"), QStringLiteral(";"));
    m_csvDelimiter->addItem(QStringLiteral("табуляция"), QStringLiteral("\t"));
    m_csvEncoding = combo("csvEncoding", QStringLiteral("Кодировка CSV"));
    m_csvEncoding->addItem(QStringLiteral("UTF-8"), false);
    m_csvEncoding->addItem(QStringLiteral("Windows-1251"), true);

    grid->addWidget(label(QStringLiteral("Ан&кета:"), m_exportSurvey), row, 0);
    grid->addWidget(m_exportSurvey, row, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("&Территория:"), m_exportTerritory), row, 3);
    grid->addWidget(m_exportTerritory, row, 4);
    grid->addWidget(label(QStringLiteral("&Значения:"), m_exportValues), row + 1, 0);
    grid->addWidget(m_exportValues, row + 1, 1);
    grid->addWidget(label(QStringLiteral("CSV:"), m_csvDelimiter), row + 1, 2);
    grid->addWidget(m_csvDelimiter, row + 1, 3);
    grid->addWidget(m_csvEncoding, row + 1, 4);
}

ExportOptions ResultsWindow::exportOptions() const
{
    ExportOptions options;
    if (const int code = m_exportSurvey->currentData().toInt())
        options.selection.surveys = {code};
    options.selection.territory = m_exportTerritory->currentData().toInt();
    options.labels = m_exportValues->currentData().toBool();
    options.delimiter = m_csvDelimiter->currentData().toString().at(0);
    options.cp1251 = m_csvEncoding->currentData().toBool();
    return options;
}

ResultsWindow::~ResultsWindow()
{
    // A window destroyed while working waits for the work to stop; the store stays whole.
    m_worker->cancel();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

void ResultsWindow::setLocation(const QString &location)
{
    m_location = location;
    // What the screen shows never holds a password.
    m_locationEdit->setText(displayLocation(location));
    // Nor what is remembered: libpq finds the password in ~/.pgpass or PGPASSWORD.
    remember(StoreKey, rememberedLocation(location));
}

void ResultsWindow::remember(const QString &key, const QString &value)
{
    if (!m_settings)
        return;
    m_settings->setValue(key, value);
    // On the disk now: a window that is killed, or a session that ends, keeps it.
    m_settings->sync();
}

QStringList ResultsWindow::sources() const
{
    QStringList out;
    for (const QByteArray &s : m_sources)
        out << displayName(s);
    return out;
}

void ResultsWindow::addSource(const QByteArray &path)
{
    if (path.isEmpty() || m_sources.contains(path))
        return;
    m_sources.append(path);
    auto *item = new QListWidgetItem(QDir::toNativeSeparators(displayName(path)), m_sourceList);
    item->setToolTip(item->text());
    refreshSchools();
    updateButtons();
}

void ResultsWindow::chooseDatabaseFile()
{
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Файл базы данных"), isServerLocation(m_location) ? startFolder() : m_location,
        QStringLiteral("База данных SQLite (*.sqlite *.db);;Все файлы (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty())
        setLocation(file);
}

void ResultsWindow::enterDatabaseUri()
{
    bool ok = false;
    const QString uri = QInputDialog::getText(
        this, QStringLiteral("База данных PostgreSQL"),
        QStringLiteral("Адрес базы данных, например postgresql://пользователь@сервер/анкеты.\n"
                       "Пароль лучше хранить в файле ~/.pgpass, а не в адресе."),
        QLineEdit::Normal, isServerLocation(m_location) ? rememberedLocation(m_location) : QString(), &ok);
    if (ok && !uri.trimmed().isEmpty())
        setLocation(uri.trimmed());
}

void ResultsWindow::addFolder()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Папка с файлами результатов"), startFolder());
    if (!dir.isEmpty())
        addSource(QFile::encodeName(dir));
}

void ResultsWindow::addArchive()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Архивы с файлами результатов"), startFolder(),
        QStringLiteral(
            "Архивы и файлы результатов (*.zip *.7z *.rar *.tar.gz *.tgz *.tar *.dat *.DAT);;Все файлы (*)"));
    for (const QString &f : files)
        addSource(QFile::encodeName(f));
}

void ResultsWindow::removeSelected()
{
    const QList<QListWidgetItem *> selected = m_sourceList->selectedItems();
    for (QListWidgetItem *item : selected) {
        m_sources.removeAt(m_sourceList->row(item));
        delete item;
    }
    refreshSchools();
    updateButtons();
}

void ResultsWindow::refreshSchools()
{
    // What was typed stays with its place while sources come and go.
    QHash<QString, QString> typed;
    for (QTreeWidgetItemIterator it(m_schoolTree); *it; ++it) {
        if ((*it)->text(1) != (*it)->data(1, Qt::UserRole).toString())
            typed.insert((*it)->data(0, Qt::UserRole).toString(), (*it)->text(1));
    }
    m_schoolTree->clear();
    for (const QByteArray &source : m_sources) {
        QTreeWidgetItem *top = nullptr;
        for (const SchoolRule::Place &place : SchoolRule::placesOf(source)) {
            auto *item = place.inside && top ? new QTreeWidgetItem(top) : new QTreeWidgetItem(m_schoolTree);
            if (!place.inside)
                top = item;
            item->setText(0, QDir::toNativeSeparators(place.inside ? place.path.section(QLatin1Char('/'), -1)
                                                                    : place.path));
            item->setToolTip(0, QDir::toNativeSeparators(place.path));
            item->setData(0, Qt::UserRole, place.path);
            item->setData(1, Qt::UserRole, place.school);
            item->setText(1, typed.value(place.path, place.school));
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        if (top)
            top->setExpanded(true);
    }
}

std::vector<SchoolLine> ResultsWindow::correctedSchools() const
{
    std::vector<SchoolLine> lines;
    for (QTreeWidgetItemIterator it(m_schoolTree); *it; ++it) {
        const QString name = (*it)->text(1).simplified();
        if (name == (*it)->data(1, Qt::UserRole).toString())
            continue;
        SchoolLine line;
        line.pattern = (*it)->data(0, Qt::UserRole).toString();
        line.school.name = name;
        line.literal = true;
        lines.push_back(std::move(line));
    }
    return lines;
}

bool ResultsWindow::readFilters(ExportOptions &options, QString *error) const
{
    FilterFields fields;
    fields.from = m_filterFrom->text();
    fields.to = m_filterTo->text();
    fields.ages = QStringList{m_filterAge->text()};
    if (!m_filterSchool->text().simplified().isEmpty())
        fields.schools = QStringList{m_filterSchool->text()};
    fields.waves = QStringList{m_filterWave->text()};
    fields.sizes = QDir::fromNativeSeparators(m_sizesFile->text().trimmed());
    return collect::readFilters(fields, options.selection, options.sizes, error);
}

void ResultsWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!busy() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ResultsWindow::dropEvent(QDropEvent *event)
{
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            addSource(localPath(url));
    event->acceptProposedAction();
}

void ResultsWindow::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // Stop first; the window closes once the store is left whole.
        m_worker->cancel();
        m_closeWhenDone = true;
        setBusy(true, QStringLiteral("Остановка…"));
        event->ignore();
        return;
    }
    event->accept();
}

void ResultsWindow::workStarted(const QString &status)
{
    m_busy = true;
    m_worker->start();
    setBusy(true, status);
}

void ResultsWindow::workEnded()
{
    setBusy(false, QString());
    emit workFinished();
    if (m_closeWhenDone)
        close();
}

void ResultsWindow::startCollection()
{
    if (busy() || m_sources.isEmpty())
        return;
    const QString wave = m_wave->text().trimmed();
    if (!wave.isEmpty() && !isWaveName(wave)) {
        m_summaryLabel->setText(QStringLiteral("Волна — учебный год вида 2026/27, а не «%1».").arg(wave));
        return;
    }
    m_summaryLabel->clear();
    m_problems->setRowCount(0);
    m_outcome->clear();
    m_progress->setRange(0, 0);

    CollectionRequest request;
    request.location = m_location;
    // The user's data folder may not exist yet the first time.
    request.makeFolder = m_location == defaultStoreLocation();
    request.sources.assign(m_sources.begin(), m_sources.end());
    request.schools = std::make_shared<SchoolRule>(request.sources, School{}, correctedSchools());
    request.wave = wave;
    workStarted(QStringLiteral("Подсчет файлов…"));
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request] { worker->collect(request); }, Qt::QueuedConnection);
}

void ResultsWindow::startOutput(bool report, TableFormat format)
{
    if (busy())
        return;
    OutputRequest request;
    request.location = m_location;
    request.folder = QDir::fromNativeSeparators(m_outFolder->text().trimmed());
    request.report = report;
    request.format = format;
    request.reportKind = ReportKind(m_reportKind->currentData().toInt());
    request.reportTitle = m_reportTitle->text().trimmed();
    request.options = exportOptions();
    QString error;
    if (!readFilters(request.options, &error) || !checkOutput(request, &error)) {
        // A message of the library's, as the window's own: from a capital letter.
        if (!error.isEmpty())
            error[0] = error[0].toUpper();
        showOutcome(false, error, QString());
        return;
    }
    startWriting(request);
}

void ResultsWindow::startWriting(const OutputRequest &request)
{
    m_outcome->clear();
    m_progress->setRange(0, 0);
    m_request = request;
    workStarted(QStringLiteral("Запись…"));
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request] { worker->output(request); }, Qt::QueuedConnection);
}

void ResultsWindow::showWritten(const OutputOutcome &outcome)
{
    if (outcome.existing.isEmpty()) {
        showOutcome(outcome.ok, outcome.text, outcome.open);
        return;
    }
    // Asked once the window is no longer busy, so that the answer can start the work.
    QMetaObject::invokeMethod(
        this, [this, request = m_request, existing = outcome.existing] { askToReplace(request, existing); },
        Qt::QueuedConnection);
}

void ResultsWindow::askToReplace(OutputRequest request, const QStringList &existing)
{
    QStringList names;
    for (const QString &path : existing)
        names << QFileInfo(path).fileName();
    const int shown = 10;
    QString list = QStringList(names.mid(0, shown)).join(QLatin1Char('\n'));
    if (names.size() > shown)
        list += QStringLiteral("\nи еще %1").arg(names.size() - shown);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Файлы уже есть"),
                    QStringLiteral("В папке %1 уже есть файлы, которые эта запись заменит:\n\n%2\n\nЗаменить их?")
                        .arg(QDir::toNativeSeparators(QFileInfo(existing.first()).absolutePath()), list),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("replaceQuestion"));
    QPushButton *replaceButton = box.addButton(QStringLiteral("&Заменить"), QMessageBox::AcceptRole);
    QPushButton *keep = box.addButton(QStringLiteral("&Не заменять"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() == replaceButton) {
        request.replace = true;
        startWriting(request);
        return;
    }
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_outcome->setText(QStringLiteral("Ничего не записано: файлы прежней записи оставлены как были. Чтобы сохранить "
                                      "обе, выберите другую папку."));
}

void ResultsWindow::cancel()
{
    m_worker->cancel();
    if (busy())
        m_status->setText(QStringLiteral("Остановка…"));
}

void ResultsWindow::showUpgrade(int toVersion)
{
    // The upgrade cannot be stopped: a stop asked for stays shown until it ends.
    if (!busy() || m_worker->cancelled())
        return;
    QString text = upgradeText(toVersion);
    text[0] = text[0].toUpper();
    m_status->setText(text);
}

void ResultsWindow::showProgress(const CollectionProgress &p)
{
    if (!busy())
        return;
    if (p.total > 0) {
        // QProgressBar counts in int.
        const int scale = p.total > 1000000000 ? 1000 : 1;
        m_progress->setRange(0, int(p.total / scale));
        m_progress->setValue(int(std::min(p.done, p.total) / scale));
    }
    QString text = QStringLiteral("Обработано файлов: %1 из %2").arg(p.done).arg(p.total);
    if (p.rate > 0) {
        text += QStringLiteral(", %1 в секунду").arg(qRound64(p.rate));
        if (p.total > p.done)
            text += QStringLiteral(", осталось около %1").arg(secondsText(double(p.total - p.done) / p.rate));
    }
    m_status->setText(text);
}

void ResultsWindow::showSummary(const CollectionSummary &summary)
{
    m_summary = summary;
    // The command's summary; the window lists the bad files in its table.
    QString text = summaryText(summary);
    if (summary.moreProblems > 0)
        text += QStringLiteral("В таблице первые %1 сообщений об ошибках, еще %2 не перечислены.\n")
                    .arg(summary.problems.size())
                    .arg(summary.moreProblems);
    if (!summary.storeError.isEmpty())
        text += QStringLiteral("Ошибка базы данных: %1").arg(summary.storeError);
    m_summaryLabel->setText(text.trimmed());
    m_progress->setRange(0, 1);
    m_progress->setValue(summary.cancelled || !summary.storeError.isEmpty() ? 0 : 1);
    m_problems->setRowCount(int(summary.problems.size()));
    int row = 0;
    for (const CollectionProblem &p : summary.problems) {
        auto *file = new QTableWidgetItem(p.source);
        file->setToolTip(QStringLiteral("<p>%1</p>").arg(p.source.toHtmlEscaped())); // a name is text, never HTML
        m_problems->setItem(row, 0, file);
        m_problems->setItem(row, 1, new QTableWidgetItem(p.line > 0 ? QString::number(p.line) : QString()));
        auto *reason = new QTableWidgetItem(p.reason);
        reason->setToolTip(QStringLiteral("<p>%1</p>").arg(p.reason.toHtmlEscaped()));
        m_problems->setItem(row, 2, reason);
        ++row;
    }
    m_problems->resizeColumnToContents(0);
}

void ResultsWindow::showOutcome(bool ok, const QString &text, const QString &openPath)
{
    m_progress->setRange(0, 1);
    m_progress->setValue(ok ? 1 : 0);
    m_outcome->setText(text);
    if (!ok || openPath.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(openPath)))
        // No program here opens files for the desktop (xdg-open, of the package xdg-utils).
        m_outcome->setText(text
                           + QStringLiteral("\nОткрыть его не удалось: в системе не найдена программа, которая "
                                            "открывает файлы (xdg-open из пакета xdg-utils). Откройте файл %1 в "
                                            "браузере сами.")
                                 .arg(QDir::toNativeSeparators(openPath)));
    else if (!browserFound())
        m_outcome->setText(text
                           + QStringLiteral("\nОтчет не открылся: в системе нет браузера. Установите браузер "
                                            "(например, пакет firefox-esr или chromium) или откройте файл %1 на "
                                            "другом компьютере.")
                                 .arg(QDir::toNativeSeparators(openPath)));
}

void ResultsWindow::copyProblems()
{
    const QModelIndexList rows = m_problems->selectionModel()->selectedRows();
    std::vector<int> numbers;
    for (const QModelIndex &index : rows)
        numbers.push_back(index.row());
    std::sort(numbers.begin(), numbers.end());
    QString text;
    for (const int row : numbers) {
        QStringList cells;
        for (int column = 0; column < m_problems->columnCount(); ++column) {
            const QTableWidgetItem *item = m_problems->item(row, column);
            QString cell = item ? item->text() : QString();
            // A tab or a line break inside a name would break the rows and columns.
            for (QChar &c : cell)
                if (c == u'\t' || c == u'\n' || c == u'\r')
                    c = u' ';
            cells << cell;
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void ResultsWindow::saveProblems()
{
    if (m_summary.problems.empty())
        return;
    const QString start = QDir(QDir::fromNativeSeparators(m_outFolder->text().trimmed()))
                              .filePath(QStringLiteral("Файлы с ошибками.csv"));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить список файлов с ошибками"), start,
                                                      QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray bytes = problemsCsv(m_summary);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_outcome->setText(QStringLiteral("Список не записан в %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    m_outcome->setText(QStringLiteral("Список файлов с ошибками записан: %1").arg(QDir::toNativeSeparators(path)));
}

void ResultsWindow::setBusy(bool isBusy, const QString &status)
{
    m_status->setText(status);
    // What the work was started with stays as it is shown until the work ends.
    for (QWidget *w :
         {static_cast<QWidget *>(m_locationEdit), static_cast<QWidget *>(m_fileButton),
          static_cast<QWidget *>(m_uriButton), static_cast<QWidget *>(m_addFolder),
          static_cast<QWidget *>(m_addArchive), static_cast<QWidget *>(m_outFolder),
          static_cast<QWidget *>(m_outBrowse), static_cast<QWidget *>(m_excel), static_cast<QWidget *>(m_spss),
          static_cast<QWidget *>(m_csv), static_cast<QWidget *>(m_report), static_cast<QWidget *>(m_exportSurvey),
          static_cast<QWidget *>(m_exportTerritory), static_cast<QWidget *>(m_exportValues),
          static_cast<QWidget *>(m_csvDelimiter), static_cast<QWidget *>(m_csvEncoding),
          static_cast<QWidget *>(m_reportKind), static_cast<QWidget *>(m_reportTitle)})
        w->setEnabled(!isBusy);
    m_cancelButton->setEnabled(isBusy && !m_closeWhenDone);
    updateButtons();
}

void ResultsWindow::updateButtons()
{
    m_collect->setEnabled(!busy() && !m_sources.isEmpty());
    m_remove->setEnabled(!busy() && !m_sourceList->selectedItems().isEmpty());
    m_saveProblems->setEnabled(!busy() && !m_summary.problems.empty());
    m_schoolTree->setEnabled(!busy());
    m_wave->setEnabled(!busy());
}

} // namespace collect
