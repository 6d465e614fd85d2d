// The canvas text field's spelling, against the US English dictionary
// Debian installs: the next misspelt word from the caret, the guess panel's
// buttons and the undo of what they change, learned words in a new field,
// automatic correction and its undo, the contextual menu's guesses, and a
// system without a dictionary.
#include "CanvasTextFixture.h"

#include <CoreGraphics/CGImageQt.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

using CanvasTextSpellingTest = CanvasTextFixture;

TEST_F(CanvasTextSpellingTest, CheckSpellingSelectsTheNextMisspeltWordRoundTheEndOnce)
{
    struct Row {
        const char* name;
        int caret;
        const char* selected;  // "" when it beeps
    };
    const char* text = "one teh two wrod three";
    const Row rows[] = {
        {"from the start", 0, "teh"},    {"after the first", 7, "wrod"},
        {"inside the first", 5, "wrod"}, {"after the last, round the end", 16, "teh"},
        {"at the end", 22, "teh"},
    };
    TCanvasTextView* view = Start(text);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTextCursor caret = view->textCursor();
        caret.setPosition(row.caret);
        view->setTextCursor(caret);
        Command("cksp");
        EXPECT_EQ(Selected(view), row.selected);
    }
    // Nothing misspelt: a beep, and the selection stays.
    TEditSession::StopEditing();
    view = Start("all is well here");
    QTextCursor caret = view->textCursor();
    caret.setPosition(4);
    view->setTextCursor(caret);
    EXPECT_FALSE(view->checkSpelling());
    EXPECT_EQ(view->textCursor().position(), 4);
}

TEST_F(CanvasTextSpellingTest, TheGuessPanelsButtonsAndTheUndoOfWhatTheyChange)
{
    TCanvasTextView* view = Start("teh cat saw a wrod and a brid");
    QTextCursor home = view->textCursor();
    home.setPosition(0);
    view->setTextCursor(home);
    Command("shsp");
    NSSpellingPanel* panel = NSSpellingPanel::sharedSpellingPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->word(), "teh");
    ASSERT_FALSE(panel->guesses().isEmpty());
    EXPECT_EQ(panel->guesses().front(), "the");
    EXPECT_EQ(panel->replacement(), "the");
    EXPECT_EQ(panel->message(), "");

    // Change: one step to undo, and on to the next word.
    panel->changeButton()->click();
    EXPECT_EQ(Text(view), "the cat saw a wrod and a brid");
    EXPECT_EQ(Selected(view), "wrod");
    EXPECT_EQ(panel->word(), "wrod");
    Command("undo");
    EXPECT_EQ(Text(view), "teh cat saw a wrod and a brid");
    Command("redo");
    EXPECT_EQ(Text(view), "the cat saw a wrod and a brid");

    // A guess chosen from the list is what Change puts in.
    view->setSelectedRange(NSMakeRange(14, 4));
    view->showGuessPanel();
    const QList<QListWidgetItem*> word = panel->guessList()->findItems("word", Qt::MatchExactly);
    ASSERT_EQ(word.size(), 1);
    panel->guessList()->setCurrentItem(word.front());
    panel->changeButton()->click();
    EXPECT_EQ(Text(view), "the cat saw a word and a brid");
    EXPECT_EQ(Selected(view), "brid");

    // Find Next, Ignore and Learn change no text: nothing to undo.
    const int before = view->document()->availableUndoSteps();
    panel->findNextButton()->click();
    EXPECT_EQ(Selected(view), "brid") << "the only one left, found again round the end";
    panel->ignoreButton()->click();
    EXPECT_EQ(Marked(view), std::vector<std::string>());
    EXPECT_EQ(panel->word(), "") << "none left";
    EXPECT_EQ(Text(view), "the cat saw a word and a brid");
    EXPECT_EQ(view->document()->availableUndoSteps(), before);

    // Learned: unmarked here and in a field of a later session, where an
    // ignored word is marked again. (A word of this run's own: the word
    // list outlives the run.)
    std::string learned = "Flimbergast";
    for (int number = int(getpid()); number > 0; number /= 10)
        learned += char('a' + number % 10);
    TEditSession::StopEditing();
    view = Start(("a brid and a " + learned).c_str());
    EXPECT_EQ(Marked(view), (std::vector<std::string>{"brid", learned}));
    view->setSelectedRange(NSMakeRange(13, learned.size()));
    view->showGuessPanel();
    EXPECT_EQ(panel->word().toStdString(), learned);
    panel->learnButton()->click();
    EXPECT_EQ(Marked(view), std::vector<std::string>{"brid"});
    EXPECT_EQ(view->document()->availableUndoSteps(), 0);
    TEditSession::StopEditing();
    TestRunUntilIdle(0.1);
    EXPECT_FALSE(panel->hasClient()) << "the panel works for no field once its field is gone";
    view = Start((learned + " again").c_str());
    EXPECT_EQ(Marked(view), std::vector<std::string>());
    panel->hide();
}

