#pragma once

#include <QString>
#include <stdexcept>

namespace zorivel::skin {

// A skin that cannot be loaded. The message is shown to the user as it is, so
// it says what is wrong and, for files, which file.
class SkinError : public std::runtime_error {
public:
    explicit SkinError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

}  // namespace zorivel::skin
