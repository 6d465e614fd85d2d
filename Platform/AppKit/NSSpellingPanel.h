// The guess panel: a small window beside the text that shows the misspelt
// word, what it may have meant, and four buttons: Change (to the word in
// the field or the chosen guess), Find Next, Ignore (in this document) and
// Learn (into the user's word list). It does not keep the text from being
// edited. One panel serves the process; it works for the text view that
// showed it last, and for none once that view is gone.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the panel's buttons ask of the text view.
class NSSpellingPanelClient {
public:
    virtual ~NSSpellingPanelClient() = default;
    virtual void changeSpelling(const QString& replacement) = 0;
    virtual void findNextMisspelling() = 0;
    virtual void ignoreSpelling() = 0;
    virtual void learnSpelling() = 0;
};

class NSSpellingPanel : public QWidget {
public:
    // The process's panel, made hidden on first use.
    static NSSpellingPanel* sharedSpellingPanel();

    // The view the buttons work for (`view` is the same object as a
    // QObject, so that the panel knows when it goes).
    void setClient(QObject* view, NSSpellingPanelClient* client);
    bool hasClient() const { return clientObject_ != nullptr; }
    QObject* clientView() const { return clientObject_; }
    // Shows the word and its guesses; an empty word with none left.
    void updateWithMisspelledWord(const QString& word, const QStringList& guesses);
    // There is no dictionary for the language: the panel says so.
    void showNoDictionary(const QString& language);

    // What the panel shows, and its buttons, as a person would use them.
    QString message() const;
    // The misspelt word, and what Change changes it to (at first the first
    // guess; the person may choose another or type one).
    QString word() const;
    QString replacement() const;
    QStringList guesses() const;
    QLineEdit* replacementField() const { return word_; }
    QListWidget* guessList() const { return guesses_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* findNextButton() const { return findNext_; }
    QPushButton* ignoreButton() const { return ignore_; }
    QPushButton* learnButton() const { return learn_; }

private:
    NSSpellingPanel();
    NSSpellingPanelClient* Client() const;
    void EnableButtons();

    QLabel* message_ = nullptr;
    QLabel* misspelt_ = nullptr;
    QLineEdit* word_ = nullptr;
    QListWidget* guesses_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* findNext_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* learn_ = nullptr;
    QPointer<QObject> clientObject_;
    NSSpellingPanelClient* client_ = nullptr;
    bool hasWord_ = false;
};
