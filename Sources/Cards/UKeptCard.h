// A card this version of the program cannot show: its class is one a later
// version made, or its archive holds values its class cannot read whole.
// It stays on the screen's main layer at its place among the cards, keeps
// the archive exactly as the sheet held it and writes it back unchanged at
// every save, so a sheet never loses what an older program could not read.
// It is not drawn and takes no input; once the class exists (and the
// archive reads), the same archive loads as the real card.
#pragma once

#include <SpriteEngine/SCSprite.h>

namespace brindlet {

class TKeptCard : public TSprite {
    BRINDLET_CLASS(TKeptCard, TSprite)

public:
    // A kept card on `layer`, which takes it over; `archive` is the value
    // of the sheet's object list as read (normally a dictionary).
    static TKeptCard* Create(CFPropertyListRef archive, TSpriteLayerProtocol* layer);

    void Initialize() override;
    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    // The kept entries and nothing else.
    void EncodeData(TArchiver* archiver) override;
    // The kept value itself, whatever its kind.
    void ArchiveObject(TArchiver* archiver) override;
    bool HitTest(CGPoint) override { return false; }

    // Borrowed.
    CFPropertyListRef GetArchive() const { return archive_; }

protected:
    TKeptCard() = default;

private:
    CFPropertyListRef archive_ = nullptr;
};

}  // namespace brindlet
