// Errors as the Cocoa side reports them through an error out-parameter: a
// domain, a code, and a description for the user.
#pragma once

#include <Foundation/NSString.h>

class NSError : public NSObject {
public:
    // Autoreleased; nil texts read as empty.
    static NSError* errorWithDomain(const NSString* domain, NSInteger code, const NSString* localizedDescription);
    static NSError* errorWithDomain(std::string_view domain, NSInteger code, std::string_view localizedDescription);

    // Borrowed for the life of the receiver.
    NSString* domain() const { return domain_; }
    NSInteger code() const { return code_; }
    // The sentence shown to the user ("The calendar “Work” is read-only.").
    NSString* localizedDescription() const { return description_; }

    const char* className() const override { return "NSError"; }
    // "Error Domain=<domain> Code=<code> \"<description>\"".
    NSString* description() const override;

private:
    NSError(NSString* domain, NSInteger code, NSString* description)
        : domain_(domain), code_(code), description_(description)
    {}
    ~NSError() override;

    NSString* domain_;  // owned
    NSInteger code_;
    NSString* description_;  // owned
};
