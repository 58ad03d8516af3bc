#pragma once

#include "collect/Store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The arguments export and report share, read one by one.
namespace collect {

struct OutputArguments
{
    QString db = QStringLiteral("results.sqlite");
    std::vector<int> surveys;
    int territory = 0;
    QString format = QStringLiteral("xlsx");
    QString encoding = QStringLiteral("utf8");
    QString delimiter = QStringLiteral(",");
    QString out;
    bool labels = false;
    bool help = false;
};

// false and the message for a wrong argument. command: "export" or "report", skipped where it
// leads; allowed: the options this command takes (--help and -h always).
bool parseOutputArguments(QStringList args, const QString &command, const QStringList &allowed, OutputArguments &a,
                          QString &error);

// The store to read from; nullptr and the message where there is none (reading never makes a
// new empty database where the path is mistyped) or it does not open.
std::unique_ptr<Store> openStoreToRead(const QString &location, QString &error);

} // namespace collect
