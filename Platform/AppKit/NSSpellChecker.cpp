/*
 * Turns text into the ranges of words worth checking, then asks an Enchant dictionary for each
 * language about every word. Each answer is cached per language, and ignored words are kept in
 * per-tag sets. Backend creates the broker lazily on the first language asked for, and every
 * language once asked stays in the map, with or without a dictionary. learnWord and ignoreWord
 * bump generation_. Guessing and automatic correction build on isWordCorrect: guesses come from
 * Enchant, and correctionForWord picks among them by edit distance, then length, then letters.
 */
#include "NSSpellChecker.h"

#include <enchant.h>

#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace {

// Words longer than this are no words a dictionary knows: left unchecked,
// so that a pasted run of letters costs nothing.
constexpr qsizetype kLongestWord = 100;
// A capital abbreviation ("NASA") is left alone up to this length.
constexpr qsizetype kLongestAbbreviation = 4;

bool IsApostrophe(QChar c)
{
    return c == u'\'' || c == u'\u2019';
}

bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// Whether a whitespace-delimited token is an address, which no word of it is
// checked in.
bool IsAddress(QStringView token)
{
    if (token.contains(u"://") || token.startsWith(u"mailto:", Qt::CaseInsensitive) ||
        token.startsWith(u"www.", Qt::CaseInsensitive))
        return true;
    const qsizetype at = token.indexOf(u'@');
    return at > 0 && token.indexOf(u'.', at) > at + 1;
}

bool IsAbbreviation(QStringView word)
{
    if (word.size() > kLongestAbbreviation)
        return false;
    // Non-letters pass, so any all-capital word of up to four units counts, single capitals such
    // as "I" among them.
    return std::all_of(word.begin(), word.end(), [](QChar c) { return !c.isLetter() || c.isUpper(); });
}

// The words of one token (a run without whitespace) that the rules leave.
void AppendWordsOfToken(QStringView text, qsizetype start, qsizetype end, std::vector<NSRange>& out)
{
    qsizetype i = start;
    while (i < end) {
        while (i < end && !IsWordCharacter(text[i]))
            ++i;
        const qsizetype wordStart = i;
        while (i < end) {
            if (IsWordCharacter(text[i])) {
                ++i;
            } else if (IsApostrophe(text[i]) && i + 1 < end && text[i + 1].isLetter() && i > wordStart) {
                i += 2;
            } else {
                break;
            }
        }
        if (i == wordStart)
            continue;
        const QStringView word = text.mid(wordStart, i - wordStart);
        const bool hasDigit = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
        if (!hasDigit && word.size() <= kLongestWord && !IsAbbreviation(word))
            out.push_back(NSMakeRange(NSUInteger(wordStart), NSUInteger(i - wordStart)));
    }
}

// The word as the dictionaries spell it: the typographic apostrophe as the
// plain one.
std::string DictionaryForm(QStringView word)
{
    QString plain = word.toString();
    plain.replace(u'\u2019', u'\'');
    return plain.toStdString();
}

// Damerau's distance between two short words, stopping early past `limit`.
int SlipsBetween(QStringView a, QStringView b, int limit)
{
    // Only the length difference is compared against limit up front. Otherwise the full table is
    // filled and the exact distance is returned, which may exceed limit.
    const qsizetype n = a.size(), m = b.size();
    if (std::abs(int(n - m)) > limit)
        return limit + 1;
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                 d[size_t(i - 1)][size_t(j - 1)] + cost});
            // A swap of two neighbouring letters counts as one slip: "teh" against "the" gives 1,
            // not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = best;
        }
    }
    return d[size_t(n)][size_t(m)];
}

bool SameCapitals(QStringView typed, QStringView guess)
{
    const bool typedInitial = !typed.isEmpty() && typed[0].isUpper();
    const bool guessInitial = !guess.isEmpty() && guess[0].isUpper();
    // Only the first letter's case is compared, so "Teh" may become "The" but not "the".
    return typedInitial == guessInitial;
}

}  // namespace

struct NSSpellChecker::Backend {
    EnchantBroker* broker = nullptr;
    // Per language: its dictionary (nil when none is installed) and what
    // was answered for each word so far.
    struct Language {
        EnchantDict* dictionary = nullptr;
        std::unordered_map<QString, bool> answers;
    };
    std::map<QString, Language> languages;
    std::map<NSInteger, std::set<QString>> ignored;
    NSInteger lastTag = 0;

