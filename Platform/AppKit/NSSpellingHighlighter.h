// Continuous spell checking of a text view: misspelt words get the
// platform's spelling underline (a red wave), drawn over the text's own
// formats without being part of them (they are neither saved nor copied).
//
// Only what changed is checked again: each paragraph remembers the revision
// of its text it was checked at. A paragraph the user types in is checked at
// once; the rest (a text just loaded, every paragraph after a word was
// learned or ignored) is checked on the event loop in slices of a few
// milliseconds, so that typing is never held up by a long text. The word at
// the caret is not marked while it is being typed: it is checked once the
// caret leaves it.
#pragma once

#include <AppKit/NSSpellChecker.h>

#include <QObject>
#include <QPointer>
#include <QTextBlock>

class QTextEdit;
class QTimer;

class NSSpellingHighlighter : public QObject {
public:
    // Checks the text of `view` (its child; goes with it). Off at first.
    explicit NSSpellingHighlighter(QTextEdit* view);
    ~NSSpellingHighlighter() override;

    // On: the whole text is checked (in slices; the dictionary is loaded
    // at once, not in a slice); off: the marks go.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    // The dictionary's language; a change checks the text again.
    void setLanguage(const QString& language);
    const QString& language() const { return language_; }
    // The document's tag with the checker (its ignored words).
    NSInteger documentTag() const { return tag_; }

    // The misspelt words as marked now, in the document's positions.
    std::vector<NSRange> markedRanges() const;
    // Whether every paragraph is checked.
    bool isIdle() const;
    // Runs the pending slices now, one after another (for those who need
    // the marks at once: tests, printing).
    void finishPendingChecks();
    // True while the marks are being laid on the text: the document reports
    // a change then that is no change of the text.
    bool isApplyingMarks() const { return applying_; }
    // Every view's marks are out of date: a word was learned or ignored.
    static void spellingChanged();

    // What the checking has cost: for the slices' budget and for tests.
    // Times in milliseconds, as the clock on the wall and as the thread's
    // own processor time (what the slices cost, whatever else the machine
    // does meanwhile).
    struct Statistics {
        int slices = 0;
        int paragraphsChecked = 0;
        double longestSliceMilliseconds = 0;
        double totalMilliseconds = 0;
        double longestSliceProcessorMilliseconds = 0;
        double totalProcessorMilliseconds = 0;
    };
    const Statistics& statistics() const { return statistics_; }
    void resetStatistics() { statistics_ = Statistics(); }
    // The calling thread's processor time, the clock of the statistics'
    // processor figures.
    static double threadProcessorMilliseconds();

    // The longest a slice works before it lets the event loop run.
    static constexpr double kSliceMilliseconds = 3.0;

private:
    void ContentsChanged(int position, int removed, int added);
    void CursorMoved();
    void Schedule();
    void RunSlice();
    // Checks the paragraph when its marks are out of date, until the
    // deadline (in the slice's clock; negative: none). True when its marks
    // are current afterwards.
    bool CheckBlock(QTextBlock block, double deadline);
    void ApplyMarks(QTextBlock block, const std::vector<NSRange>& ranges);
    void ClearMarks();
    bool IsCurrent(const QTextBlock& block) const;
    UInt64 Generation() const;
    // The word touching the caret while it is being typed, in the
    // document's positions; empty when none.
    NSRange TypingWord() const;

    QPointer<QTextEdit> view_;
    QTimer* timer_ = nullptr;  // a child
    bool enabled_ = false;
    QString language_;
    NSInteger tag_ = 0;
    // Bumped by anything that outdates every paragraph's marks.
    UInt64 generation_ = 1;
    // Paragraphs before this one (by number) are known to be current.
    int scanFrom_ = 0;
    bool applying_ = false;
    // Where the caret stands after the user's last typing (-1: not typing),
    // and the paragraph that holds it.
    int typingCaret_ = -1;
    Statistics statistics_;
};
