#include "collect/Collection.h"

#include "collect/Sources.h"
#include "collect/SurveyInfo.h"

#include <QElapsedTimer>

#include <algorithm>

namespace collect {

QString cutProblemText(const QString &text)
{
    if (text.size() <= MaxProblemText)
        return text;
    qsizetype head = MaxProblemText / 2;
    qsizetype tail = MaxProblemText - head - 1;
    // Never between the two halves of a character outside the basic plane.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

CollectionSummary collectFiles(Store &store, const std::vector<QByteArray> &sources, const CollectionOptions &options)
{
    CollectionSummary summary;
    const Sources walk(sources);
    const results::ShapeLookup shapes = shapeLookup();
    const int batchSize = std::max(1, options.batchSize);
    auto cancelled = [&options] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };

    CollectionProgress progress;
    if (options.count) {
        progress.total = walk.count([&] { return !cancelled(); });
        if (options.progress)
            options.progress(progress);
    }

    QElapsedTimer clock;
    clock.start();
    auto step = [&] {
        ++progress.done;
        progress.total = std::max(progress.total, progress.done);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        progress.rate = seconds > 0 ? double(progress.done) / seconds : 0;
        if (options.progress)
            options.progress(progress);
    };

    // The batch open in the store, and what it will add once committed.
    bool inBatch = false;
    int batchFiles = 0;
    qint64 batchNew = 0;
    qint64 batchAlready = 0;
    auto commit = [&] {
        if (!inBatch)
            return true;
        inBatch = false;
        QString error;
        if (!store.commit(&error)) {
            store.rollback();
            summary.storeError = error;
            return false;
        }
        summary.added += batchNew;
        summary.alreadyCollected += batchAlready;
        batchFiles = 0;
        batchNew = batchAlready = 0;
        return true;
    };

    auto listProblem = [&summary](const QString &source, int line, const QString &reason) {
        if (qsizetype(summary.problems.size()) < MaxListedProblems)
            summary.problems.push_back(CollectionProblem{cutProblemText(source), line, cutProblemText(reason)});
        else
            ++summary.moreProblems;
    };

    auto onProblem = [&](const SourceProblem &p) {
        listProblem(p.source, 0, p.reason);
        if (p.resultsFile) {
            ++summary.read;
            ++summary.bad;
            step();
        }
    };

    auto onFile = [&](FoundFile &found) {
        if (cancelled()) {
            summary.cancelled = true;
            return false;
        }
        ++summary.read;
        results::ReadOutcome outcome = results::readResults(found.bytes, shapes);
        if (!outcome.ok) {
            ++summary.bad;
            // What a link leads to may be any file of the machine: its lines are not quoted.
            listProblem(found.source, found.link ? 0 : outcome.line,
                        found.link ? QStringLiteral("символическая ссылка на файл, который не является файлом "
                                                    "результатов (его содержимое не показывается)")
                                   : outcome.reason);
            step();
            return true;
        }
        summary.otherForm += outcome.file.otherForm();
        summary.otherLineEnds += outcome.file.otherLineEnds;
        summary.utf8 += outcome.file.utf8;

        if (!inBatch) {
            QString error;
            if (!store.begin(&error)) {
                summary.storeError = error;
                return false;
            }
            inBatch = true;
        }
        IncomingFile incoming;
        incoming.sha256 = std::move(outcome.sha256);
        incoming.fileName = found.fileName;
        incoming.source = found.source;
        incoming.parsed = std::move(outcome.file);
        found.bytes.clear();
        if (store.add(incoming) == Store::Added::New)
            ++batchNew;
        else
            ++batchAlready;
        step();
        if (++batchFiles >= batchSize && !commit())
            return false;
        return true;
    };

    if (!walk.walk(onFile, onProblem, [&] { return !cancelled(); }) && cancelled())
        summary.cancelled = true;
    if (summary.storeError.isEmpty())
        commit();
    else if (inBatch)
        store.rollback();
    return summary;
}

} // namespace collect