    // Loads a dictionary at most once per tag. The entry is created on the first request even when
    // no dictionary exists, so later calls find it and never ask the broker again.
    Language& LanguageFor(const QString& tag)
    {
        auto found = languages.find(tag);
        if (found != languages.end())
            return found->second;
        Language language;
        // The broker is created on the first language asked for; if it comes back nil, every
        // language gets a nil dictionary.
        if (broker == nullptr)
            broker = enchant_broker_init();
        const std::string name = tag.toStdString();
        if (broker != nullptr && !name.empty() && enchant_broker_dict_exists(broker, name.c_str()))
            language.dictionary = enchant_broker_request_dict(broker, name.c_str());
        return languages.emplace(tag, std::move(language)).first->second;
    }

    ~Backend()
    {
        // Dictionaries are freed through the broker before the broker itself.
        for (auto& [tag, language] : languages)
            if (language.dictionary != nullptr)
                enchant_broker_free_dict(broker, language.dictionary);
        if (broker != nullptr)
            enchant_broker_free(broker);
    }
};

NSSpellChecker::NSSpellChecker() : backend_(std::make_unique<Backend>()) {}

NSSpellChecker::~NSSpellChecker() = default;

NSSpellChecker* NSSpellChecker::sharedSpellChecker()
{
    // Created once and never deleted; the destructor is private.
    static NSSpellChecker* checker = new NSSpellChecker;
    return checker;
}

QString NSSpellChecker::defaultLanguage()
{
    // The first variable that is set and non-empty decides. If, once stripped, it names C, POSIX
    // or nothing, the later variables are not consulted and en_US is used.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        // "de_DE.UTF-8@euro" is read as "de_DE".
        QString locale = QString::fromLocal8Bit(value);
        locale = locale.left(locale.indexOf(u'.') >= 0 ? locale.indexOf(u'.') : locale.size());
        locale = locale.left(locale.indexOf(u'@') >= 0 ? locale.indexOf(u'@') : locale.size());
        if (locale == u"C" || locale == u"POSIX" || locale.isEmpty())
            break;
        return locale;
    }
    return QStringLiteral("en_US");
}

QString NSSpellChecker::displayNameOfLanguage(const QString& language)
{
    const QLocale locale(language);
    // QLocale falls back to the C locale for a tag it cannot read, which is how an unknown tag is
    // recognised.
    if (locale.language() == QLocale::C)
        return language;
    QString name = QLocale::languageToString(locale.language());
    // A territory is named only when the tag names one: "en" gives "English", "en_US" gives
    // "English (United States)".
    if (language.contains(u'_') || language.contains(u'-'))
        name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    return name;
}

std::vector<NSRange> NSSpellChecker::wordRangesToCheck(QStringView text)
{
    std::vector<NSRange> ranges;
    qsizetype i = 0;
    const qsizetype length = text.size();
    while (i < length) {
        while (i < length && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < length && !text[i].isSpace())
            ++i;
        // Address tokens are dropped whole before splitting, so no part of a URL or e-mail token
        // is checked.
        if (i > start && !IsAddress(text.mid(start, i - start)))
            AppendWordsOfToken(text, start, i, ranges);
    }
    return ranges;
}

bool NSSpellChecker::hasDictionaryForLanguage(const QString& language)
{
    return backend_->LanguageFor(language).dictionary != nullptr;
}

NSInteger NSSpellChecker::uniqueSpellDocumentTag()
{
    // Pre-increment from 0, so the first tag is 1 and 0 is never returned.
    return ++backend_->lastTag;
}

void NSSpellChecker::closeSpellDocumentWithTag(NSInteger tag)
{
    backend_->ignored.erase(tag);
}

bool NSSpellChecker::isWordCorrect(QStringView word, const QString& language, NSInteger tag)
{
    if (word.isEmpty())
        return true;
    Backend::Language& entry = backend_->LanguageFor(language);
    if (entry.dictionary == nullptr)
        return true;
    const QString key = word.toString();
    // Ignored words are checked before the cache, because they are per document while the cache is
    // per language.
    if (const auto ignored = backend_->ignored.find(tag);
        ignored != backend_->ignored.end() && ignored->second.count(key) != 0)
        return true;
    // Answers are cached under the word as given (a typographic apostrophe kept), while Enchant is
    // asked about its DictionaryForm.
    const auto known = entry.answers.find(key);
    if (known != entry.answers.end())
        return known->second;
    const std::string form = DictionaryForm(word);
    // enchant_dict_check gives 0 for a correct word.
    const bool correct = enchant_dict_check(entry.dictionary, form.c_str(), ssize_t(form.size())) == 0;
    entry.answers.emplace(key, correct);
    return correct;
}

