/*
 * Builds the process's one spelling panel and sends its buttons to the client set last. The client
 * is held twice: a QPointer to its QObject, which goes null when that object is destroyed, and a
 * raw interface pointer that Client() hands out only while the QPointer is set. The button
 * handlers check Client(), and all but Find Next also check hasWord_, before calling the client.
 * EnableButtons recomputes the buttons after every change of client, word or message;
 * updateWithMisspelledWord and showNoDictionary switch the panel between its two states.
 */
#include "NSSpellingPanel.h"

#include <AppKit/NSSpellChecker.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

NSSpellingPanel* NSSpellingPanel::sharedSpellingPanel()
{
    // A QPointer, so a panel that was deleted is made again on the next call instead of being
    // returned dangling.
    static QPointer<NSSpellingPanel> panel;
    if (panel == nullptr)
        panel = new NSSpellingPanel;
    return panel;
}

NSSpellingPanel::NSSpellingPanel() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Spelling"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    auto* layout = new QGridLayout(this);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->hide();
    misspelt_ = new QLabel(this);
    QFont bold = misspelt_->font();
    bold.setBold(true);
    misspelt_->setFont(bold);
    word_ = new QLineEdit(this);
    guesses_ = new QListWidget(this);
    guesses_->setMinimumHeight(90);
    change_ = new QPushButton(QStringLiteral("Change"), this);
    findNext_ = new QPushButton(QStringLiteral("Find Next"), this);
    ignore_ = new QPushButton(QStringLiteral("Ignore"), this);
    learn_ = new QPushButton(QStringLiteral("Learn"), this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {change_, findNext_, ignore_, learn_})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addWidget(message_, 0, 0, 1, 2);
    layout->addWidget(misspelt_, 1, 0);
    layout->addWidget(word_, 2, 0);
    layout->addWidget(guesses_, 3, 0);
    layout->addLayout(buttons, 1, 1, 3, 1);

    // A chosen guess is what Change changes to.
    connect(guesses_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            word_->setText(text);
    });
    connect(change_, &QPushButton::clicked, this, [this] {
        // Change needs a shown word and a non-empty replacement, so it never replaces the word
        // with nothing.
        if (NSSpellingPanelClient* client = Client(); client != nullptr && hasWord_ && !word_->text().isEmpty())
            client->changeSpelling(word_->text());
    });
    connect(findNext_, &QPushButton::clicked, this, [this] {
        if (NSSpellingPanelClient* client = Client())
            client->findNextMisspelling();
    });
    connect(ignore_, &QPushButton::clicked, this, [this] {
        if (NSSpellingPanelClient* client = Client(); client != nullptr && hasWord_)
            client->ignoreSpelling();
    });
    connect(learn_, &QPushButton::clicked, this, [this] {
        if (NSSpellingPanelClient* client = Client(); client != nullptr && hasWord_)
            client->learnSpelling();
    });
    EnableButtons();
    resize(320, 200);
}

NSSpellingPanelClient* NSSpellingPanel::Client() const
{
    // Once the view is destroyed clientObject_ turns null, so the raw pointer is never used after
    // its object is gone.
    return clientObject_ != nullptr ? client_ : nullptr;
}

void NSSpellingPanel::setClient(QObject* view, NSSpellingPanelClient* client)
{
    clientObject_ = view;
    // A null view drops the interface pointer too, so no client is kept whose lifetime is
    // untracked.
    client_ = view != nullptr ? client : nullptr;
    EnableButtons();
}

void NSSpellingPanel::EnableButtons()
{
    const bool client = Client() != nullptr;
    change_->setEnabled(client && hasWord_);
    ignore_->setEnabled(client && hasWord_);
    learn_->setEnabled(client && hasWord_);
    // Find Next works with no word shown, to start a search, but not while the no-dictionary
    // message is up.
    findNext_->setEnabled(client && !message_->isVisibleTo(this));
}

void NSSpellingPanel::updateWithMisspelledWord(const QString& word, const QStringList& guesses)
{
    message_->hide();
    // An empty word means none left: Change, Ignore and Learn turn off, and Find Next stays on.
    hasWord_ = !word.isEmpty();
    // Turns back on the field and list that showNoDictionary disabled.
    word_->setEnabled(true);
    guesses_->setEnabled(true);
    guesses_->clear();
    guesses_->addItems(guesses);
    misspelt_->setText(word);
    // The likeliest guess is what Change changes to unless another is
    // chosen; with none, the word as it stands, to be mended by hand.
    word_->setText(word);
    // Selecting row 0 emits currentTextChanged, which puts the first guess into the field. For
    // "teh" with guesses {"the", "then"}, the field ends up holding "the".
    if (!guesses.isEmpty())
        guesses_->setCurrentRow(0);
    EnableButtons();
}

void NSSpellingPanel::showNoDictionary(const QString& language)
{
    hasWord_ = false;
    message_->setText(QStringLiteral("No spelling dictionary for %1 is installed.")
                          .arg(NSSpellChecker::displayNameOfLanguage(language)));
    message_->show();
    misspelt_->clear();
    word_->clear();
    word_->setEnabled(false);
    guesses_->clear();
    guesses_->setEnabled(false);
    EnableButtons();
}

QString NSSpellingPanel::message() const
{
    // isVisibleTo, not isVisible, so the message is still reported while the panel window itself
    // is hidden.
    return message_->isVisibleTo(this) ? message_->text() : QString();
}

QString NSSpellingPanel::word() const
{
    return misspelt_->text();
}

QString NSSpellingPanel::replacement() const
{
    return word_->text();
}

QStringList NSSpellingPanel::guesses() const
{
    QStringList list;
    for (int i = 0; i < guesses_->count(); ++i)
        list.push_back(guesses_->item(i)->text());
    return list;
}
