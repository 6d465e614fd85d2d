/*
 * Underlines misspelt words in a QTextEdit by checking its paragraphs against the shared
 * NSSpellChecker. Each block's result is kept in a SpellingMarks attached as block user data. A
 * block is current when its stored revision and generation match the block's revision and
 * Generation(). Stale blocks are checked either at once (small edits, or a word the caret has just
 * left) or in time-limited slices. The slices run from a zero-interval single-shot timer and
 * resume from scanFrom_ and, within a block, from nextWord. The word under the caret while typing
 * is held back until the caret moves away.
 */
#include "NSSpellingHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

// What a paragraph knows of its check: the revision of its text and the
// generation of the rules it was checked under, its marks, and while a
// check of it is under way, its words and how far it got.
class SpellingMarks : public QTextBlockUserData {
public:
    // A revision of -1 never matches a block's revision, so a fresh or cleared entry reads as
    // stale.
    int revision = -1;
    UInt64 generation = 0;
    std::vector<NSRange> marks;
    // A check in slices.
    int checkingRevision = -1;
    UInt64 checkingGeneration = 0;
    std::vector<NSRange> words;
    size_t nextWord = 0;
    std::vector<NSRange> found;
};

SpellingMarks* MarksOf(const QTextBlock& block)
{
    return static_cast<SpellingMarks*>(block.userData());
}

SpellingMarks* MakeMarks(QTextBlock block)
{
    SpellingMarks* marks = MarksOf(block);
    if (marks == nullptr) {
        // The text document takes ownership of user data set on a block, so it is freed with the
        // block.
        marks = new SpellingMarks;
        block.setUserData(marks);
    }
    return marks;
}

std::vector<NSSpellingHighlighter*>& Highlighters()
{
    static std::vector<NSSpellingHighlighter*> all;
    return all;
}

bool IsWordPart(QChar c)
{
    // Unlike the checker's word rules, apostrophes count anywhere here, so the word being typed
    // includes a trailing one.
    return c.isLetterOrNumber() || c.isMark() || c == u'\'' || c == u'\u2019';
}

}  // namespace

double NSSpellingHighlighter::threadProcessorMilliseconds()
{
    // CPU time of the calling thread, unlike the wall clock QElapsedTimer reads, so the statistics
    // show how much of a slice went to computing.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

NSSpellingHighlighter::NSSpellingHighlighter(QTextEdit* view)
    : QObject(view), view_(view), language_(NSSpellChecker::defaultLanguage()),
      tag_(NSSpellChecker::sharedSpellChecker()->uniqueSpellDocumentTag())
{
    timer_ = new QTimer(this);
    // Single-shot with zero interval: a scheduled slice runs on the event loop's next pass, and
    // RunSlice reschedules after each slice until idle.
    timer_->setSingleShot(true);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, [this] { RunSlice(); });
    connect(view->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { ContentsChanged(position, removed, added); });
    connect(view, &QTextEdit::cursorPositionChanged, this, [this] { CursorMoved(); });
    Highlighters().push_back(this);
}

NSSpellingHighlighter::~NSSpellingHighlighter()
{
    std::erase(Highlighters(), this);
    // Drops this view's ignored words together with its tag.
    NSSpellChecker::sharedSpellChecker()->closeSpellDocumentWithTag(tag_);
}

void NSSpellingHighlighter::spellingChanged()
{
    for (NSSpellingHighlighter* highlighter : Highlighters()) {
        if (!highlighter->enabled_)
            continue;
        // Rescans from the top; blocks whose stored generation still matches are skipped by
        // CheckBlock at once.
        highlighter->scanFrom_ = 0;
        highlighter->Schedule();
    }
}

void NSSpellingHighlighter::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (enabled) {
        // Called only to load the dictionary now, outside the slices' time budget; the answer is
        // not used.
        NSSpellChecker::sharedSpellChecker()->hasDictionaryForLanguage(language_);
        // Bumping generation_ makes results stored before disabling count as stale.
        ++generation_;
        scanFrom_ = 0;
        Schedule();
    } else {
        timer_->stop();
        ClearMarks();
    }
}

void NSSpellingHighlighter::setLanguage(const QString& language)
{
    if (language == language_)
        return;
    language_ = language;
    ++generation_;
    scanFrom_ = 0;
    if (enabled_) {
        NSSpellChecker::sharedSpellChecker()->hasDictionaryForLanguage(language_);
        Schedule();
    }
}

UInt64 NSSpellingHighlighter::Generation() const
{
    // The checker's count of learned and ignored words is part of it.
    return generation_ * 1000003u + NSSpellChecker::sharedSpellChecker()->generation();
}

bool NSSpellingHighlighter::IsCurrent(const QTextBlock& block) const
{
    const SpellingMarks* marks = MarksOf(block);
    return marks != nullptr && marks->revision == block.revision() && marks->generation == Generation();
}

