#pragma once

// QTRY_VERIFY and QTRY_COMPARE with the same 5 s wait, written on
// QTest::qWaitFor. Qt 6.8's own QTRY_ macros narrow a std::chrono count to
// int inside their expansion, which -Wconversion turns into an error in
// every file that uses them; qWaitFor takes the wait as an int on every Qt 6.
#include <QTest>

#define ZORIVEL_TRY_VERIFY_WITH_TIMEOUT(expr, milliseconds) \
    QVERIFY(QTest::qWaitFor([&]() { return static_cast<bool>(expr); }, milliseconds))

#define ZORIVEL_TRY_VERIFY(expr) ZORIVEL_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define ZORIVEL_TRY_COMPARE(actual, expected)                                              \
    do {                                                                                   \
        static_cast<void>(                                                                 \
            QTest::qWaitFor([&]() { return static_cast<bool>((actual) == (expected)); })); \
        QCOMPARE(actual, expected);                                                        \
    } while (false)
