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
#include "window/skin/title_bar.h"
#include "window/skin/window_frame.h"

using namespace zorivel::skin;

TsSkinManager::TsSkinManager(QObject* parent)
    : QObject(parent), m_internalSkins(storedInternalSkins()), m_reporter(&showSkinErrorBox) {}

QStringList TsSkinManager::standardSkinDirectories() {
    QStringList directories;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        directories.append(QDir(base).filePath(QStringLiteral("zorivel/skins")));
    }
    return directories;
}

QStringList TsSkinManager::skinSearchDirectories() const {
    return m_skinDirectory.isEmpty() ? standardSkinDirectories() : QStringList{m_skinDirectory};
}

QString TsSkinManager::skinInfo() const {
    return m_skin ? m_skin->version : QString();
}

void TsSkinManager::setInternalSkins(QList<InternalSkin> skins) {
    m_internalSkins = std::move(skins);
}

void TsSkinManager::setErrorReporter(SkinErrorReporter reporter) {
    m_reporter = reporter ? std::move(reporter) : SkinErrorReporter(&showSkinErrorBox);
}

LoadedSkin TsSkinManager::load(const SkinSource& source, const QString& name) const {
    switch (source.kind) {
        case SkinSourceKind::PackedFile:
            return loadPackedSkinFile(name, source.path);
        case SkinSourceKind::Folder:
            return loadSkinFolder(name, source.path);
        case SkinSourceKind::StoredByName:
        case SkinSourceKind::FirstStored: {
            const InternalSkin& stored = m_internalSkins.at(source.storedIndex);
            return loadPackedSkin(stored.name, stored.data);
        }
        case SkinSourceKind::None:
            break;
    }
    throw SkinError(QStringLiteral("No skin to load"));
}

void TsSkinManager::setSkinName(const QString& name) {
    if (name == m_skinName && m_skin) {
        return;
    }
    const SkinSource source = chooseSkinSource(skinSearchDirectories(), name, m_internalSkins);
    if (source.kind == SkinSourceKind::None) {
        m_skinName = name;
        m_skin.reset();
        m_source = source;
        emit skinChanged();
        return;
    }
    try {
        LoadedSkin loaded = load(source, name);
        m_skinName = loaded.name;
        m_skin = std::move(loaded);
        m_source = source;
        emit skinChanged();
    } catch (const SkinError& error) {
        // The name stays what it was, and so does the skin drawn with it.
        m_reporter(error.text());
    }
}

void TsSkinManager::applyTo(QWidget* window) const {
    if (!m_skin) {
        return;
    }
    const SkinPalette& palette = m_skin->palette;
    if (window->findChild<WindowFrame*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        return;  // skinned already
    }
    const QList<QWidget*> controls = window->findChildren<QWidget*>();
    if (window->isWindow()) {
        WindowFrame::install(window, palette);
    }
    for (QWidget* control : controls) {
        if (auto* skinned = dynamic_cast<SkinnedControl*>(control)) {
            skinned->applySkin(palette);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            new ButtonSkinner(button, palette);
        } else if (auto* edit = qobject_cast<QTextEdit*>(control)) {
            applyEditSkin(edit, palette);
        }
    }
}
