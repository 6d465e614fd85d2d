// The spelling checker of the text views: which words of a text are
// misspelt, what they may have meant, and the words a user taught it.
//
// The dictionaries are those the system's spelling library finds (Enchant
// with its Hunspell dictionaries, the user's own among them); no caller sees
// the library. A language is a tag such as "en_US". The default language
// follows the locale (LC_ALL, then LC_MESSAGES, then LANG); with no locale
// or the C locale it is "en_US". A language without a dictionary marks
// nothing: every word reads as correct, and nothing is guessed.
//
// What is never checked, however it is spelt: a word holding a digit, a
// number, an address (a token holding "://", one starting with "mailto:" or
// "www.", an e-mail address) and a word of capitals of at most four letters
// (an abbreviation). Words are runs of letters and marks; an apostrophe
// between letters (' or ’) belongs to the word, a hyphen does not.
//
// Learned words go to the user's personal word list, which the library keeps
// (under $XDG_CONFIG_HOME/enchant/) and every later check honours. Ignored
// words count only in the document (the text view) that ignored them: each
// view asks for a tag of its own.
#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/NSRange.h>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

class NSSpellChecker : public NSObject {
public:
    // The process's one checker, for the life of the process.
    static NSSpellChecker* sharedSpellChecker();

    // The language of the locale, as a dictionary tag.
    static QString defaultLanguage();
    // The language as a person reads it ("English (United States)"), or the
    // tag itself for one the locale tables do not know.
    static QString displayNameOfLanguage(const QString& language);
    // The words of `text` a checker looks at, as ranges of UTF-16 units, in
    // order: what the rules above leave.
    static std::vector<NSRange> wordRangesToCheck(QStringView text);

    bool hasDictionaryForLanguage(const QString& language);

    // A new tag for a document's ignored words; 0 is never answered.
    NSInteger uniqueSpellDocumentTag();
    // Forgets the document's ignored words.
    void closeSpellDocumentWithTag(NSInteger tag);

    // Whether the word is spelt right (or cannot be judged: no dictionary,
    // an empty word, a word the document ignores).
    bool isWordCorrect(QStringView word, const QString& language, NSInteger tag);
    // The misspelt words of `text`, in order.
    std::vector<NSRange> misspelledWordRanges(QStringView text, const QString& language, NSInteger tag);
    // The first misspelt word that begins at or after `start`; with `wrap`,
    // then the first from the beginning that begins before `start`.
    // {NSNotFound, 0} when there is none.
    NSRange checkSpellingOfString(QStringView text, NSUInteger start, const QString& language, bool wrap,
                                  NSInteger tag);
    // What the word may have meant, the likeliest first; empty without a
    // dictionary or for a word spelt right.
    QStringList guessesForWord(QStringView word, const QString& language);
    // The replacement automatic correction makes: of the guesses a small
    // slip away from the word (one letter wrong, missing, extra or two
    // swapped; two such in a long word) and keeping its capitals, the
    // nearest, then one of the word's length, then one of its letters,
    // then the likeliest; empty when there is no such guess.
    QString correctionForWord(QStringView word, const QString& language);

    // Adds the word to the user's personal word list.
    void learnWord(QStringView word, const QString& language);
    bool hasLearnedWord(QStringView word, const QString& language);
    // Ignores the word in the document of `tag` only.
    void ignoreWord(QStringView word, NSInteger tag);

    // Counts every change to what reads as correct (a word learned or
    // ignored), so that views know their marks are out of date.
    UInt64 generation() const { return generation_; }

    const char* className() const override { return "NSSpellChecker"; }

private:
    NSSpellChecker();
    ~NSSpellChecker() override;

    struct Backend;
    std::unique_ptr<Backend> backend_;
    UInt64 generation_ = 1;
};