std::vector<NSRange> NSSpellingHighlighter::markedRanges() const
{
    std::vector<NSRange> ranges;
    if (view_ == nullptr)
        return ranges;
    for (QTextBlock block = view_->document()->begin(); block.isValid(); block = block.next())
        if (const SpellingMarks* marks = MarksOf(block))
            for (const NSRange& mark : marks->marks)
                ranges.push_back(NSMakeRange(NSUInteger(block.position()) + mark.location, mark.length));
    return ranges;
}

bool NSSpellingHighlighter::isIdle() const
{
    return !enabled_ || view_ == nullptr || scanFrom_ >= view_->document()->blockCount();
}

void NSSpellingHighlighter::finishPendingChecks()
{
    // Runs slices back to back, without the event loop, until the scan passes the last block.
    while (!isIdle())
        RunSlice();
}

void NSSpellingHighlighter::Schedule()
{
    // Does nothing while a slice is already pending, so many triggers produce one run.
    if (enabled_ && !timer_->isActive())
        timer_->start();
}

void NSSpellingHighlighter::RunSlice()
{
    if (!enabled_ || view_ == nullptr)
        return;
    QElapsedTimer clock;
    clock.start();
    const double processorStart = threadProcessorMilliseconds();
    QTextDocument* document = view_->document();
    QTextBlock block = document->findBlockByNumber(scanFrom_);
    while (block.isValid()) {
        // Time left of this slice's budget. It is passed to CheckBlock so that a long paragraph is
        // cut off at the slice's end.
        const double deadline = kSliceMilliseconds - double(clock.nsecsElapsed()) / 1e6;
        if (deadline <= 0)
            break;
        // A block cut short leaves scanFrom_ on it, so the next slice picks up its remaining
        // words.
        if (!CheckBlock(block, deadline))
            break;
        block = block.next();
        // Past the last block, scanFrom_ becomes blockCount, which isIdle reads as done.
        scanFrom_ = block.isValid() ? block.blockNumber() : document->blockCount();
    }
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    const double processor = threadProcessorMilliseconds() - processorStart;
    ++statistics_.slices;
    statistics_.totalMilliseconds += spent;
    statistics_.longestSliceMilliseconds = std::max(statistics_.longestSliceMilliseconds, spent);
    statistics_.totalProcessorMilliseconds += processor;
    statistics_.longestSliceProcessorMilliseconds = std::max(statistics_.longestSliceProcessorMilliseconds, processor);
    if (!isIdle())
        Schedule();
}

bool NSSpellingHighlighter::CheckBlock(QTextBlock block, double deadline)
{
    if (IsCurrent(block))
        return true;
    QElapsedTimer clock;
    clock.start();
    NSSpellChecker* checker = NSSpellChecker::sharedSpellChecker();
    SpellingMarks* marks = MakeMarks(block);
    const QString text = block.text();
    const UInt64 generation = Generation();
    if (marks->checkingRevision != block.revision() || marks->checkingGeneration != generation) {
        // A check begins anew: the text or the rules changed under it.
        marks->checkingRevision = block.revision();
        marks->checkingGeneration = generation;
        // Without a dictionary no words are listed, so the block ends with no marks.
        marks->words = checker->hasDictionaryForLanguage(language_) ? NSSpellChecker::wordRangesToCheck(text)
                                                                    : std::vector<NSRange>();
        marks->nextWord = 0;
        marks->found.clear();
    }
    // The clock is read after every word: a word the dictionary has not
    // seen can take the best part of a millisecond on a busy machine, and
    // reading the clock costs a hundredth of the cheapest word.
    while (marks->nextWord < marks->words.size()) {
        const NSRange word = marks->words[marks->nextWord++];
        if (!checker->isWordCorrect(QStringView(text).mid(qsizetype(word.location), qsizetype(word.length)), language_,
                                    tag_))
            marks->found.push_back(word);
        // A deadline below 0 means no limit. Otherwise the check stops between words once time is
        // up, leaving nextWord at the next word to check. Since it stops only while words remain,
        // checking the last word always completes the block.
        if (deadline >= 0 && marks->nextWord < marks->words.size() && double(clock.nsecsElapsed()) / 1e6 >= deadline)
            return false;
    }
    std::vector<NSRange> found = std::move(marks->found);
    marks->words.clear();
    marks->found.clear();
    marks->checkingRevision = -1;
    // The word being typed waits until the caret leaves it.
    const NSRange typing = TypingWord();
    // The typing word is in document positions. Only a block containing its start is affected, and
    // that start is made block-relative before overlapping marks are dropped.
    if (typing.length > 0 && NSUInteger(block.position()) <= typing.location &&
        typing.location < NSUInteger(block.position() + block.length())) {
        const NSUInteger start = typing.location - NSUInteger(block.position());
        std::erase_if(found, [&](const NSRange& word) {
            // Half-open overlap. For typing at block offset 4 with length 3 (units 4 to 6), a mark
            // at 6 of length 2 is dropped, while one at 7 is kept.
            return word.location < start + typing.length && start < NSMaxRange(word);
        });
    }
    ApplyMarks(block, found);
    marks = MarksOf(block);
    // The block is recorded as current only after its marks are applied, with the generation this
    // check ran under.
    marks->revision = block.revision();
    marks->generation = generation;
    ++statistics_.paragraphsChecked;
    return true;
}