TEST_F(CanvasTextSpellingTest, AutomaticCorrectionIsOneStepToUndoAndNotMadeAgain)
{
    TCanvasTextView* view = Start("", true);
    Type("teh cat");
    EXPECT_EQ(Text(view), "the cat");
    Type(" recieve.");
    EXPECT_EQ(Text(view), "the cat receive.");
    // The undo gives back what was typed and keeps it.
    Command("undo");
    EXPECT_EQ(Text(view), "the cat recieve.");
    view->moveCursor(QTextCursor::End);
    Type(" recieve ");
    EXPECT_EQ(Text(view), "the cat recieve. recieve ");
    // A word not a slip away, an address and a word with a digit stay.
    Type("xqzvbnk ");
    EXPECT_EQ(Text(view), "the cat recieve. recieve xqzvbnk ");
    // Off: nothing is corrected.
    TEditSession::StopEditing();
    view = Start("", false);
    Type("teh ");
    EXPECT_EQ(Text(view), "teh ");
}

TEST_F(CanvasTextSpellingTest, TheContextualMenuOfAMisspeltWordOffersItsGuesses)
{
    TCanvasTextView* view = Start("a good wrod here");
    QTextCursor inside(view->document());
    inside.setPosition(9);
    const QPoint point = view->cursorRect(inside).center();
    std::unique_ptr<QMenu> menu(view->createContextMenu(point));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    const qsizetype ignore = titles.indexOf("Ignore Spelling");
    ASSERT_GT(ignore, 0) << titles.join(", ").toStdString();
    EXPECT_EQ(titles[ignore + 1], "Learn Spelling");
    EXPECT_EQ(titles[ignore - 1], "-");
    EXPECT_TRUE(titles.mid(0, ignore).contains("word"));
    EXPECT_GT(titles.size(), ignore + 3) << "the usual items follow";
    menu->actions()[titles.indexOf("word")]->trigger();
    EXPECT_EQ(Text(view), "a good word here");
    Command("undo");
    EXPECT_EQ(Text(view), "a good wrod here");
    // A word spelt right has the usual menu alone.
    inside.setPosition(3);
    menu.reset(view->createContextMenu(view->cursorRect(inside).center()));
    for (QAction* action : menu->actions())
        EXPECT_NE(action->text(), "Ignore Spelling");
}

