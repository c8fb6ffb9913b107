#include "window/skin/skin_options.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <array>

#include "window/skin/skin_error.h"

namespace zorivel::skin {
namespace {

struct ColourKey {
    const char* section;
    const char* key;
    QColor SkinPalette::*member;
};

// Sections follow the skin's element names: FORM is the window, FORMTITLE its
// title bar, GAUGE the progress bar's trough and PROGRESSH its blocks.
constexpr std::array kColourKeys{
    ColourKey{"FORM", "Color", &SkinPalette::formBackground},
    ColourKey{"FORM", "BorderColor", &SkinPalette::frameBorder},
    ColourKey{"FORMTITLE", "ActiveTop", &SkinPalette::titleActiveTop},
    ColourKey{"FORMTITLE", "ActiveBottom", &SkinPalette::titleActiveBottom},
    ColourKey{"FORMTITLE", "InactiveTop", &SkinPalette::titleInactiveTop},
    ColourKey{"FORMTITLE", "InactiveBottom", &SkinPalette::titleInactiveBottom},
    ColourKey{"FORMTITLE", "FontColor", &SkinPalette::titleText},
    ColourKey{"FORMTITLE", "CloseHot", &SkinPalette::closeBoxHot},
    ColourKey{"BUTTON", "NormalTop", &SkinPalette::buttonNormalTop},
    ColourKey{"BUTTON", "NormalBottom", &SkinPalette::buttonNormalBottom},
    ColourKey{"BUTTON", "NormalFontColor", &SkinPalette::buttonNormalText},
    ColourKey{"BUTTON", "HotTop", &SkinPalette::buttonHotTop},
    ColourKey{"BUTTON", "HotBottom", &SkinPalette::buttonHotBottom},
    ColourKey{"BUTTON", "HotFontColor", &SkinPalette::buttonHotText},
    ColourKey{"BUTTON", "BorderColor", &SkinPalette::buttonBorder},
    ColourKey{"EDIT", "Color", &SkinPalette::editBackground},
    ColourKey{"EDIT", "FontColor", &SkinPalette::editText},
    ColourKey{"EDIT", "ScrollTrough", &SkinPalette::scrollBarTrough},
    ColourKey{"EDIT", "ScrollHandle", &SkinPalette::scrollBarHandle},
    ColourKey{"EDIT", "ScrollHandleHot", &SkinPalette::scrollBarHandleHot},
    ColourKey{"GAUGE", "Color", &SkinPalette::gaugeTrough},
    ColourKey{"PROGRESSH", "Top", &SkinPalette::gaugeBlockTop},
    ColourKey{"PROGRESSH", "Bottom", &SkinPalette::gaugeBlockBottom},
};

[[noreturn]] void failAtLine(qsizetype line, const QString& what) {
    throw SkinError(QStringLiteral("Options.dat line %1: %2").arg(line).arg(what));
}

// "R,G,B" with each part 0..255, or "#RRGGBB".
bool parseColour(const QString& text, QColor& colour) {
    static const QRegularExpression rgb(
        QStringLiteral(R"(^\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*$)"));
    static const QRegularExpression hex(QStringLiteral(R"(^#[0-9A-Fa-f]{6}$)"));
    if (const auto m = rgb.match(text); m.hasMatch()) {
        const int r = m.captured(1).toInt();
        const int g = m.captured(2).toInt();
        const int b = m.captured(3).toInt();
        if (r > 255 || g > 255 || b > 255) {
            return false;
        }
        colour = QColor(r, g, b);
        return true;
    }
    if (hex.match(text).hasMatch()) {
        colour = QColor::fromString(text);
        return true;
    }
    return false;
}

QString decodeText(QByteArrayView text) {
    if (text.size() > kMaxOptionsSize) {
        throw SkinError(QStringLiteral("Options.dat is %1 bytes; at most %2 are allowed")
                            .arg(text.size())
                            .arg(kMaxOptionsSize));
    }
    if (text.contains('\0')) {
        throw SkinError(QStringLiteral("Options.dat is not a text file"));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(text);
    if (utf8.hasError()) {
        throw SkinError(QStringLiteral("Options.dat is not UTF-8 text"));
    }
    if (decoded.startsWith(QChar(0xFEFF))) {
        decoded.remove(0, 1);
    }
    return decoded;
}

}  // namespace

void checkSkinVersion(const QString& version) {
    static const QRegularExpression number(QStringLiteral(R"(^(\d{1,3})(\.\d{1,2})?$)"));
    const auto m = number.match(version);
    if (!m.hasMatch()) {
        throw SkinError(QStringLiteral("Skin version \"%1\" is not a version number").arg(version));
    }
    if (m.captured(1).toInt() != 7) {
        throw SkinError(
            QStringLiteral(
                "Skin version %1 is not supported: this program takes versions 7.00 to 7.99")
                .arg(version));
    }
}

SkinOptions parseSkinOptions(QByteArrayView text) {
    const QString decoded = decodeText(text);
    SkinOptions options;
    QString section;
    bool haveVersion = false;
    qsizetype lineNumber = 0;
    for (QStringView rawLine : QStringView(decoded).split(u'\n')) {
        ++lineNumber;
        if (rawLine.size() > kMaxOptionsLineLength) {
            failAtLine(
                lineNumber,
                QStringLiteral("the line is longer than %1 characters").arg(kMaxOptionsLineLength));
        }
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3) {
                failAtLine(lineNumber, QStringLiteral("a section name must be written as [NAME]"));
            }
            section = line.sliced(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            failAtLine(lineNumber, QStringLiteral("expected Key=Value, a [SECTION] or a comment"));
        }
        if (section.isEmpty()) {
            failAtLine(lineNumber, QStringLiteral("a setting stands before the first [SECTION]"));
        }
        const QString key = line.first(equals).trimmed().toString();
        const QString value = line.sliced(equals + 1).trimmed().toString();

        if (section.compare(u"General", Qt::CaseInsensitive) == 0 &&
            key.compare(u"Version", Qt::CaseInsensitive) == 0) {
            checkSkinVersion(value);
            options.version = value;
            haveVersion = true;
            continue;
        }
        for (const ColourKey& entry : kColourKeys) {
            if (section.compare(QLatin1StringView(entry.section), Qt::CaseInsensitive) == 0 &&
                key.compare(QLatin1StringView(entry.key), Qt::CaseInsensitive) == 0) {
                if (!parseColour(value, options.palette.*entry.member)) {
                    failAtLine(lineNumber,
                               QStringLiteral("\"%1\" is not a colour (write R,G,B or #RRGGBB)")
                                   .arg(value));
                }
                break;
            }
        }
        // Other keys are left for richer skins and ignored here.
    }
    if (!haveVersion) {
        throw SkinError(QStringLiteral("Options.dat has no Version in its [General] section"));
    }
    return options;
}

}  // namespace zorivel::skin
