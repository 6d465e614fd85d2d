// What the files of the browser unit share besides its header.
#pragma once

#include <ApplicationFramework/Classes/TDataBrowserUnit.h>

namespace browserunit {

// A part of an item's cell in the browser's view; empty when there is none.
CGRect PartBounds(TDataBrowser* browser, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserPropertyPart part);

}  // namespace browserunit