std::vector<NSRange> NSSpellChecker::misspelledWordRanges(QStringView text, const QString& language, NSInteger tag)
{
    std::vector<NSRange> misspelt;
    if (!hasDictionaryForLanguage(language))
        return misspelt;
    for (const NSRange& range : wordRangesToCheck(text))
        if (!isWordCorrect(text.mid(qsizetype(range.location), qsizetype(range.length)), language, tag))
            misspelt.push_back(range);
    return misspelt;
}

NSRange NSSpellChecker::checkSpellingOfString(QStringView text, NSUInteger start, const QString& language, bool wrap,
                                              NSInteger tag)
{
    const std::vector<NSRange> misspelt = misspelledWordRanges(text, language, tag);
    for (const NSRange& range : misspelt)
        if (range.location >= start)
            return range;
    if (wrap && !misspelt.empty() && misspelt.front().location < start)
        return misspelt.front();
    return NSMakeRange(NSNotFound, 0);
}

QStringList NSSpellChecker::guessesForWord(QStringView word, const QString& language)
{
    QStringList guesses;
    Backend::Language& entry = backend_->LanguageFor(language);
    // Tag 0 is never handed out by uniqueSpellDocumentTag, so words ignored in a document do not
    // stop guessing.
    if (entry.dictionary == nullptr || word.isEmpty() || isWordCorrect(word, language, 0))
        return guesses;
    const std::string form = DictionaryForm(word);
    size_t count = 0;
    char** list = enchant_dict_suggest(entry.dictionary, form.c_str(), ssize_t(form.size()), &count);
    for (size_t i = 0; list != nullptr && i < count; ++i)
        guesses.push_back(QString::fromUtf8(list[i]));
    // Enchant allocated the list; it goes back through the dictionary that made it.
    if (list != nullptr)
        enchant_dict_free_string_list(entry.dictionary, list);
    return guesses;
}

QString NSSpellChecker::correctionForWord(QStringView word, const QString& language)
{
    const QStringList guesses = guessesForWord(word, language);
    // Words of eight units or more allow two slips, shorter ones one.
    const int allowed = word.size() >= 8 ? 2 : 1;
    // Of the guesses, the nearest to what was typed, one of its length
    // first (a slip of the fingers swaps or strikes a wrong key more often
    // than it adds or drops one), the likelier first among equals. A guess
    // of several words, or one far from what was typed, is one the user
    // should choose, not one made for them.
    // Letters swapped ("teh") are the commonest slip of all: a guess of
    // the same letters wins over an equally near one.
    auto letters = [](QString text) {
        text = text.toLower();
        std::sort(text.begin(), text.end());
        return text;
    };
    const QString typedLetters = letters(word.toString());
    QString best;
    // Keys compare as tuples: distance, then length difference, then whether the letters differ.
    // Starting just above allowed, only guesses within allowed can win, and the strict < keeps the
    // earlier (likelier) of equal guesses. Example: "teh" with guesses "ten" and "the": both are
    // one slip and the same length, but "the" has the same letters, (1, 0, false) against (1, 0,
    // true), so "the" wins.
    std::tuple<int, qsizetype, bool> bestKey{allowed + 1, 0, false};
    for (const QString& guess : guesses) {
        if (guess.contains(u' ') || !SameCapitals(word, guess))
            continue;
        const std::tuple<int, qsizetype, bool> key{SlipsBetween(word.toString().toLower(), guess.toLower(), allowed),
                                                   std::abs(guess.size() - word.size()),
                                                   letters(guess) != typedLetters};
        if (key < bestKey) {
            best = guess;
            bestKey = key;
        }
    }
    // With no qualifying guess, bestKey keeps its starting distance, above allowed, and the empty
    // string is returned.
    return std::get<0>(bestKey) <= allowed ? best : QString();
}

void NSSpellChecker::learnWord(QStringView word, const QString& language)
{
    Backend::Language& entry = backend_->LanguageFor(language);
    if (entry.dictionary == nullptr || word.isEmpty())
        return;
    const std::string form = DictionaryForm(word);
    enchant_dict_add(entry.dictionary, form.c_str(), ssize_t(form.size()));
    // The cache is set so the word reads as correct at once, without asking Enchant again.
    entry.answers[word.toString()] = true;
    ++generation_;
}

bool NSSpellChecker::hasLearnedWord(QStringView word, const QString& language)
{
    Backend::Language& entry = backend_->LanguageFor(language);
    if (entry.dictionary == nullptr || word.isEmpty())
        return false;
    const std::string form = DictionaryForm(word);
    return enchant_dict_is_added(entry.dictionary, form.c_str(), ssize_t(form.size())) != 0;
}

void NSSpellChecker::ignoreWord(QStringView word, NSInteger tag)
{
    if (word.isEmpty())
        return;
    backend_->ignored[tag].insert(word.toString());
    ++generation_;
}
