#include "window/controls/ts_rich_edit.h"

#include "window/controls/window_font.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPalette>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <stdexcept>

namespace zorivel::controls {

namespace {

// Keeps an edit out of the undo history. Turning undo off empties the
// history, so what the user typed before the edit cannot be undone across it
// either; that keeps undo from ever taking the saying apart.
class UndoPause {
public:
    explicit UndoPause(QTextDocument& document) : document_(document) {
        document_.setUndoRedoEnabled(false);
    }
    ~UndoPause() { document_.setUndoRedoEnabled(true); }
    UndoPause(const UndoPause&) = delete;
    UndoPause& operator=(const UndoPause&) = delete;

private:
    QTextDocument& document_;
};

// How many caret positions the document gives a text once inserted: a line
// break, CR LF or a lone CR or LF, becomes one paragraph break.
int documentLength(const QString& text) {
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        ++length;
    }
    return length;
}

// Lines wrap at word boundaries, unless a line holds a run longer than this
// with no place to break it. Qt then looks for the run's end on every row
// the run fills, which takes time growing with the square of its length (a
// line of 32768 letters kept the window busy for 0.4 s); wrapping anywhere
// takes time in proportion to it. A run this long is broken anywhere in
// either mode.
constexpr qsizetype kLongestRunWrappedAtWords = 256;

bool hasRunWithoutBreakLongerThan(const QString& text, qsizetype limit) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype previous = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
        if (at - previous > limit) {
            return true;
        }
        previous = at;
    }
    return false;
}

}  // namespace

TsRichEdit::TsRichEdit(QWidget* parent) : QTextEdit(parent) {
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the box instead of typing a tab character.
    setTabChangesFocus(true);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setFont(windowFont());
}

void TsRichEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus() || !textCursor().hasSelection()) {
        QTextEdit::paintEvent(event);
        return;
    }
    // Without the focus the box has no caret, so what QTextEdit would draw
    // is the document plus the selection: the document alone is drawn here.
    // (An open popup, the box's own menu among them, leaves the focus with
    // the box, so its selection stays in sight while the menu is open.)
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(event->rect().translated(offset));
    painter.setClipRect(context.clip);
    document()->documentLayout()->draw(&painter, context);
}

void TsRichEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    viewport()->update();
}

void TsRichEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    viewport()->update();
}

void TsRichEdit::clear() {
    QTextEdit::clear();
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Text typed after a clear starts from the box's font again, not from
    // the size and colour the last line was appended with.
    setCurrentCharFormat(QTextCharFormat());
    document()->setModified(false);
}

void TsRichEdit::setSize(int points) {
    QTextCharFormat format;
    format.setFontPointSize(points);
    mergeCurrentCharFormat(format);
}

void TsRichEdit::setColor(zorivel::Rgb color) {
    QTextCharFormat format;
    format.setForeground(QColor(color.r, color.g, color.b));
    mergeCurrentCharFormat(format);
}

std::vector<TsRichEdit::Row> TsRichEdit::rows() const {
    std::vector<Row> result;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Asking for the block's place makes the layout lay it out first.
        layout->blockBoundingRect(block);
        const QTextLayout* blockLayout = block.layout();
        const int lineCount = blockLayout == nullptr ? 0 : blockLayout->lineCount();
        if (lineCount == 0) {
            result.push_back({block.position(), block.length() - 1});
            continue;
        }
        for (int i = 0; i < lineCount; ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            result.push_back({block.position() + line.textStart(), line.textLength()});
        }
    }
    return result;
}

void TsRichEdit::appendLine(std::u16string_view text) {
    const QString line = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    if (wordWrapMode() != QTextOption::WrapAnywhere &&
        hasRunWithoutBreakLongerThan(line, kLongestRunWrappedAtWords)) {
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
    const std::vector<Row> shown = rows();

    std::size_t count = shown.size();
    if (count > 0 && shown.back().length == 0) {
        --count;
    }

    int insertionPoint = 0;
    QString inserted;
    if (count < shown.size()) {
        insertionPoint = shown[count].start;
        inserted = line + QStringLiteral("\r\n");
    } else {
        if (count == 0 || shown[count - 1].length == 0) {
            return;
        }
        const Row& last = shown[count - 1];
        insertionPoint = last.start + last.length;
        inserted = QStringLiteral("\r\n") + line;
    }

    // The box takes text up to its first zero code unit only.
    const qsizetype zero = inserted.indexOf(QChar(u'\0'));
    const QString taken = zero < 0 ? inserted : inserted.left(zero);

    QTextCursor cursor = textCursor();
    // Moving the caret picks up the format at its new place; only when it
    // already stands there do the size and colour just set still apply.
    if (cursor.position() != insertionPoint || cursor.anchor() != insertionPoint) {
        cursor.setPosition(insertionPoint);
    }
    {
        const UndoPause pause(*document());
        cursor.insertText(taken);
    }
    setTextCursor(cursor);

    // The caret must stand after the whole line as it was meant, line break
    // included. In the document a break is one position, not the two of CR LF;
    // a text cut at a zero falls short of it, and that fails the append.
    if (textCursor().position() != insertionPoint + documentLength(inserted)) {
        throw std::runtime_error("the line was not appended whole");
    }
}

}  // namespace zorivel::controls
