// The canvas text view's spelling: the next misspelt word, the guess panel
// and its buttons, automatic correction as words end, and the contextual
// menu of a misspelt word.
#include "SCTextField.h"
#include "SCTextPanels.h"

#include <CoreServices/SystemSound.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <initializer_list>

namespace {

// How many guesses the contextual menu offers.
constexpr int kGuessesInMenu = 5;

NSSpellChecker* Checker()
{
    return NSSpellChecker::sharedSpellChecker();
}

// The document's characters at their positions, paragraph and frame marks
// read as the spaces they are to the checker.
QString CheckedText(const QTextDocument* document)
{
    // toRawText keeps the document's special marks in place, and each is swapped for a single
    // character. Indices in this string are therefore document positions, and a found range can
    // select the word directly.
    QString text = document->toRawText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1) || c == QChar::LineSeparator)
            c = u'\n';
    return text;
}

// The word the checker would look at around `position` of `block`'s text
// (inside it or just after it), in the document's positions; empty when
// there is none there.
NSRange CheckedWordAt(const QTextBlock& block, int position)
{
    const QString text = block.text();
    // Positions are taken relative to the block. Example: a block at 100 reading "teh cat" with
    // position 103 gives offset 3, which is the end of the first word, so the range from 100 of
    // length 3 comes back.
    const auto offset = NSUInteger(position - block.position());
    for (const NSRange& word : NSSpellChecker::wordRangesToCheck(text))
        if (word.location <= offset && offset <= NSMaxRange(word))
            return NSMakeRange(NSUInteger(block.position()) + word.location, word.length);
    // A zero-length range means there is no word at that position.
    return NSMakeRange(0, 0);
}

QString TextIn(const QTextDocument* document, NSRange range)
{
    // The cast is needed only because QTextCursor takes a non-const document; the text is only
    // read.
    QTextCursor cursor(const_cast<QTextDocument*>(document));
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(NSMaxRange(range)), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// Replaces the characters of `range` as one step to undo.
void Replace(QTextDocument* document, NSRange range, const QString& text)
{
    QTextCursor cursor(document);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(NSMaxRange(range)), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
}

}  // namespace

QString TCanvasTextView::SelectedMisspelling() const
{
    const QTextCursor cursor = textCursor();
    // Empty means no single misspelt word is selected: nothing is selected, the selection is not
    // exactly one whole word, or the word is correct.
    if (!cursor.hasSelection())
        return {};
    const QString selected = cursor.selectedText();
    const std::vector<NSRange> words = NSSpellChecker::wordRangesToCheck(selected);
    // The one word must run from the first character to the last, so "teh " with its trailing
    // space fails the length test.
    if (words.size() != 1 || words.front().location != 0 || words.front().length != NSUInteger(selected.size()))
        return {};
    if (Checker()->isWordCorrect(selected, spellingLanguage(), spelling_->documentTag()))
        return {};
    return selected;
}

bool TCanvasTextView::checkSpelling()
{
    const QString text = CheckedText(document());
    // The search starts at the selection's end, so once a misspelling is selected the next call
    // moves past it.
    const auto start = NSUInteger(textCursor().selectionEnd());
    const NSRange found =
        Checker()->checkSpellingOfString(text, start, spellingLanguage(), true, spelling_->documentTag());
    if (found.location == NSNotFound) {
        // When no misspelling follows, the view beeps and the panel is updated for the unchanged
        // selection.
        SysBeep(1);
        UpdateGuessPanel();
        return false;
    }
    setSelectedRange(found);
    // Scrolls so the newly selected word is in view.
    ensureCursorVisible();
    UpdateGuessPanel();
    return true;
}

void TCanvasTextView::UpdateGuessPanel()
{
    NSSpellingPanel* panel = NSSpellingPanel::sharedSpellingPanel();
    // The shared panel shows only its client view's word, so other views leave it alone.
    if (panel->clientView() != this)
        return;
    if (!Checker()->hasDictionaryForLanguage(spellingLanguage())) {
        panel->showNoDictionary(spellingLanguage());
        return;
    }
    const QString word = SelectedMisspelling();
    // When no misspelling is selected, the panel shows an empty word with no guesses.
    panel->updateWithMisspelledWord(word, word.isEmpty() ? QStringList()
                                                         : Checker()->guessesForWord(word, spellingLanguage()));
}

void TCanvasTextView::showGuessPanel()
{
    NSSpellingPanel* panel = NSSpellingPanel::sharedSpellingPanel();
    // This view becomes the panel's client, taking the panel from any other view.
    panel->setClient(this, this);
    // When no misspelling is selected yet, the next one is selected first, without the beep
    // checkSpelling gives when none is found.
    if (Checker()->hasDictionaryForLanguage(spellingLanguage()) && SelectedMisspelling().isEmpty()) {
        const NSRange found =
            Checker()->checkSpellingOfString(CheckedText(document()), NSUInteger(textCursor().selectionEnd()),
                                             spellingLanguage(), true, spelling_->documentTag());
        if (found.location != NSNotFound)
            setSelectedRange(found);
    }
    UpdateGuessPanel();
    panel->show();
    panel->raise();
}

