#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

#include "window/skin/format/format_error.h"

namespace zorivel::skin {

// A skin that cannot be loaded. The message is shown to the user as it is, so
// it says what is wrong and, for files, which file.
class SkinError : public std::runtime_error {
public:
    explicit SkinError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Calls into the plain skin format code, which reports faults as
// format::FormatError; they leave here as SkinError with the same text.
template <typename Action>
auto withSkinErrors(Action&& action) -> decltype(std::forward<Action>(action)()) {
    try {
        return std::forward<Action>(action)();
    } catch (const format::FormatError& error) {
        throw SkinError(QString::fromUtf8(error.what()));
    }
}

}  // namespace zorivel::skin
