/*
 * Runs a collection or an output to its end on the calling thread and reports by signals: upgrade
 * notices and progress on the way, one closing signal at the end. Both jobs watch the same cancel
 * flag and neither clears it, so start() has to come before each of them.
 */
#include "collect/Worker.h"

#include "collect/Store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace collect {

void Worker::collect(const CollectionRequest &request)
{
    CollectionSummary summary;
    if (request.makeFolder)
        QDir().mkpath(QFileInfo(request.location).absolutePath());
    QString error;
    std::unique_ptr<Store> store =
        Store::open(request.location, &error, [this](int, int toVersion) { emit upgrading(toVersion); });
    // A failed open ends in collected() too, with the reason in storeError, so a receiver can wait
    // for that one signal.
    if (!store) {
        summary.storeError = error;
        emit collected(summary);
        return;
    }
    QElapsedTimer shown;
    shown.start();
    CollectionOptions options;
    options.cancel = &m_cancel;
    options.schools = request.schools.get();
    options.wave = request.wave;
    options.progress = [this, &shown](const CollectionProgress &p) {
        // A few times a second is enough for the eye and keeps the window's queue short.
        if (shown.elapsed() < 100 && p.done != p.total)
            return;
        // Restarted only when a report goes out: dropped reports do not push the next one back.
        shown.restart();
        emit progress(p);
    };
    summary = collectFiles(*store, request.sources, options);
    emit collected(summary);
}

void Worker::output(const OutputRequest &request)
{
    const OutputOutcome outcome = runOutput(
        request,
        [this](qint64 done, qint64 total) {
            emit progress(CollectionProgress{done, total, 0});
        },
        &m_cancel, [this](int, int toVersion) { emit upgrading(toVersion); });
    emit written(outcome);
}

} // namespace collect
