/*
 * Checks how skins are read: the packed container, the Options.dat text inside it, the stored
 * skin, and skins in files and folders. Broken input is built byte by byte with u16, u32, header
 * and entry, or as text on top of kMinimalOptions, and errorOf turns the resulting SkinError into
 * a string to compare. The messages are compared word for word, so sizes, offsets and line numbers
 * in them depend on the exact length of these building blocks.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

#include "window/skin/internal_skins.h"
#include "window/skin/packed_skin.h"
#include "window/skin/skin_error.h"
#include "window/skin/skin_files.h"
#include "window/skin/skin_options.h"

using namespace zorivel::skin;

namespace {

const QByteArray kMinimalOptions = "[General]\nVersion=7.00\n";

// Returns the text of the SkinError thrown by the action. An action that succeeds gives "<no
// error>", which matches no expected message, and an exception of another type passes through and
// fails the test.
QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SkinError& error) {
        return error.text();
    }
    return QStringLiteral("<no error>");
}

// Numbers in the packed format are little-endian whatever the machine; the same holds for u32.
QByteArray u16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray u32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// Twelve bytes in all: 8 of magic, 2 of format and 2 of file count. The count is taken as given,
// so a test can claim more files than follow.
QByteArray header(quint16 format, quint16 count) {
    return QByteArray(kPackedSkinMagic, 8) + u16(format) + u16(count);
}
// One file as packed: name length in 2 bytes, the name, data size in 4 bytes, the data.
// Options.dat with kMinimalOptions takes 2 + 11 + 4 + 23 = 40 bytes.
QByteArray entry(const QByteArray& name, const QByteArray& data) {
    return u16(static_cast<quint16>(name.size())) + name + u32(static_cast<quint32>(data.size())) +
           data;
}

// A failed check here marks the test as failed but leaves just this helper; the calling test runs
// on. The file is flushed and closed when it goes out of scope, before the caller reads it.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

}  // namespace

class SkinFormatsTest : public QObject {
    Q_OBJECT
private slots:
    void packAndUnpackKeepEveryFile() {
        const QList<SkinFile> files{{"Options.dat", kMinimalOptions},
                                    {"Master.bmp", QByteArray(3000, '\xff')},
                                    {"Empty.bmp", {}}};
        // The lists are compared in order, with names and contents, so the empty file has to
        // survive as an entry too.
        QCOMPARE(unpackSkin(packSkin(files)), files);
    }

    void brokenPackedData_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        const QString notPacked = QString::fromLatin1(kNotPackedSkinText);
        QTest::newRow("empty") << QByteArray() << notPacked;
        QTest::newRow("text") << QByteArray("[General]\nVersion=7.00\n") << notPacked;
        QTest::newRow("magic cut short") << QByteArray(kPackedSkinMagic, 5) << notPacked;
        // The entry behind the header is valid, so the format number is the sole reason to refuse.
        QTest::newRow("unknown format")
            << header(2, 1) + entry("Options.dat", kMinimalOptions)
            << "Packed skin format 2 is not supported (this program reads format 1)";
        QTest::newRow("no files") << header(1, 0)
                                  << "Packed skin claims 0 files; it may hold 1 to 64";
        // No entry follows the header, yet the message is about the count: the limit is checked
        // before any file is read.
        QTest::newRow("too many files")
            << header(1, 65) << "Packed skin claims 65 files; it may hold 1 to 64";
        // Magic and format take 8 + 2 = 10 bytes, so the count would begin at offset 10, where the
        // data ends.
        QTest::newRow("count missing") << QByteArray(kPackedSkinMagic, 8) + u16(1)
                                       << "Packed skin is cut short: the file count needs 2 bytes "
                                          "at offset 10, 0 left";
        // The data starts after the header, name length, name and size: 12 + 2 + 11 + 4 = 29. Of
        // its 23 bytes 5 are cut off, which leaves 18.
        QTest::newRow("data cut short")
            << header(1, 1) + entry("Options.dat", kMinimalOptions).chopped(5)
            << "Packed skin is cut short: \"Options.dat\" needs 23 bytes at offset 29, 18 left";
        // The claimed size is held against the limit before it is held against the bytes left;
        // otherwise this would be reported as data cut short.
        QTest::newRow("huge claimed size")
            << header(1, 1) + u16(11) + "Options.dat" + u32(0xffffffffu)
            << "Packed skin file \"Options.dat\" claims 4294967295 bytes; at most 8388608 are "
               "allowed";
        // The message gives the position of the file, counted from 1, and does not repeat the bad
        // name.
        QTest::newRow("name with a folder")
            << header(1, 1) + entry("../Options.dat", kMinimalOptions)
            << "Packed skin file 1 has a name that is not a plain file name";
        // The bytes FF and FE never occur in UTF-8.
        QTest::newRow("name not UTF-8") << header(1, 1) + entry("\xff\xfe", "x")
                                        << "Packed skin file 1 has a name that is not a plain "
                                           "file name";
        QTest::newRow("empty name")
            << header(1, 1) + entry("", "x")
            << "Packed skin file 1 has a name of 0 bytes; 1 to 255 are allowed";
        // The second copy has different, empty data: the name alone makes it a duplicate.
        QTest::newRow("same file twice")
            << header(1, 2) + entry("Options.dat", kMinimalOptions) + entry("Options.dat", "")
            << "Packed skin holds \"Options.dat\" twice";
        // The listed files must use up the data exactly; what is left over is an error and is not
        // ignored.
        QTest::newRow("stray bytes") << header(1, 1) + entry("Options.dat", kMinimalOptions) + "xyz"
                                     << "Packed skin has 3 stray bytes after its last file";
    }
    void brokenPackedData() {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { unpackSkin(data); }), error);
    }

    // Every cut and every single damaged byte of a real skin ends in a skin or
    // in a SkinError, never in a crash or a huge allocation (run under ASan
    // in the asan preset).
    void damagedPackedSkinIsRefusedCleanly() {
        const QByteArray good = storedInternalSkins().at(0).data;
        int refused = 0;
        // Loads through loadPackedSkin, so the damage reaches the Options.dat parser as well as
        // the unpacker. Anything thrown other than a SkinError escapes and fails the test.
        const auto attempt = [&](const QByteArray& data) {
            try {
                loadPackedSkin("x", data);
            } catch (const SkinError& error) {
                QVERIFY(!error.text().isEmpty());
                ++refused;
            }
        };
        for (qsizetype size = 0; size < good.size(); ++size) {
            attempt(good.first(size));
        }
        // There is one cut for each length from 0 to one byte short, good.size() in all, and none
        // of them may load.
        QCOMPARE(refused, good.size());
        for (qsizetype at = 0; at < good.size(); ++at) {
            // Here refusals are not counted: a changed byte can still give a valid skin, and a
            // value may equal the byte it replaces.
            for (const char value : {'\x00', '\x7f', '\xff'}) {
                QByteArray damaged = good;
                damaged[at] = value;
                attempt(damaged);
            }
        }
    }

    // The container itself is sound and unpacks; the refusal comes from what it holds.
    void packedSkinWithoutOptionsIsRefused() {
        const QByteArray packed = packSkin({{"Master.bmp", "BM"}});
        QCOMPARE(errorOf([&] { loadPackedSkin("x", packed); }), "The skin holds no Options.dat");
    }

    // An empty error column means that the version is accepted. The rows sit at both ends of the
    // range and separate two refusals: a readable number outside 7.00 to 7.99, and text that is no
    // version number.
    void versions_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("error");
        const QString unsupported = QStringLiteral(
            "Skin version %1 is not supported: this program takes versions 7.00 to 7.99");
        QTest::newRow("7") << "7" << QString();
        QTest::newRow("7.00") << "7.00" << QString();
        QTest::newRow("7.5") << "7.5" << QString();
        QTest::newRow("7.99") << "7.99" << QString();
        QTest::newRow("6.99") << "6.99" << unsupported.arg("6.99");
        QTest::newRow("8") << "8" << unsupported.arg("8");
        QTest::newRow("8.00") << "8.00" << unsupported.arg("8.00");
        // Read as the number 70, not as 7.0 without its point.
        QTest::newRow("70") << "70" << unsupported.arg("70");
        // Three digits after the point make it malformed, so it is neither rounded to 8.00 nor cut
        // to 7.99.
        QTest::newRow("7.995") << "7.995"
                               << "Skin version \"7.995\" is not a version number";
        QTest::newRow("text") << "seven"
                              << "Skin version \"seven\" is not a version number";
        QTest::newRow("empty") << ""
                               << "Skin version \"\" is not a version number";
    }
    void versions() {
        QFETCH(QString, version);
        QFETCH(QString, error);
        const QByteArray text = "[General]\nVersion=" + version.toUtf8() + "\n";
        if (error.isEmpty()) {
            // The version is kept as written: "7" stays "7" and does not become "7.00".
            QCOMPARE(parseSkinOptions(text).version, version);
        } else {
            QCOMPARE(errorOf([&] { parseSkinOptions(text); }), error);
        }
    }

    void optionsSetColoursAndKeepTheRest() {
        // One text gathers what the parser has to tolerate: a byte order mark, a comment, CRLF
        // line ends, blank lines, section and key names in other case, spaces around the equals
        // sign and commas, and unknown keys and sections.
        const SkinOptions options = parseSkinOptions(
            "\xef\xbb\xbf; a user's skin\r\n[general]\r\nversion = 7.10\r\n\r\n"
            "[FORM]\r\ncolor = 10, 20, 30\r\n[BUTTON]\r\nHotTop=#102030\r\nUnknownKey=1\r\n"
            "[SOMETHING]\r\nAnything=goes\r\n");
        QCOMPARE(options.version, "7.10");
        // Colours that the text does not name keep the values of this palette, so the expected
        // result starts from it and changes two.
        SkinPalette expected = office2007BlackPalette();
        expected.formBackground = QColor(10, 20, 30);
        expected.buttonHotTop = QColor(0x10, 0x20, 0x30);
        QCOMPARE(options.palette, expected);
    }

    // Each key of the table in FORMAT.md sets its own colour and no other.
    void everyColourKeySetsItsColour() {
        struct Key {
            const char* section;
            const char* key;
            // A pointer to a member lets one loop set the expected colour for any row.
            QColor SkinPalette::*member;
        };
        const Key keys[] = {
            {"FORM", "Color", &SkinPalette::formBackground},
            {"FORM", "BorderColor", &SkinPalette::frameBorder},
            {"FORMTITLE", "ActiveTop", &SkinPalette::titleActiveTop},
            {"FORMTITLE", "ActiveBottom", &SkinPalette::titleActiveBottom},
            {"FORMTITLE", "InactiveTop", &SkinPalette::titleInactiveTop},
            {"FORMTITLE", "InactiveBottom", &SkinPalette::titleInactiveBottom},
            {"FORMTITLE", "FontColor", &SkinPalette::titleText},
            {"FORMTITLE", "CloseHot", &SkinPalette::closeBoxHot},
            {"BUTTON", "NormalTop", &SkinPalette::buttonNormalTop},
            {"BUTTON", "NormalBottom", &SkinPalette::buttonNormalBottom},
            {"BUTTON", "NormalFontColor", &SkinPalette::buttonNormalText},
            {"BUTTON", "HotTop", &SkinPalette::buttonHotTop},
            {"BUTTON", "HotBottom", &SkinPalette::buttonHotBottom},
            {"BUTTON", "HotFontColor", &SkinPalette::buttonHotText},
            {"BUTTON", "BorderColor", &SkinPalette::buttonBorder},
            {"EDIT", "Color", &SkinPalette::editBackground},
            {"EDIT", "FontColor", &SkinPalette::editText},
            {"EDIT", "ScrollTrough", &SkinPalette::scrollBarTrough},
            {"EDIT", "ScrollHandle", &SkinPalette::scrollBarHandle},
            {"EDIT", "ScrollHandleHot", &SkinPalette::scrollBarHandleHot},
            {"GAUGE", "Color", &SkinPalette::gaugeTrough},
            {"PROGRESSH", "Top", &SkinPalette::gaugeBlockTop},
            {"PROGRESSH", "Bottom", &SkinPalette::gaugeBlockBottom},
        };
        for (const Key& key : keys) {
            const QByteArray text = kMinimalOptions + "[" + key.section + "]\n" + key.key +
                                    "=#0A0B0C\n";
            // The whole palette is compared, so a key that sets a wrong colour, or a second one
            // besides its own, fails too. The three channels differ, 10, 11 and 12, so that
            // swapped channels show.
            SkinPalette expected = office2007BlackPalette();
            expected.*key.member = QColor(10, 11, 12);
            QVERIFY2(parseSkinOptions(text).palette == expected, text.constData());
        }
    }

    void brokenOptions_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no version") << QByteArray("[FORM]\nColor=1,2,3\n")
                                    << "Options.dat has no Version in its [General] section";
        QTest::newRow("bad colour")
            << kMinimalOptions + "[FORM]\nColor=300,0,0\n"
            << "Options.dat line 4: \"300,0,0\" is not a colour (write R,G,B or #RRGGBB)";
        // The valid text that follows does not make up for the misplaced first line.
        QTest::newRow("setting before a section")
            << "Version=7.00\n" + kMinimalOptions
            << "Options.dat line 1: a setting stands before the first [SECTION]";
        QTest::newRow("garbage line") << kMinimalOptions + "just words\n"
                                      << "Options.dat line 3: expected Key=Value, a [SECTION] or "
                                         "a comment";
        QTest::newRow("unclosed section") << QByteArray("[General\nVersion=7\n")
                                          << "Options.dat line 1: a section name must be written "
                                             "as [NAME]";
        // The length limit holds for comments as well: this one has 2 + 2000 characters.
        QTest::newRow("long line") << kMinimalOptions + "; " + QByteArray(2000, 'x') + "\n"
                                   << "Options.dat line 3: the line is longer than 1024 characters";
        // The length is passed because the text contains a zero byte, at which the array would
        // otherwise end: 9 + 1 + 9 = 19 bytes.
        QTest::newRow("binary") << QByteArray("[General]\0Version=7", 19)
                                << "Options.dat is not a text file";
        // E9 followed by a line end is not valid UTF-8, and being inside a comment does not excuse
        // it.
        QTest::newRow("not UTF-8") << kMinimalOptions + "; caf\xe9\n"
                                   << "Options.dat is not UTF-8 text";
        // 23 + 70000 = 70023 bytes, over the limit of 65536.
        QTest::newRow("too large") << kMinimalOptions + QByteArray(70000, '\n')
                                   << "Options.dat is 70023 bytes; at most 65536 are allowed";
    }
    void brokenOptions() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { parseSkinOptions(text); }), error);
    }

    // Ties together three copies of the same skin: the packed data in the program, the palette in
    // code and the source folder. After an edit to the folder the data has to be packed again, or
    // the last comparison fails.
    void storedSkinIsTheDarkSkinAtVersion700() {
        const QList<InternalSkin> stored = storedInternalSkins();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].name, "Office2007 Black (internal)");
        const LoadedSkin skin = loadPackedSkin(stored[0].name, stored[0].data);
        QCOMPARE(skin.version, "7.00");
        QCOMPARE(skin.palette, office2007BlackPalette());
        const SkinPalette& p = skin.palette;
        // The palette in code was compared above; these literal values also notice a change made
        // to both copies at once.
        QCOMPARE(p.formBackground, QColor(83, 83, 83));
        QCOMPARE(p.titleActiveTop, QColor(67, 71, 82));
        QCOMPARE(p.titleActiveBottom, QColor(62, 62, 62));
        QCOMPARE(p.titleInactiveTop, QColor(155, 157, 162));
        QCOMPARE(p.titleInactiveBottom, QColor(157, 157, 157));
        QCOMPARE(p.buttonNormalTop, QColor(82, 82, 82));
        QCOMPARE(p.buttonNormalBottom, QColor(62, 62, 62));
        QCOMPARE(p.buttonHotTop, QColor(251, 219, 181));
        QCOMPARE(p.buttonHotBottom, QColor(255, 228, 127));
        QCOMPARE(p.gaugeTrough, QColor(75, 75, 75));
        // The blob in the resource is the packed form of the folder beside it.
        QCOMPARE(stored[0].data,
                 packSkin(readSkinFolderForPacking(ZORIVEL_STORED_SKIN_DIR "/office2007-black")));
    }

    void folderSkinReadsOptionsDat() {
        QTemporaryDir dir;
        writeFile(dir.filePath("Options.dat"), kMinimalOptions + "[GAUGE]\nColor=1,2,3\n");
        // The skin takes the name passed in, not that of the directory, which is a random
        // temporary one here.
        const LoadedSkin skin = loadSkinFolder("Mine", dir.path());
        QCOMPARE(skin.name, "Mine");
        QCOMPARE(skin.palette.gaugeTrough, QColor(1, 2, 3));
    }

    void fileErrorsNameTheFile() {
        QTemporaryDir dir;
        const QString broken = dir.filePath("Broken.asz");
        writeFile(broken, "not a skin");
        // Read from a file, the error carries the path in front; the same data handed over in
        // memory gives the bare message.
        QCOMPARE(errorOf([&] { loadPackedSkinFile("Broken", broken); }),
                 broken + ": Loaded data is not a packed AlphaSkin file");

        QDir(dir.path()).mkdir("Folder");
        writeFile(dir.filePath("Folder/Options.dat"), "[General]\nVersion=9\n");
        // For a folder skin the message names the Options.dat inside, not the folder.
        QCOMPARE(errorOf([&] { loadSkinFolder("Folder", dir.filePath("Folder")); }),
                 dir.filePath("Folder/Options.dat") +
                     ": Skin version 9 is not supported: this program takes versions 7.00 to 7.99");
    }

    void onlyBoundedRegularFilesAreRead() {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("Pipe.asz");
        // Opening a pipe for reading normally blocks until a writer appears, and none ever does
        // here, so the file type has to be checked before the open or this test would hang.
        QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QCOMPARE(errorOf([&] { readBoundedFile(fifo, 100); }), fifo + ": not a regular file");

        const QString big = dir.filePath("Big.asz");
        // One byte over the limit of 100, the smallest size that must be refused.
        writeFile(big, QByteArray(101, 'x'));
        QCOMPARE(errorOf([&] { readBoundedFile(big, 100); }),
                 big + ": the file is 101 bytes; at most 100 are allowed");
        // A path that does not exist gets the same message as one that is not a regular file.
        QCOMPARE(errorOf([&] { readBoundedFile(dir.filePath("missing"), 100); }),
                 dir.filePath("missing") + ": not a regular file");
    }
};

QTEST_APPLESS_MAIN(SkinFormatsTest)
#include "skin_formats_test.moc"
