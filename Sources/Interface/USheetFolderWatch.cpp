// The sheet folder's watch.
#include "USheetBrowser.h"

namespace brindlet {

std::unique_ptr<FolderWatch> FolderWatch::Start(const std::string&, std::function<void()>)
{
    return nullptr;
}

}  // namespace brindlet
