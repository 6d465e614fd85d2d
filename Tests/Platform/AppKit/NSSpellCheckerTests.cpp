// The spelling checker against the US English dictionary Debian installs,
// and continuous checking of a text view: which words are marked, the word
// being typed left alone, a long note checked in slices and a keystroke
// checking its own paragraph only.
#include <AppKit/NSSpellChecker.h>
#include <AppKit/NSSpellingHighlighter.h>
#include <QtTestApplication.h>
#include <RunUntil.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

testing::Environment* const gApplication = AddQtTestApplication<QApplication>("SpellingTests");

const QString kEnglish = QStringLiteral("en_US");

std::vector<std::string> Words(const QString& text, const std::vector<NSRange>& ranges)
{
    std::vector<std::string> words;
    for (const NSRange& range : ranges)
        words.push_back(text.mid(qsizetype(range.location), qsizetype(range.length)).toStdString());
    return words;
}

std::vector<std::string> Misspelt(const QString& text, NSInteger tag = 0)
{
    return Words(text, NSSpellChecker::sharedSpellChecker()->misspelledWordRanges(text, kEnglish, tag));
}

void Type(QTextEdit& view, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&view, &press);
    }
}

TEST(NSSpellChecker, WordsAreJudgedByTheDictionaryAndTheRules)
{
    ASSERT_TRUE(NSSpellChecker::sharedSpellChecker()->hasDictionaryForLanguage(kEnglish))
        << "the en_US dictionary (hunspell-en-us) is installed by scripts/install-deps.sh";
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::string> misspelt;
    };
    const Row rows[] = {
        {"misspelt", "Teh cat sat on teh mat, recieve it", {"Teh", "teh", "recieve"}},
        {"correct", "The quick brown fox jumps over the lazy dog.", {}},
        {"apostrophes", "don't can\u2019t shouldn't dont'z", {"dont'z"}},
        {"digits", "Call 555-1234 at 9pm, room 12b, 3rd floor, on tomorow", {"tomorow"}},
        {"addresses",
         "see https://exmaple.com/pgae, ftp://fielz.exmaple.org, mailto:anan@exmaple.com, anna@exmaple.org and "
         "www.exmaple.net",
         {}},
        {"capitals", "NASA ASAP QWRT are left, QWRTZ is not", {"QWRTZ"}},
        {"hyphens split words", "well-knwon long-term", {"knwon"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Misspelt(QString::fromUtf8(row.text)), row.misspelt);
    }
}

TEST(NSSpellChecker, GuessesCorrectionsLearningAndIgnoring)
{
    NSSpellChecker* checker = NSSpellChecker::sharedSpellChecker();
    const QStringList guesses = checker->guessesForWord(u"teh", kEnglish);
    ASSERT_FALSE(guesses.isEmpty());
    EXPECT_EQ(guesses.front(), "the");
    EXPECT_TRUE(checker->guessesForWord(u"the", kEnglish).isEmpty());
    // Corrections: a small slip, capitals kept; nothing far off or right.
    struct Row {
        const char* typed;
        const char* correction;
    };
    const Row rows[] = {{"teh", "the"}, {"Teh", "The"}, {"recieve", "receive"}, {"the", ""}, {"xqzvbnk", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(checker->correctionForWord(QString::fromUtf8(row.typed), kEnglish).toStdString(), row.correction);
    }
    // Ignored in one document only; learned for all.
    const NSInteger one = checker->uniqueSpellDocumentTag(), other = checker->uniqueSpellDocumentTag();
    checker->ignoreWord(u"Quillix", one);
    EXPECT_EQ(Misspelt("Quillix", one), std::vector<std::string>());
    EXPECT_EQ(Misspelt("Quillix", other), std::vector<std::string>{"Quillix"});
    checker->closeSpellDocumentWithTag(one);
    EXPECT_EQ(Misspelt("Quillix", one), std::vector<std::string>{"Quillix"});
    checker->learnWord(u"Brindlettine", kEnglish);
    EXPECT_TRUE(checker->hasLearnedWord(u"Brindlettine", kEnglish));
    EXPECT_EQ(Misspelt("Brindlettine", other), std::vector<std::string>());
}

TEST(NSSpellingHighlighter, MarksMisspeltWordsButNotTheWordBeingTyped)
{
    QTextEdit view;
    view.setPlainText("Teh first line\nall fine here\nand a wrod");
    NSSpellingHighlighter highlighter(&view);
    highlighter.setLanguage(kEnglish);
    EXPECT_TRUE(highlighter.markedRanges().empty()) << "off until switched on";
    highlighter.setEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return highlighter.isIdle(); }, 10));
    const QString text = view.document()->toPlainText();
    EXPECT_EQ(Words(text, highlighter.markedRanges()), (std::vector<std::string>{"Teh", "wrod"}));
    // The mark is the platform's spelling underline, drawn in red.
    const QTextBlock first = view.document()->firstBlock();
    ASSERT_EQ(first.layout()->formats().size(), 1);
    const QTextLayout::FormatRange mark = first.layout()->formats().front();
    EXPECT_EQ(mark.start, 0);
    EXPECT_EQ(mark.length, 3);
    EXPECT_EQ(mark.format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
    EXPECT_EQ(mark.format.underlineColor(), QColor(Qt::red));
    // The marks are no part of the text: nothing to undo, nothing saved.
    EXPECT_FALSE(view.document()->isUndoAvailable());
    EXPECT_EQ(view.document()->toHtml().contains("underline"), false);

    // Typed at the end: not marked while the caret is in it, marked once
    // a space ends it; a word put right goes unmarked.
    view.moveCursor(QTextCursor::End);
    Type(view, " speling");
    EXPECT_EQ(Words(view.document()->toPlainText(), highlighter.markedRanges()),
              (std::vector<std::string>{"Teh", "wrod"}));
    Type(view, " ");
    EXPECT_EQ(Words(view.document()->toPlainText(), highlighter.markedRanges()),
              (std::vector<std::string>{"Teh", "wrod", "speling"}));
    QTextCursor start(view.document());
    start.setPosition(0);
    start.setPosition(3, QTextCursor::KeepAnchor);
    start.insertText("The");
    EXPECT_EQ(Words(view.document()->toPlainText(), highlighter.markedRanges()),
              (std::vector<std::string>{"wrod", "speling"}));
    // Caret moved off a word being typed: it is judged then.
    view.moveCursor(QTextCursor::End);
    Type(view, "agian");
    EXPECT_EQ(highlighter.markedRanges().size(), 2u);
    view.moveCursor(QTextCursor::Start);
    EXPECT_EQ(highlighter.markedRanges().size(), 3u);

    highlighter.setEnabled(false);
    EXPECT_TRUE(highlighter.markedRanges().empty());
    EXPECT_TRUE(first.layout()->formats().isEmpty());
}

