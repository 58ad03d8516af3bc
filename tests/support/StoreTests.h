#pragma once

// What the data-driven store tests share: the backend column, and the first lines of a test,
// which make a store location of its own on the row's backend and open a store there. As
// QFETCH does, each declares what it names, and a test fails at once, saying why, where
// what it declares cannot be made:
//     FETCH_STORE(where, store);        // where: a teststore::Location; store: opened there
//     FETCH_LOCATION(where);            // only the location: the test opens stores itself
//     OPEN_STORE(again, where.location());  // another std::unique_ptr<collect::Store>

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

// The backend of the test's row.
inline QString rowBackend()
{
    QFETCH(QString, backend);
    return backend;
}

} // namespace teststore

#define FETCH_LOCATION(where)                                                                                          \
    teststore::Location where(teststore::rowBackend());                                                                \
    QVERIFY2(where.ok(), qPrintable(where.reason()))

#define OPEN_STORE(store, location)                                                                                    \
    QString store##OpenError;                                                                                          \
    std::unique_ptr<collect::Store> store = collect::Store::open(location, &store##OpenError);                         \
    QVERIFY2(store, qPrintable(store##OpenError))

#define FETCH_STORE(where, store)                                                                                      \
    FETCH_LOCATION(where);                                                                                             \
    OPEN_STORE(store, where.location())