void TCanvasTextView::changeSpelling(const QString& replacement)
{
    // Only a selection that is still a misspelling is replaced, so an outdated panel cannot
    // overwrite other text.
    if (isReadOnly() || replacement.isEmpty() || SelectedMisspelling().isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(replacement);
    cursor.endEditBlock();
    setTextCursor(cursor);
    checkSpelling();
}

void TCanvasTextView::findNextMisspelling()
{
    checkSpelling();
}

void TCanvasTextView::ignoreSpelling()
{
    const QString word = SelectedMisspelling();
    if (word.isEmpty())
        return;
    // Ignoring is tied to this view's document tag, while learning is tied to the language.
    Checker()->ignoreWord(word, spelling_->documentTag());
    NSSpellingHighlighter::spellingChanged();
    checkSpelling();
}

void TCanvasTextView::learnSpelling()
{
    const QString word = SelectedMisspelling();
    if (word.isEmpty())
        return;
    Checker()->learnWord(word, spellingLanguage());
    NSSpellingHighlighter::spellingChanged();
    checkSpelling();
}

void TCanvasTextView::CorrectWordEndingAt(int end)
{
    if (!automaticCorrection_ || isReadOnly() || end <= 0)
        return;
    // The block is looked up from the last character before `end`, which belongs to the word.
    const QTextBlock block = document()->findBlock(end - 1);
    if (!block.isValid())
        return;
    // Only a whole word just before the end, under the checker's rules (an
    // address or a word with a digit is no word to correct).
    const NSRange word = CheckedWordAt(block, end);
    // Typing "teh " puts `end` just after "teh", where the word's range ends, so the word
    // qualifies. A word that continues past `end` does not.
    if (word.length == 0 || NSMaxRange(word) != NSUInteger(end))
        return;
    const QString typed = TextIn(document(), word);
    // A word whose correction was undone before is left as typed.
    if (refusedCorrections_.contains(typed) ||
        Checker()->isWordCorrect(typed, spellingLanguage(), spelling_->documentTag()))
        return;
    const QString correction = Checker()->correctionForWord(typed, spellingLanguage());
    if (correction.isEmpty())
        return;
    // Tracking is switched off during the replacement so NoteUndoneCorrection ignores the change
    // mid-edit. Afterwards the undo count including the correction is recorded.
    correctionUndoSteps_ = -1;
    Replace(document(), word, correction);
    correctionUndoSteps_ = document()->availableUndoSteps();
    correctedWord_ = typed;
}

void TCanvasTextView::NoteUndoneCorrection()
{
    // The steps fell below the correction's own: it was undone, and the
    // word the user typed stands as they meant it.
    if (correctionUndoSteps_ < 0 || document()->availableUndoSteps() >= correctionUndoSteps_)
        return;
    // Example: the correction is recorded at 7 steps, and one undo makes 6, so the typed word is
    // refused from then on. Tracking then stops, so only the latest correction is ever watched.
    refusedCorrections_.push_back(correctedWord_);
    correctionUndoSteps_ = -1;
}

QMenu* TCanvasTextView::createContextMenu(const QPoint& position)
{
    // The standard menu takes the point in the document, scrolled.
    QMenu* menu =
        createStandardContextMenu(position + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    // The clicked word is found in document positions, using the unscrolled widget point.
    const int at = cursorForPosition(position).position();
    const NSRange word = CheckedWordAt(document()->findBlock(at), at);
    const QString text = word.length > 0 ? TextIn(document(), word) : QString();
    const QString language = spellingLanguage();
    // Only a misspelt word with a dictionary gets spelling items; otherwise the standard menu is
    // returned unchanged.
    if (text.isEmpty() || !Checker()->hasDictionaryForLanguage(language) ||
        Checker()->isWordCorrect(text, language, spelling_->documentTag()))
        return menu;
    // Items go in before the first standard action, so they appear at the top in the order added.
    // With no standard actions, `first` is null and they are appended.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    auto add = [menu, first](const QString& title) {
        auto* action = new QAction(title, menu);
        menu->insertAction(first, action);
        return action;
    };
    // Each acts only while the word is still where the menu found it.
    const QStringList guesses = Checker()->guessesForWord(text, language).mid(0, kGuessesInMenu);
    // At most kGuessesInMenu guesses are offered, the checker's first ones.
    for (const QString& guess : guesses) {
        connect(add(guess), &QAction::triggered, this, [this, word, text, guess] {
            if (!isReadOnly() && TextIn(document(), word) == text)
                Replace(document(), word, guess);
        });
    }
    if (guesses.isEmpty())
        add(QStringLiteral("No Guesses Found"))->setEnabled(false);
    menu->insertSeparator(first);
    connect(add(QStringLiteral("Ignore Spelling")), &QAction::triggered, this, [this, text] {
        Checker()->ignoreWord(text, spelling_->documentTag());
        NSSpellingHighlighter::spellingChanged();
    });
    // Learning uses the language captured when the menu was built.
    connect(add(QStringLiteral("Learn Spelling")), &QAction::triggered, this, [text, language] {
        Checker()->learnWord(text, language);
        NSSpellingHighlighter::spellingChanged();
    });
    // The separator before the standard items is added only when there are standard items.
    if (first != nullptr)
        menu->insertSeparator(first);
    return menu;
}

void TCanvasTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu(event->pos());
    menu->exec(event->globalPos());
    // exec blocks until the menu closes. Deleting the menu then deletes its actions and their
    // connections.
    delete menu;
}

void TCanvasTextView::closePanels()
{
    NSSpellingPanel* panel = NSSpellingPanel::sharedSpellingPanel();
    // The spelling panel is released only when it serves this view. The view's own panels are
    // hidden, not deleted, so the next request reuses them.
    if (panel->clientView() == this)
        panel->setClient(nullptr, nullptr);
    for (QWidget* own : std::initializer_list<QWidget*>{linkPanel_, listPanel_, tablePanel_})
        if (own != nullptr)
            own->hide();
}
