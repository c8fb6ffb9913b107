/*
 * Checks which skin TsSkinManager ends up with for a given name, and what it reports on failure.
 * Each table row describes skin files, the skins held inside the program and a name to set;
 * choice() builds the files under a temporary root, points the XDG variables at it and compares
 * source, name, colour and reports. The other tests cover the search directories and the version
 * text.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "window/skin/packed_skin.h"
#include "window/skin/ts_skin_manager.h"

using zorivel::skin::TsSkinManager;

using namespace zorivel::skin;

using SkinFiles = QMap<QString, QByteArray>;  // "user:Dark.asz" or "system:Dark/Options.dat"

namespace {

// Builds the smallest Options.dat with a form colour of its own, so that the colour read back
// later tells which file was loaded.
QByteArray options(const char* formColour) {
    return QByteArray("[General]\nVersion=7.00\n[FORM]\nColor=") + formColour + "\n";
}

// Which skins the manager holds besides those on disk: an empty list, the list it starts with, or
// one entry named "Bad" whose data cannot be unpacked.
enum class Stored { None, TheStoredSkin, BrokenBlock };

}  // namespace

// QTest passes column values through QVariant, so both enums are registered as meta-types. The
// macro specialises a Qt template and has to stand outside any namespace.
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(SkinSourceKind)

class SkinChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void standardDirectoriesAreXdgDataDirsUserFirst() {
        // These variables belong to the whole process and outlive this test; a later test that
        // depends on them must set its own.
        qputenv("XDG_DATA_HOME", "/home/u/.local/share");
        qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        QCOMPARE(TsSkinManager::standardSkinDirectories(),
                 QStringList({"/home/u/.local/share/zorivel/skins",
                              "/usr/local/share/zorivel/skins", "/usr/share/zorivel/skins"}));
        TsSkinManager manager;
        QCOMPARE(manager.skinSearchDirectories(), TsSkinManager::standardSkinDirectories());
        // A directory set by hand replaces the standard list instead of being added to it.
        manager.setSkinDirectory("/opt/skins");
        QCOMPARE(manager.skinSearchDirectories(), QStringList{"/opt/skins"});
    }

    void choice_data() {
        QTest::addColumn<SkinFiles>("files");
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("earlierName");  // set first, when not empty
        QTest::addColumn<QString>("name");
        QTest::addColumn<SkinSourceKind>("kind");
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<QColor>("formColour");  // invalid: the manager is off
        QTest::addColumn<QString>("error");      // %1 is the temporary root

        const QString stored = QString::fromLatin1(kStoredSkinName);
        const QByteArray packedRed = packSkin({{"Options.dat", options("200,0,0")}});
        // The form background of the stored skin. In the rows below red stands for a packed file
        // and green for a folder, so the colour confirms the kind.
        const QColor dark(83, 83, 83);
        const QColor red(200, 0, 0);
        const QColor green(0, 200, 0);

        QTest::newRow("packed file")
            << SkinFiles{{"user:Dark.asz", packedRed}} << Stored::TheStoredSkin << ""
            << "Dark" << SkinSourceKind::PackedFile << "Dark" << red << "";
        QTest::newRow("folder with Options.dat")
            << SkinFiles{{"user:Dark/Options.dat", options("0,200,0")}} << Stored::TheStoredSkin
            << ""
            << "Dark" << SkinSourceKind::Folder << "Dark" << green << "";
        QTest::newRow("packed file before folder")
            << SkinFiles{{"user:Dark.asz", packedRed},
                         {"user:Dark/Options.dat", options("0,200,0")}}
            << Stored::TheStoredSkin << ""
            << "Dark" << SkinSourceKind::PackedFile << "Dark" << red << "";
        // The order of directories outranks the order of forms: a folder in the user's directory
        // beats a packed file in the system's, although packed files win within one directory.
        QTest::newRow("user's directory before the system's")
            << SkinFiles{{"system:Dark.asz", packedRed},
                         {"user:Dark/Options.dat", options("0,200,0")}}
            << Stored::TheStoredSkin << ""
            << "Dark" << SkinSourceKind::Folder << "Dark" << green << "";
        QTest::newRow("system directory when the user has none")
            << SkinFiles{{"system:Dark.asz", packedRed}} << Stored::TheStoredSkin << ""
            << "Dark" << SkinSourceKind::PackedFile << "Dark" << red << "";
        // Such a folder is passed over without a report, and the choice goes on to the stored
        // skins, unlike a skin that is found but broken.
        QTest::newRow("folder without Options.dat is no skin")
            << SkinFiles{{"user:Dark/Master.bmp", "BM"}} << Stored::TheStoredSkin << ""
            << "Dark" << SkinSourceKind::FirstStored << stored << dark << "";
        QTest::newRow("stored skin by name")
            << SkinFiles{} << Stored::TheStoredSkin << "" << stored << SkinSourceKind::StoredByName
            << stored << dark << "";
        QTest::newRow("a skin file of the stored skin's name wins")
            << SkinFiles{{"user:" + stored + ".asz", packedRed}} << Stored::TheStoredSkin << ""
            << stored << SkinSourceKind::PackedFile << stored << red << "";
        QTest::newRow("first stored skin replaces an unknown name")
            << SkinFiles{} << Stored::TheStoredSkin << ""
            << "Nowhere" << SkinSourceKind::FirstStored << stored << dark << "";
        // Joined to the user's skin directory, this name would lead back to the existing Dark.asz
        // and give red. The dark colour shows that it was not followed.
        QTest::newRow("name leaving the skin directory is not a path")
            << SkinFiles{{"user:Dark.asz", packedRed}} << Stored::TheStoredSkin << ""
            << "../skins/Dark" << SkinSourceKind::FirstStored << stored << dark << "";
        // The stored skin is set first, so there is something to keep: after the failure the name,
        // the source kind and the colour are still those of the earlier skin.
        QTest::newRow("broken file keeps the previous name and skin")
            << SkinFiles{{"user:Dark.asz", "garbage"}} << Stored::TheStoredSkin << stored << "Dark"
            << SkinSourceKind::StoredByName << stored << dark
            << "%1/user/zorivel/skins/Dark.asz: Loaded data is not a packed AlphaSkin file";
        // With no earlier skin to keep, the name stays empty and the manager is off. The first
        // stored skin does not step in here, as it does for an unknown name.
        QTest::newRow("broken folder at start-up leaves the plain look")
            << SkinFiles{{"user:Dark/Options.dat", "[General]\nVersion=8.00\n"}}
            << Stored::TheStoredSkin << ""
            << "Dark" << SkinSourceKind::None << "" << QColor()
            << "%1/user/zorivel/skins/Dark/Options.dat: Skin version 8.00 is not supported: this "
               "program takes versions 7.00 to 7.99";
        // The name matches the stored entry, but its data fails to unpack. No file is involved, so
        // the message has no path in front.
        QTest::newRow("stored block that is not a packed skin")
            << SkinFiles{} << Stored::BrokenBlock << ""
            << "Bad" << SkinSourceKind::None << "" << QColor()
            << "Loaded data is not a packed AlphaSkin file";
        // Having nothing to load is not an error: nothing is reported, and the name stays as asked
        // although the manager is off.
        QTest::newRow("no stored skin switches the manager off")
            << SkinFiles{} << Stored::None << "" << stored << SkinSourceKind::None << stored
            << QColor() << "";
    }
    void choice() {
        QFETCH(SkinFiles, files);
        QFETCH(Stored, stored);
        QFETCH(QString, earlierName);
        QFETCH(QString, name);
        QFETCH(SkinSourceKind, kind);
        QFETCH(QString, nameAfter);
        QFETCH(QColor, formColour);
        QFETCH(QString, error);

        QTemporaryDir root;
        // Both variables are set before the manager exists, so its search meets this row's files
        // and not the skins installed on the machine.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("user")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath("system")));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The part before the first colon picks the root and the rest is the path:
            // "system:Dark/Options.dat" becomes system/zorivel/skins/Dark/Options.dat under the
            // temporary root.
            const QString where = it.key().section(':', 0, 0);
            const QString path =
                root.filePath(where + "/zorivel/skins/" + it.key().section(':', 1));
            // mkpath also succeeds when the folder is already there, as when a row puts several
            // files in one directory.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }

        TsSkinManager manager;
        // TheStoredSkin needs no branch, because the manager already starts with that skin.
        if (stored == Stored::None) {
            manager.setInternalSkins({});
        } else if (stored == Stored::BrokenBlock) {
            manager.setInternalSkins({InternalSkin{"Bad", Qt::black, 0, 0, "not packed"}});
        }
        QStringList reported;
        // The reporter has to be in place before the first setSkinName, or an error from that call
        // would be missed.
        manager.setErrorReporter([&](const QString& text) { reported.append(text); });
        if (!earlierName.isEmpty()) {
            manager.setSkinName(earlierName);
            // The earlier skin must load without a report, so that whatever is collected
            // afterwards comes from the name under test.
            QCOMPARE(reported, QStringList());
        }
        manager.setSkinName(name);

        QCOMPARE(manager.skinSource().kind, kind);
        QCOMPARE(manager.skinName(), nameAfter);
        QCOMPARE(manager.isActive(), formColour.isValid());
        // The palette is read only when a skin is expected. Each skin that loads in this table has
        // version 7.00.
        if (formColour.isValid()) {
            QCOMPARE(manager.skin()->palette.formBackground, formColour);
            QCOMPARE(manager.skinInfo(), "7.00");
        }
        // Comparing the whole list also catches a second report, or one where the row expects
        // none.
        QCOMPARE(reported, error.isEmpty() ? QStringList() : QStringList{error.arg(root.path())});
    }

    void skinInfoIgnoresWhatIsSet() {
        TsSkinManager manager;
        // A directory that does not exist keeps skin files on the machine from being picked up in
        // place of the stored skin.
        manager.setSkinDirectory(QDir::tempPath() + "/zorivel-no-such-dir");
        manager.setSkinInfo("9.9");
        QCOMPARE(manager.skinInfo(), QString());
        manager.setProperty("SkinName", QString::fromLatin1(kStoredSkinName));
        // The value is dropped when set through the property system too: reading it back gives the
        // version of the loaded skin, not "1".
        manager.setProperty("SkinInfo", "1");
        QCOMPARE(manager.property("SkinInfo").toString(), "7.00");
    }
};

QTEST_GUILESS_MAIN(SkinChoiceTest)
#include "skin_choice_test.moc"
