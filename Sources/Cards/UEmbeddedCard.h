// A card taken into another card: the holder keeps the represented card
// (retained) while it is off the canvas, its collapsed flag and the
// rectangle its tab was last drawn in. The holder is archived with the
// represented card's complete archive, its class name included, so a card
// taken in is never any less than the card it was.
#pragma once

#include <Sources/Cards/UGenericCard.h>

class NSAttributeDictionary;

class TEmbeddedCard : public TObject {
    BRINDLET_CLASS(TEmbeddedCard, TObject)

public:
    // A holder of `card`, which it retains.
    static TEmbeddedCard* Create(TCard* card);

    void Deallocate() override;
    // After the base object's keys: "collapsed" (a boolean) and "card" (the
    // represented card's archive).
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // The represented card has to be a card that can be rebuilt whole: a
    // holder is never read without it.
    static bool AcceptsArchive(TArchiver* archiver);

    // Borrowed; nil only for a holder read without its card.
    TCard* GetRepresentedCard() const { return card_; }
    bool IsCollapsed() const { return collapsed_; }
    // The tab's rectangle in the host card's coordinates; empty while the
    // tab is not shown.
    void SetFrame(CGRect frame) { frame_ = frame; }
    CGRect GetFrame() const { return frame_; }
    // A new dictionary the caller releases: the represented card's base
    // text colour, and the tab font (Helvetica 12 made bold) when it is
    // installed.
    NSAttributeDictionary* CopyTitleAttributes();

protected:
    TEmbeddedCard() = default;

    // The card to archive under "card": the represented one here.
    virtual TCard* GetArchivedCard() { return card_; }

private:
    TCard* card_ = nullptr;
    bool collapsed_ = false;
    CGRect frame_ = CGRectZero;

    friend class TEmbeddedQuillet;
};

// The tab title's font: "Helvetica" 12 through the table of Mac fonts,
// made bold; nil when no such family is installed.
NSFont* GetEmbeddedTabFont();

// Registers TEmbeddedCard.
void InitializeUEmbeddedCardUnit();
