#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "window/skin/internal_skins.h"
#include "window/skin/loaded_skin.h"
#include "window/skin/skin_choice.h"
#include "window/skin/skin_error_reporter.h"

class QWidget;

namespace zorivel::skin {

// Loads the window's skin and applies it to the window, its frame and its
// controls. Setting the skin name loads the skin at once, chosen as
// chooseSkinSource() says. A skin that fails to load leaves the previous name
// and skin in place and is reported; with nothing to load at all the manager
// switches itself off and the window keeps its plain look.
class TsSkinManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString SkinName READ skinName WRITE setSkinName NOTIFY skinChanged)
    Q_PROPERTY(QString SkinDirectory READ skinDirectory WRITE setSkinDirectory)
    Q_PROPERTY(QString SkinInfo READ skinInfo WRITE setSkinInfo)
    Q_PROPERTY(bool Active READ isActive NOTIFY skinChanged)

public:
    // Holds the stored skins; loads nothing until a skin name is set.
    explicit TsSkinManager(QObject* parent = nullptr);

    QString skinName() const { return skinName_; }
    void setSkinName(const QString& name);

    // Empty (the default) means the standard places: zorivel/skins under each
    // XDG data directory, the user's first.
    QString skinDirectory() const { return skinDirectory_; }
    void setSkinDirectory(const QString& directory) { skinDirectory_ = directory; }
    QStringList skinSearchDirectories() const;
    static QStringList standardSkinDirectories();

    // The loaded skin's version; setting it has no effect.
    QString skinInfo() const;
    void setSkinInfo(const QString& /*ignored*/) {}

    void setInternalSkins(QList<zorivel::skin::InternalSkin> skins);

    // The default shows a message box captioned "Error".
    void setErrorReporter(zorivel::skin::SkinErrorReporter reporter);

    bool isActive() const { return skin_.has_value(); }
    const std::optional<zorivel::skin::LoadedSkin>& skin() const { return skin_; }
    // Where the loaded skin came from.
    const zorivel::skin::SkinSource& skinSource() const { return source_; }

    // Frames `window` with the skinned title bar and border and skins its
    // controls. Does nothing while the manager is off or when the window is
    // skinned already. Call it before the window is first shown.
    void applyTo(QWidget* window) const;

signals:
    void skinChanged();

private:
    zorivel::skin::LoadedSkin load(const zorivel::skin::SkinSource& source,
                                   const QString& name) const;

    QString skinName_;
    QString skinDirectory_;
    QList<zorivel::skin::InternalSkin> internalSkins_;
    zorivel::skin::SkinErrorReporter reporter_;
    std::optional<zorivel::skin::LoadedSkin> skin_;
    zorivel::skin::SkinSource source_;
};

}  // namespace zorivel::skin
