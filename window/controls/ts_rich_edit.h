#pragma once

#include <QTextEdit>
#include <string_view>
#include <vector>

#include "retrieval/saying_box.h"

namespace zorivel::controls {

// The window's rich-text box. Besides what a QTextEdit offers the user, it
// gives the press its four operations with the box's own line rules: lines
// are the rows the box shows, so a wrapped paragraph counts once per row.
class TsRichEdit : public QTextEdit, public zorivel::SayingBox {
    Q_OBJECT

public:
    explicit TsRichEdit(QWidget* parent = nullptr);

    void clear() override;
    void setSize(int points) override;
    void setColor(zorivel::Rgb color) override;
    void appendLine(std::u16string_view text) override;

    // One shown row: where it starts in the document and how many
    // characters it holds, its paragraph break not included.
    struct Row {
        int start = 0;
        int length = 0;
    };
    // Every row the box shows, in order; an empty box has one empty row.
    std::vector<Row> rows() const;

protected:
    // The box hides its selection while it has no focus, as the desktop's
    // edit boxes do; the selection itself stays, and shows again when the
    // focus comes back.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace zorivel::controls
