// Reads arbitrary bytes as flat RTFD (or the plain RTF it also takes),
// writes the package that was read and reads it again. What was read must
// come back the same: the text, its runs and tables (the same RTF written),
// the attachments at the same places under the same names and sizes, and
// every file they name with the same bytes; writing the second reading gives
// the very same package.

#include <RichText/RTFDPackage.h>
#include <RichText/RTFWriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "RTFDPackageFuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RTFDPackage first;
    if (!RTFDReadPackage(data, size, first))
        return 0;
    const QByteArray written = RTFDWritePackage(first);

    RTFDPackage second;
    if (!RTFDReadPackage(reinterpret_cast<const UInt8*>(written.constData()), size_t(written.size()), second))
        Broken("the reader refused what was written");
    if (second.document.PlainText() != first.document.PlainText())
        Broken("the text read back differently");
    if (RTFWriteDocument(second.document) != RTFWriteDocument(first.document))
        Broken("the runs or tables read back differently");
    if (!(second.document.attachments == first.document.attachments))
        Broken("the attachments read back differently");
    if (second.files != first.files)
        Broken("the files read back differently");
    if (RTFDWritePackage(second) != written)
        Broken("writing what was read back gave another package");
    return 0;
}
