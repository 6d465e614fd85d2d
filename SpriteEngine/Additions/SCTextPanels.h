// The small panels of the canvas text view that make links, lists and
// tables in its text. Each is a window of its own beside the text (it does
// not keep the text from being edited), belongs to one text view and goes
// with it; each change it makes is one step to undo.
#pragma once

#include <QString>
#include <QTextListFormat>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TCanvasTextView;

// The link panel: the link's text and its address. With a selection, the
// selection becomes the link; without one, the text (or the address) is
// inserted as a link at the caret.
class TLinkPanel : public QWidget {
public:
    explicit TLinkPanel(TCanvasTextView* view);

    // Fills the fields from the selection (and the link under it).
    void Refresh();
    // Makes the link: false, with the reason shown, for an address that
    // cannot be a link.
    bool Apply();

    // The address a typed one stands for: one without a scheme is a web
    // address ("https://"), or a mail address when it looks like one; a
    // script, a data or a local file address is refused, with the reason in
    // `refusal`, and an empty string answered.
    static QString NormalizedAddress(const QString& typed, QString* refusal);

    QLineEdit* textField() const { return text_; }
    QLineEdit* addressField() const { return address_; }
    QString message() const;
    QPushButton* insertButton() const { return insert_; }

private:
    TCanvasTextView* view_;
    QLineEdit* text_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* insert_ = nullptr;
};

// The list panel: the style of the paragraphs' list (bullets of three kinds,
// numbers, letters, Roman numbers, or none, which ends the list), and their
// level.
class TListPanel : public QWidget {
public:
    explicit TListPanel(TCanvasTextView* view);

    // The selected paragraphs become items of a list of the style (or
    // leave their list for kNone); a list they are in already changes its
    // style.
    static constexpr int kNone = 0;
    void ApplyStyle(int style);
    // One level deeper (+1) or out (-1); out of the first level ends the
    // paragraph's list.
    void ChangeLevel(int delta);

    QComboBox* styleMenu() const { return style_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* indentButton() const { return indent_; }
    QPushButton* outdentButton() const { return outdent_; }

private:
    TCanvasTextView* view_;
    QComboBox* style_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* indent_ = nullptr;
    QPushButton* outdent_ = nullptr;
};

// The table panel: a table of so many rows and columns at the caret, and a
// row or column added or taken away where the caret is in a table.
class TTablePanel : public QWidget {
public:
    explicit TTablePanel(TCanvasTextView* view);

    // Only outside a table: a table is not laid inside another.
    bool InsertTable(int rows, int columns);
    // At the caret's cell: after it (add) or itself (remove); taking away
    // the last row or column takes the table away. False outside a table.
    bool AddRow();
    bool RemoveRow();
    bool AddColumn();
    bool RemoveColumn();
    // The buttons as the caret's place allows them.
    void Refresh();

    QSpinBox* rowsField() const { return rows_; }
    QSpinBox* columnsField() const { return columns_; }
    QPushButton* insertButton() const { return insert_; }
    QPushButton* addRowButton() const { return addRow_; }
    QPushButton* removeRowButton() const { return removeRow_; }
    QPushButton* addColumnButton() const { return addColumn_; }
    QPushButton* removeColumnButton() const { return removeColumn_; }

private:
    TCanvasTextView* view_;
    QSpinBox* rows_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QPushButton* insert_ = nullptr;
    QPushButton* addRow_ = nullptr;
    QPushButton* removeRow_ = nullptr;
    QPushButton* addColumn_ = nullptr;
    QPushButton* removeColumn_ = nullptr;
};
