#pragma once

#include "collect/Collection.h"
#include "collect/Jobs.h"
#include "collect/Schools.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// The collector's work for a window: a collection, the tables, a report, each run on the thread
// this object lives on (a QThread of the window's), its progress and its end told by signals,
// which reach the window on its own thread. The window holds no store and runs no work itself.
namespace collect {

// A collection as the window asks for it.
struct CollectionRequest
{
    QString location;                    // the store, made where missing
    bool makeFolder = false;             // the store's folder made first (the user's data folder)
    std::vector<QByteArray> sources;     // as the system names them
    std::shared_ptr<SchoolRule> schools; // the school of each file
    QString wave;                        // empty: each file's school year
};

class Worker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // From any thread: the work running (or about to start) stops soon. A stop asked for before
    // start() is forgotten.
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel; }

    // On the window's thread, before each piece of work: a new piece starts not stopped.
    void start() { m_cancel = false; }

    // Each runs on the object's thread (queued to it) and ends in its signal.
    void collect(const CollectionRequest &request);
    void output(const OutputRequest &request);

signals:
    // The collection's files done, or an export's or a report's respondents (rate 0).
    void progress(const collect::CollectionProgress &progress);
    // An older store is being upgraded to the version (Store::open's notice).
    void upgrading(int toVersion);
    void collected(const collect::CollectionSummary &summary);
    void written(const collect::OutputOutcome &outcome);

private:
    std::atomic<bool> m_cancel{false};
};

} // namespace collect
