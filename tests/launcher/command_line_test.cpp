#include <QTest>

#include "launcher/command_line.h"

using zorivel::app::CommandLine;
using Action = CommandLine::Action;

Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("count");

        const QString builtIn = QString::fromStdString(zorivel::app::builtInSayingsUrl());
        const QString other = QStringLiteral("http://127.0.0.1:9000/saying/");
        auto args = [](std::initializer_list<const char*> words) {
            QStringList list{QStringLiteral("zorivel")};
            for (const char* word : words) {
                list << QString::fromUtf8(word);
            }
            return list;
        };

        QTest::newRow("nothing: the window") << args({}) << Action::ShowWindow << builtIn << 1;
        QTest::newRow("window elsewhere")
            << args({"--url", "http://127.0.0.1:9000/saying/"}) << Action::ShowWindow << other << 1;
        QTest::newRow("print once") << args({"--print"}) << Action::Print << builtIn << 1;
        QTest::newRow("print three")
            << args({"--print", "--count", "3", "--url=http://127.0.0.1:9000/saying/"})
            << Action::Print << other << 3;
        QTest::newRow("help") << args({"--help"}) << Action::ShowHelp << QString() << 1;
        QTest::newRow("short help")
            << args({"-h", "--print"}) << Action::ShowHelp << QString() << 1;
        QTest::newRow("version") << args({"--version"}) << Action::ShowVersion << QString() << 1;

        const QString none;
        QTest::newRow("unknown option") << args({"--bogus"}) << Action::UsageError << none << 1;
        QTest::newRow("stray word")
            << args({"--print", "extra"}) << Action::UsageError << none << 1;
        QTest::newRow("url without value") << args({"--url"}) << Action::UsageError << none << 1;
        QTest::newRow("count without print")
            << args({"--count", "2"}) << Action::UsageError << none << 1;
        QTest::newRow("count zero")
            << args({"--print", "--count", "0"}) << Action::UsageError << none << 1;
        QTest::newRow("count not a number")
            << args({"--print", "--count", "two"}) << Action::UsageError << none << 1;
        for (const char* bad :
             {"https://example.org/saying/", "ftp://example.org/", "http://example.org",
              "http:///saying/", "http://example.org:0/", "http://example.org:65536/",
              "http://example.org:80x/", "http://user@example.org/", "http://example.org/a b",
              "example.org/saying/", "http://[::1]/saying/"}) {
            QTest::addRow("bad address %s", bad)
                << args({"--print", "--url", bad}) << Action::UsageError << none << 1;
        }
        for (const char* good : {"http://localhost/", "http://sayings.example.org:8080/saying/",
                                 "http://127.0.0.1:65535/a/b?c=d"}) {
            QTest::addRow("good address %s", good) << args({"--print", "--url", good})
                                                   << Action::Print << QString::fromUtf8(good) << 1;
        }
    }
    void readsTheArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, url);
        QFETCH(int, count);

        const CommandLine read = zorivel::app::parseCommandLine(arguments);
        QCOMPARE(read.action, action);
        if (action == Action::UsageError) {
            QVERIFY(!read.error.isEmpty());
            return;
        }
        if (!url.isEmpty()) {
            QCOMPARE(QString::fromStdString(read.url), url);
        }
        QCOMPARE(read.count, count);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
