#pragma once

// What the data-driven store tests share: the backend column. A test then makes its own store
// location from the row and opens a store there, each step in plain sight:
//     QFETCH(QString, backend);
//     teststore::Location where(backend);
//     QVERIFY2(where.ok(), qPrintable(where.reason()));
//     QString openError;
//     std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
//     QVERIFY2(store, qPrintable(openError));

#include "collect/Store.h"
#include "support/TestStores.h"

#include <QtTest>

#include <memory>

namespace teststore {

// The rows of a test that runs on both backends.
inline void addBackends()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << Sqlite;
    QTest::newRow("postgresql") << Postgres;
}

} // namespace teststore
