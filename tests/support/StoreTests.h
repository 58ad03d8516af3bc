#pragma once

// What the data-driven store tests share: the backend column and the two macros that give a
// test its own store location and open a store there, failing the test with the reason.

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

#define STORE_LOCATION(var)                                                                                            \
    QFETCH(QString, backend);                                                                                          \
    teststore::Location var(backend);                                                                                  \
    if (!var.ok())                                                                                                     \
        QFAIL(qPrintable(var.reason()));

#define OPEN_STORE(store, where)                                                                                       \
    QString openError;                                                                                                 \
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);                        \
    QVERIFY2(store, qPrintable(openError));
