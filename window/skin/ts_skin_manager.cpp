/*
 * Turns a skin name into a loaded skin and spreads its palette over a window. setSkinName() picks
 * a source from the search directories and stored skins, load() reads it, and the result is kept
 * in skin_, which applyTo() later reads. An empty skin_ means the manager is off, so a name has to
 * be set successfully before applyTo() has any effect.
 */
#include "window/skin/ts_skin_manager.h"

#include <QAbstractButton>
#include <QDir>
#include <QStandardPaths>
#include <QTextEdit>
#include <QWidget>

#include "window/skin/button_skinner.h"
#include "window/skin/edit_skin.h"
#include "window/skin/skin_error.h"
#include "window/skin/skin_files.h"
#include "window/skin/skinned_control.h"
#include "window/chrome/title_bar.h"
#include "window/chrome/window_frame.h"

namespace zorivel::skin {

TsSkinManager::TsSkinManager(QObject* parent)
    : QObject(parent), internalSkins_(storedInternalSkins()), reporter_(&showSkinErrorBox) {}

QStringList TsSkinManager::standardSkinDirectories() {
    QStringList directories;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        directories.append(QDir(base).filePath(QStringLiteral("zorivel/skins")));
    }
    return directories;
}

QStringList TsSkinManager::skinSearchDirectories() const {
    // A directory that has been set replaces the standard ones; it is not searched in addition to
    // them.
    return skinDirectory_.isEmpty() ? standardSkinDirectories() : QStringList{skinDirectory_};
}

QString TsSkinManager::skinInfo() const {
    return skin_ ? skin_->version : QString();
}

void TsSkinManager::setInternalSkins(QList<InternalSkin> skins) {
    internalSkins_ = std::move(skins);
}

void TsSkinManager::setErrorReporter(SkinErrorReporter reporter) {
    // An empty reporter brings back the message box, so reporter_ can be called without a check.
    reporter_ = reporter ? std::move(reporter) : SkinErrorReporter(&showSkinErrorBox);
}

LoadedSkin TsSkinManager::load(const SkinSource& source, const QString& name) const {
    switch (source.kind) {
        case SkinSourceKind::PackedFile:
            return loadPackedSkinFile(name, source.path);
        case SkinSourceKind::Folder:
            return loadSkinFolder(name, source.path);
        case SkinSourceKind::StoredByName:
        case SkinSourceKind::FirstStored: {
            const InternalSkin& stored = internalSkins_.at(source.storedIndex);
            return loadPackedSkin(stored.name, stored.data);
        }
        case SkinSourceKind::None:
            break;
    }
    throw SkinError(QStringLiteral("No skin to load"));
}

void TsSkinManager::setSkinName(const QString& name) {
    // The shortcut needs a loaded skin as well as the same name: after a search that found
    // nothing, setting that name again repeats the search.
    if (name == skinName_ && skin_) {
        return;
    }
    const SkinSource source = chooseSkinSource(skinSearchDirectories(), name, internalSkins_);
    if (source.kind == SkinSourceKind::None) {
        skinName_ = name;
        skin_.reset();
        source_ = source;
        emit skinChanged();
        return;
    }
    try {
        // load() may throw, so it runs before any member is assigned; a failure then leaves name,
        // skin and source matching each other.
        LoadedSkin loaded = load(source, name);
        // The name is taken from the loaded skin, not from the argument, as the source chosen may
        // be a stored skin.
        skinName_ = loaded.name;
        skin_ = std::move(loaded);
        source_ = source;
        emit skinChanged();
    } catch (const SkinError& error) {
        // The name stays what it was, and so does the skin drawn with it.
        reporter_(error.text());
    }
}

void TsSkinManager::applyTo(QWidget* window) const {
    if (!skin_) {
        return;
    }
    const SkinPalette& palette = skin_->palette;
    if (window->findChild<zorivel::chrome::WindowFrame*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        return;  // skinned already
    }
    // The controls are listed before the frame is installed, so widgets the frame adds are not
    // skinned as if they were the window's own.
    const QList<QWidget*> controls = window->findChildren<QWidget*>();
    if (window->isWindow()) {
        zorivel::chrome::WindowFrame::install(window, palette);
    }
    for (QWidget* control : controls) {
        // Asked first, so a control that skins itself does so even when it is also a button or a
        // text edit.
        if (auto* skinned = dynamic_cast<SkinnedControl*>(control)) {
            skinned->applySkin(palette);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            new ButtonSkinner(button, palette);
        } else if (auto* edit = qobject_cast<QTextEdit*>(control)) {
            applyEditSkin(edit, palette);
        }
    }
}

}  // namespace zorivel::skin