void NSSpellingHighlighter::ApplyMarks(QTextBlock block, const std::vector<NSRange>& ranges)
{
    SpellingMarks* marks = MakeMarks(block);
    // Unchanged marks skip the relayout, so a recheck that finds the same words causes no redraw.
    if (marks->marks == ranges)
        return;
    marks->marks = ranges;
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format.setUnderlineColor(Qt::red);
    QList<QTextLayout::FormatRange> formats;
    for (const NSRange& range : ranges)
        formats.push_back({int(range.location), int(range.length), format});
    if (QTextLayout* layout = block.layout())
        layout->setFormats(formats);
    // Laid out again to show them; the document calls that a change.
    applying_ = true;
    view_->document()->markContentsDirty(block.position(), block.length());
    applying_ = false;
}

void NSSpellingHighlighter::ClearMarks()
{
    if (view_ == nullptr)
        return;
    for (QTextBlock block = view_->document()->begin(); block.isValid(); block = block.next()) {
        if (SpellingMarks* marks = MarksOf(block)) {
            ApplyMarks(block, {});
            // A revision of -1 makes the block stale, so re-enabling checks it again.
            marks->revision = -1;
        }
    }
}

void NSSpellingHighlighter::ContentsChanged(int position, int removed, int added)
{
    if (applying_ || !enabled_ || view_ == nullptr)
        return;
    QTextDocument* document = view_->document();
    // The user types when the caret follows what came in.
    const int caret = view_->textCursor().position();
    // Typing is one or two units inserted with the caret just after them, or a deletion with the
    // caret at its place. Anything else, such as a longer paste, clears typingCaret_.
    const bool typed = added > 0 && added <= 2 && caret == position + added;
    const bool erased = added == 0 && removed > 0 && caret == position;
    typingCaret_ = typed || erased ? caret : -1;
    const QTextBlock first = document->findBlock(position);
    const QTextBlock last = document->findBlock(position + added);
    if (!first.isValid())
        return;
    // A few paragraphs (a keystroke, a short paste) are checked at once;
    // more go to the slices.
    constexpr int kParagraphsAtOnce = 4;
    const int lastNumber = last.isValid() ? last.blockNumber() : document->blockCount() - 1;
    // Example: a keystroke in block 7 gives first = last = 7, so the block is checked now with no
    // deadline. A paste spanning blocks 3 to 12 differs by 9, so the scan is pulled back to block
    // 3 and left to the slices.
    if (lastNumber - first.blockNumber() < kParagraphsAtOnce) {
        for (QTextBlock block = first; block.isValid() && block.blockNumber() <= lastNumber; block = block.next())
            CheckBlock(block, -1);
        return;
    }
    scanFrom_ = std::min(scanFrom_, first.blockNumber());
    Schedule();
}

void NSSpellingHighlighter::CursorMoved()
{
    if (typingCaret_ < 0 || view_ == nullptr || view_->textCursor().position() == typingCaret_)
        return;
    // The caret left the word it typed: the word is checked now.
    const int left = typingCaret_;
    // Cleared first so that TypingWord returns nothing and the word can now be marked.
    typingCaret_ = -1;
    const QTextBlock block = view_->document()->findBlock(left);
    if (block.isValid() && enabled_) {
        // The text did not change, so its revision alone would keep the block current; -1 forces
        // the check that now includes the word.
        if (SpellingMarks* marks = MarksOf(block))
            marks->revision = -1;
        CheckBlock(block, -1);
    }
}

NSRange NSSpellingHighlighter::TypingWord() const
{
    if (typingCaret_ < 0 || view_ == nullptr)
        return NSMakeRange(0, 0);
    const QTextBlock block = view_->document()->findBlock(typingCaret_);
    if (!block.isValid())
        return NSMakeRange(0, 0);
    const QString text = block.text();
    const int caret = typingCaret_ - block.position();
    int start = caret, end = caret;
    // Expands from the caret over word parts in both directions: in "hello" with the caret after
    // "hel", start goes to 0 and end to 5.
    while (start > 0 && IsWordPart(text[start - 1]))
        --start;
    while (end < text.size() && IsWordPart(text[end]))
        ++end;
    return NSMakeRange(NSUInteger(block.position() + start), NSUInteger(end - start));
}
