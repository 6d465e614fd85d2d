#pragma once

// What the page and note card tests share: the card fixture with the list
// font the notes draw in, note cards made as the user makes them, archives
// read from hand-written XML, and the hand-made flat RTFD.

#include "CardTestSupport.h"

#include <Sources/Cards/UPageCard.h>
#include <Sources/Cards/UQuillet.h>

#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TArchiverUnit.h>

#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFRef.h>

#include <string>

class NoteCardFixture : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        // Titles are edited in the canvas text field, as in the program.
        CardServices::SetTitleEditingProc(&StartCardTitleEditing);
        Prefs()->SetStringValue("list-font-family", "DejaVu Sans");
        Prefs()->SetIntegerValue("list-font-size", 12);
    }

    void TearDown() override
    {
        TEditSession::StopEditing();
        CardServices::SetTitleEditingProc(nullptr);
        CardFixture::TearDown();
    }

    // A new note card on the layer, focused, its title no longer edited.
    TQuillet* NewNote()
    {
        TQuillet* card = TQuillet::CreateUntitled(layer_);
        TEditSession::StopEditing();
        card->GiveFocus();
        return card;
    }
};

// An archive over the dictionary an XML property list holds; nil when it
// holds none.
inline TArchiver* ArchiverFromPlist(const std::string& xml)
{
    CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), CFIndex(xml.size())));
    CFRef<CFPropertyListRef> list(CFPropertyListCreateFromXMLData(nullptr, data.get(), 0, nullptr));
    if (!list || CFGetTypeID(list.get()) != CFDictionaryGetTypeID())
        return nullptr;
    return TArchiver::CreateWithDictionary(static_cast<CFDictionaryRef>(list.get()));
}
