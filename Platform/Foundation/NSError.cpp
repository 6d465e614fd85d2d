#include "NSError.h"

NSError* NSError::errorWithDomain(const NSString* domain, NSInteger code, const NSString* localizedDescription)
{
    return errorWithDomain(domain ? domain->UTF8String() : std::string(), code,
                           localizedDescription ? localizedDescription->UTF8String() : std::string());
}

NSError* NSError::errorWithDomain(std::string_view domain, NSInteger code, std::string_view localizedDescription)
{
    return NSAutorelease(
        new NSError(NSString::newWithUTF8String(domain), code, NSString::newWithUTF8String(localizedDescription)));
}

NSError::~NSError()
{
    domain_->release();
    description_->release();
}

NSString* NSError::description() const
{
    return NSString::stringWithUTF8String(("Error Domain=" + domain_->UTF8String() + " Code=" + std::to_string(code_) +
                                           " \"" + description_->UTF8String() + "\"")
                                              .c_str());
}