// A note of 10,000 words in 400 paragraphs, drawn as words of a text are
// (a few often, most seldom: Zipf's law) from every tenth word of the
// dictionary, starting at the given line; one word in fifty has a slip.
QString ZipfNote(const QStringList& lines, qsizetype firstLine)
{
    QStringList vocabulary;
    for (qsizetype i = firstLine; i < lines.size(); i += 10) {
        const QString word = lines[i].section(u'/', 0, 0);
        if (!word.isEmpty() && word.size() <= 12)
            vocabulary.push_back(word);
    }
    EXPECT_GT(vocabulary.size(), 3000);
    std::vector<double> cumulative;
    double sum = 0;
    for (qsizetype rank = 1; rank <= vocabulary.size(); ++rank)
        cumulative.push_back(sum += 1.0 / double(rank));
    quint32 seed = 20240611;
    QString note;
    for (int index = 0; index < 10000; ++index) {
        seed = seed * 1664525u + 1013904223u;
        const double draw = double(seed) / 4294967296.0 * sum;
        QString word = vocabulary[std::lower_bound(cumulative.begin(), cumulative.end(), draw) - cumulative.begin()];
        if (index % 50 == 7 && word.size() > 3)
            std::swap(word[1], word[2]);
        note += word;
        note += index % 25 == 24 ? u'\n' : u' ';
    }
    note.chop(1);
    return note;
}

TEST(NSSpellingHighlighter, ALongNoteIsCheckedInSlicesAndAKeystrokeChecksItsParagraphOnly)
{
    QFile dictionary(QStringLiteral("/usr/share/hunspell/en_US.dic"));
    ASSERT_TRUE(dictionary.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(dictionary.readAll()).split(u'\n');
    const QString note = ZipfNote(lines, 1);
    QTextEdit view;
    view.setPlainText(note);
    NSSpellingHighlighter highlighter(&view);
    highlighter.setLanguage(kEnglish);
    highlighter.setEnabled(true);  // loads the dictionary, checks nothing yet
    EXPECT_EQ(highlighter.statistics().paragraphsChecked, 0);
    ASSERT_TRUE(RunUntil([&] { return highlighter.isIdle(); }, 30));
    const NSSpellingHighlighter::Statistics first = highlighter.statistics();
    EXPECT_EQ(first.paragraphsChecked, 400);
    EXPECT_GT(first.slices, 1) << "checked in slices, the event loop running between them";

    // The slices' own cost against the checker asked directly, paragraph by
    // paragraph, about a note of as many words it has not judged yet (the
    // checker remembers its answers); processor time both, one after the
    // other, so a busy machine slows both.
    const QStringList paragraphs = ZipfNote(lines, 6).split(u'\n');
    const double directStart = NSSpellingHighlighter::threadProcessorMilliseconds();
    size_t misspelt = 0;
    for (const QString& paragraph : paragraphs)
        misspelt += NSSpellChecker::sharedSpellChecker()->misspelledWordRanges(paragraph, kEnglish, 0).size();
    const double direct = NSSpellingHighlighter::threadProcessorMilliseconds() - directStart;
    EXPECT_GT(misspelt, 0u);
    RecordProperty("FirstCheckMilliseconds", std::to_string(first.totalMilliseconds));
    RecordProperty("FirstCheckProcessorMilliseconds", std::to_string(first.totalProcessorMilliseconds));
    RecordProperty("DirectCheckProcessorMilliseconds", std::to_string(direct));
    RecordProperty("LongestSliceProcessorMilliseconds", std::to_string(first.longestSliceProcessorMilliseconds));
    // Slicing and marking add little to the checking; a slice's work is
    // colder than one long loop's on a busy machine, hence the room.
    EXPECT_LE(first.totalProcessorMilliseconds, 2.5 * direct);
    // A slice stops at its deadline, one word past it at most (and a word
    // can take a good part of a millisecond on a busy machine).
    EXPECT_LE(first.longestSliceProcessorMilliseconds, NSSpellingHighlighter::kSliceMilliseconds + 2.0);
    EXPECT_FALSE(highlighter.markedRanges().empty());

    highlighter.resetStatistics();
    QTextCursor middle(view.document()->findBlockByNumber(200));
    middle.movePosition(QTextCursor::EndOfBlock);
    view.setTextCursor(middle);
    Type(view, "x");
    RunUntil([&] { return highlighter.isIdle(); }, 5);
    EXPECT_EQ(highlighter.statistics().paragraphsChecked, 1);
}

}  // namespace