TEST_F(CanvasTextSpellingTest, AMisspeltWordIsDrawnWithARedWaveUnderIt)
{
    TCanvasTextView* view = Start("a good wrod here");
    ASSERT_EQ(Marked(view), std::vector<std::string>{"wrod"});
    TestRunUntilIdle(0.1);
    CGImageRef image = TEditSession::SharedField()->copyImage(CGRectMake(0, 0, 200, 30));
    ASSERT_NE(image, nullptr);
    const QImage pixels = CGImageGetQImage(image).convertToFormat(QImage::Format_ARGB32);
    CGImageRelease(image);
    if (const char* out = std::getenv("BRINDLET_RENDER_DIR"))
        pixels.save(QString::fromUtf8(out) + QStringLiteral("/misspelt-word.png"));
    // Red only under the misspelt word, between its left and right edges.
    QTextCursor at(view->document());
    at.setPosition(7);
    const int left = view->cursorRect(at).left();
    at.setPosition(11);
    const int right = view->cursorRect(at).right();
    int redInside = 0, redOutside = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            const bool red = c.alpha() > 100 && c.red() > 150 && c.green() < 100 && c.blue() < 100;
            (x >= left - 1 && x <= right + 1 ? redInside : redOutside) += red ? 1 : 0;
        }
    }
    EXPECT_GT(redInside, 5);
    EXPECT_EQ(redOutside, 0);
}

// The role of the test below: run with no dictionary at all (the folder of
// the system's dictionaries laid over with an empty one, in a mount
// namespace of its own), or, where no namespace can be made, with a
// language that has none.
TEST_F(CanvasTextSpellingTest, DISABLED_WithoutADictionaryNothingIsMarkedAndThePanelSaysSo)
{
    const char* empty = std::getenv("BRINDLET_EMPTY_DICTIONARY_PATH");
    QString language = QStringLiteral("en_US");
    if (empty != nullptr) {
        for (const char* folder : {"/usr/share/hunspell", "/usr/share/myspell", "/usr/lib/aspell"}) {
            if (QDir(folder).exists()) {
                ASSERT_EQ(mount(empty, folder, nullptr, MS_BIND, nullptr), 0) << folder;
            }
        }
    } else {
        language = QStringLiteral("xx_XX");
    }
    TCanvasTextView* view = Start("teh wrod");
    view->setSpellingLanguage(language);
    EXPECT_EQ(Marked(view), std::vector<std::string>());
    Command("cksp");
    EXPECT_EQ(Selected(view), "");
    Command("shsp");
    NSSpellingPanel* panel = NSSpellingPanel::sharedSpellingPanel();
    EXPECT_EQ(panel->message().toStdString(), "No spelling dictionary for " +
                                                  NSSpellChecker::displayNameOfLanguage(language).toStdString() +
                                                  " is installed.");
    EXPECT_FALSE(panel->changeButton()->isEnabled());
    view->setAutomaticSpellingCorrectionEnabled(true);
    Type(" teh ");
    EXPECT_EQ(Text(view), "teh wrod teh ");
}

TEST_F(CanvasTextSpellingTest, WithoutADictionaryNothingIsMarkedAndThePanelSaysSo)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("BRINDLET_EMPTY_DICTIONARY_PATH", empty.path());
    child.setProcessEnvironment(environment);
    const QString role =
        "--gtest_filter=CanvasTextSpellingTest.DISABLED_WithoutADictionaryNothingIsMarkedAndThePanelSaysSo";
    child.start("unshare", {"--map-root-user", "--mount", "--", QCoreApplication::applicationFilePath(), role,
                            "--gtest_also_run_disabled_tests"});
    const bool ran = child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit;
    const QString output = child.readAllStandardOutput() + child.readAllStandardError();
    if (ran && child.exitCode() == 0 && output.contains("[  PASSED  ] 1 test")) {
        RecordProperty("NoDictionary", "an empty dictionary path");
        return;
    }
    // No namespace here: the same without a dictionary for the language.
    ASSERT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
    environment.remove("BRINDLET_EMPTY_DICTIONARY_PATH");
    QProcess plain;
    plain.setProcessEnvironment(environment);
    plain.start(QCoreApplication::applicationFilePath(), {role, "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(plain.waitForFinished(60000));
    const QString plainOutput = plain.readAllStandardOutput() + plain.readAllStandardError();
    EXPECT_EQ(plain.exitCode(), 0) << plainOutput.toStdString();
    EXPECT_TRUE(plainOutput.contains("[  PASSED  ] 1 test")) << plainOutput.toStdString();
}

}  // namespace
