#pragma once

#include "collect/Collection.h"
#include "collect/Export.h"
#include "collect/Jobs.h"
#include "collect/Worker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSettings;
class QTableWidget;
class QThread;
class QTreeWidget;

namespace collect {

// The collector for the researcher who does not use a terminal: the folders and archives to
// read (added by buttons or dropped on the window), the store's location, a collection with a
// progress bar and a cancel button, its summary with the bad files, and the tables and the
// report written to a folder. The window reads its controls into a request for the library's
// Worker, which does the work on a thread of its own; the window shows what it reports.
class ResultsWindow : public QWidget
{
    Q_OBJECT

public:
    // location: the store (an SQLite file or a PostgreSQL URI).
    explicit ResultsWindow(const QString &location, QWidget *parent = nullptr);
    // The window as the program opens it: the store's location and the folder for the tables
    // come from settings (the store in the user's data folder the first time), and every
    // change is written there at once, so a window that is killed loses nothing it was told.
    explicit ResultsWindow(QSettings *settings, QWidget *parent = nullptr);
    ~ResultsWindow() override;

    QString location() const { return m_location; }
    void setLocation(const QString &location);
    // The sources as the list shows them: UTF-8, other bytes as \xNN.
    QStringList sources() const;
    // Sources as the system names them: a dropped name keeps its bytes.
    void addSource(const QByteArray &path);
    bool busy() const { return m_busy; }

    // What the last collection found; empty before the first one.
    const CollectionSummary &lastSummary() const { return m_summary; }

signals:
    // Work on the thread has ended and its result is shown.
    void workFinished();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void chooseDatabaseFile();
    void enterDatabaseUri();
    void addFolder();
    void addArchive();
    void removeSelected();
    void startCollection();
    // The tables of format, or with report the report of the kind chosen.
    void startOutput(bool report, TableFormat format = TableFormat::Xlsx);
    void startWriting(const OutputRequest &request);
    void askToReplace(OutputRequest request, const QStringList &existing);
    void cancel();
    void showProgress(const CollectionProgress &p);
    // An upgrade of an older store, told in the status line.
    void showUpgrade(int toVersion);
    void showSummary(const CollectionSummary &summary);
    void showWritten(const OutputOutcome &outcome);
    void showOutcome(bool ok, const QString &text, const QString &openPath);
    // The selected rows of the bad-file table, a tab between columns and a line each.
    void copyProblems();
    void saveProblems();
    void remember(const QString &key, const QString &value);
    // The worker has begun a piece of work, or ended it (its result already shown).
    void workStarted(const QString &status);
    void workEnded();
    void setBusy(bool busy, const QString &status);
    void updateButtons();
    void addExportOptions(QWidget *box, QGridLayout *grid, int row);
    ExportOptions exportOptions() const;
    // The filters and the territory sizes into options; false and the message for a wrong one.
    bool readFilters(ExportOptions &options, QString *error) const;
    // The schools each source's files get by default, shown for correcting before a collection.
    void refreshSchools();
    // The schools corrected in the list, as lines of a table of schools.
    std::vector<SchoolLine> correctedSchools() const;

    QSettings *m_settings = nullptr;
    QString m_location;
    QList<QByteArray> m_sources;
    CollectionSummary m_summary;
    // The work runs on m_thread, in m_worker; the window only asks and shows.
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    bool m_busy = false;
    OutputRequest m_request; // the last, asked again with replace where it would replace files
    bool m_closeWhenDone = false;

    QLineEdit *m_locationEdit = nullptr;
    QPushButton *m_fileButton = nullptr;
    QPushButton *m_uriButton = nullptr;
    QListWidget *m_sourceList = nullptr;
    QTreeWidget *m_schoolTree = nullptr;
    QLineEdit *m_wave = nullptr;
    QLineEdit *m_filterFrom = nullptr;
    QLineEdit *m_filterTo = nullptr;
    QLineEdit *m_filterAge = nullptr;
    QLineEdit *m_filterSchool = nullptr;
    QLineEdit *m_filterWave = nullptr;
    QLineEdit *m_sizesFile = nullptr;
    QPushButton *m_addFolder = nullptr;
    QPushButton *m_addArchive = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_collect = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QTableWidget *m_problems = nullptr;
    QPushButton *m_saveProblems = nullptr;
    QLineEdit *m_outFolder = nullptr;
    QPushButton *m_outBrowse = nullptr;
    QPushButton *m_excel = nullptr;
    QPushButton *m_spss = nullptr;
    QPushButton *m_csv = nullptr;
    QPushButton *m_report = nullptr;
    QComboBox *m_reportKind = nullptr;
    QLineEdit *m_reportTitle = nullptr;
    QLabel *m_outcome = nullptr;
    QComboBox *m_exportSurvey = nullptr;
    QComboBox *m_exportTerritory = nullptr;
    QComboBox *m_exportValues = nullptr;
    QComboBox *m_csvDelimiter = nullptr;
    QComboBox *m_csvEncoding = nullptr;
};

// Where the window keeps its store when none was chosen: results.sqlite in the user's data
// folder (~/.local/share/vespra), whatever folder the window was started in.
QString defaultStoreLocation();

} // namespace collect
