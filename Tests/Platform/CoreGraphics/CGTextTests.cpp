#include <CGTestSupport.h>

#include <AppKit/NSTextDrawing.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace {

class Text : public TextTest {
protected:
    static NSAttributeDictionary* Attributes(CGFloat size)
    {
        NSAttributeDictionary* attributes = NSAttributeDictionary::attributes();
        attributes->setFont(NSFont::fontWithName(NSString::stringWithUTF8String("DejaVu Sans"), size));
        return attributes;
    }

    // The height of a line of text in the font.
    static CGFloat LineHeight(NSAttributeDictionary* attributes)
    {
        const QFontMetricsF metrics(attributes->font()->qFont());
        return CGFloat(metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading()));
    }
};

// Where the ink of the picture is, row by row from the top of the buffer.
struct Ink {
    int top = -1, bottom = -1;
    int topWidth = 0, bottomWidth = 0;  // inked pixels in the first and last inked rows
};

Ink InkOf(const TestBitmap& bitmap)
{
    Ink ink;
    for (int row = 0; row < bitmap.height(); ++row) {
        int count = 0;
        for (int column = 0; column < bitmap.width(); ++column)
            count += bitmap.Row(column, row)[3] > 128;
        if (count == 0)
            continue;
        if (ink.top < 0) {
            ink.top = row;
            ink.topWidth = count;
        }
        ink.bottom = row;
        ink.bottomWidth = count;
    }
    return ink;
}

}  // namespace

TEST_F(Text, UprightWhenTheCocoaContextsFlipMatchesTheCTM)
{
    struct Case {
        bool ctmFlipped, cocoaFlipped, upright;
    };
    const Case cases[] = {
        {true, true, true},    // the sprites' bitmaps and the views
        {false, false, true},  // a plain bitmap
        {false, true, false},  // mismatched: upside down, as on the platform
        {true, false, false},
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(60, 60);
        if (c.ctmFlipped)
            bitmap.Flip();
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(
            NSGraphicsContext::graphicsContextWithGraphicsPort(bitmap.context(), c.cocoaFlipped));
        // A "T": its wide bar is on top when it stands upright.
        NSStringDrawing::drawInRect(CFSTR("T"), CGRectMake(10, 5, 50, 50), Attributes(40));
        NSGraphicsContext::restoreGraphicsState();
        const Ink ink = InkOf(bitmap);
        ASSERT_GE(ink.top, 0) << c.ctmFlipped << c.cocoaFlipped;
        EXPECT_EQ(ink.topWidth > 3 * ink.bottomWidth, c.upright) << c.ctmFlipped << c.cocoaFlipped;
        if (c.upright) {
            // Laid out from the rectangle's top edge: 5 points from the top
            // of the picture when flipped, 55 up from the bottom otherwise.
            const int rectTop = c.ctmFlipped ? 5 : 60 - 55;
            EXPECT_GE(ink.top, rectTop) << c.ctmFlipped;
            EXPECT_LT(ink.top, rectTop + 15) << c.ctmFlipped;
        }
    }
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr) << "restored";
}

TEST_F(Text, SameGlyphsAsQtsOwnTextLayout)
{
    TestBitmap bitmap(120, 30);
    bitmap.Flip();
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithGraphicsPort(bitmap.context(), true));
    NSStringDrawing::drawInRect(CFSTR("Quartz 2D"), CGRectMake(4, 3, 116, 27), Attributes(18));
    NSGraphicsContext::restoreGraphicsState();

    QImage reference(120, 30, QImage::Format_RGBA8888_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QTextLayout layout("Quartz 2D", Attributes(18)->font()->qFont());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLeadingIncluded(true);
        line.setLineWidth(116);
        layout.endLayout();
        QPainter painter(&reference);
        painter.translate(4, 3);
        for (const QGlyphRun& run : line.glyphRuns())
            painter.drawGlyphRun(QPointF(0, 0), run);
    }
    EXPECT_TRUE(MatchesGolden(bitmap.Image(), "text-quartz-2d.png"));
    int differing = 0;
    const QImage ours = bitmap.Image();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            differing += std::abs(qAlpha(ours.pixel(x, y)) - qAlpha(reference.pixel(x, y))) > 8;
    EXPECT_EQ(differing, 0);
}

TEST_F(Text, OnlyTheLinesThatFitAreDrawn)
{
    const CGFloat lineHeight = LineHeight(Attributes(12));
    struct Case {
        CGFloat height;
        bool secondLine;
    };
    for (const Case& c : {Case{lineHeight * 2 + 1, true}, Case{lineHeight * 2 - 1, false}}) {
        TestBitmap bitmap(60, 60);
        bitmap.Flip();
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(
            NSGraphicsContext::graphicsContextWithGraphicsPort(bitmap.context(), true));
        NSStringDrawing::drawInRect(CFSTR("one\ntwo"), CGRectMake(0, 0, 60, c.height), Attributes(12));
        NSGraphicsContext::restoreGraphicsState();
        const Ink ink = InkOf(bitmap);
        EXPECT_EQ(ink.bottom > lineHeight, c.secondLine) << c.height;
    }
}

TEST_F(Text, MeasuringWrapsInTheGivenWidth)
{
    NSAttributeDictionary* attributes = Attributes(12);
    const CGFloat lineHeight = LineHeight(attributes);
    const CGSize one = NSStringDrawing::sizeWithAttributes(CFSTR("word word"), attributes);
    EXPECT_NEAR(one.height, lineHeight, 0.1);
    EXPECT_GT(one.width, 40);
    const CGRect wrapped = NSStringDrawing::boundingRectWithSize(
        CFSTR("word word"), CGSizeMake(one.width * 0.75f, 1000), NSStringDrawingUsesLineFragmentOrigin, attributes);
    EXPECT_NEAR(wrapped.size.height, 2 * lineHeight, 0.2);
    EXPECT_LT(wrapped.size.width, one.width);
    const CGRect single =
        NSStringDrawing::boundingRectWithSize(CFSTR("word word"), CGSizeMake(one.width * 0.75f, 1000), 0, attributes);
    EXPECT_NEAR(single.size.height, lineHeight, 0.1) << "one line without the line-fragment option";
    EXPECT_LT(single.origin.y, 0) << "from the baseline";

    // Laid out texts are remembered: asked again in another width, font or
    // wording, the answer is worked out anew.
    const CGSize wide = CGSizeMake(one.width * 2, 1000);
    EXPECT_NEAR(NSStringDrawing::boundingRectWithSize(CFSTR("word word"), wide, NSStringDrawingUsesLineFragmentOrigin,
                                                      attributes)
                    .size.height,
                lineHeight, 0.1);
    EXPECT_GT(NSStringDrawing::sizeWithAttributes(CFSTR("word word"), Attributes(24)).width, 1.5 * one.width);
    CFRef<CFMutableStringRef> text(CFStringCreateMutableCopy(nullptr, 0, CFSTR("word word")));
    EXPECT_EQ(NSStringDrawing::sizeWithAttributes(text, attributes).width, one.width);
    CFStringAppend(text, CFSTR(" word"));
    EXPECT_GT(NSStringDrawing::sizeWithAttributes(text, attributes).width, one.width);
}

// A text measured without a width and then drawn in a box is drawn as the
// same text drawn in that box alone would be: to the pixel where it fits,
// wrapped where it does not, placed by its alignment.
TEST_F(Text, ATextMeasuredFirstIsDrawnInItsBoxAsIfDrawnAlone)
{
    const auto draw = [](CFStringRef text, CGFloat width, NSTextAlignment alignment, bool measureFirst) {
        // Texts laid out lately are remembered (a few dozen): these push
        // the case's own out, so that each draw starts afresh.
        for (int i = 0; i < 64; ++i) {
            CFRef<CFStringRef> other(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("filler %d"), i));
            NSStringDrawing::sizeWithAttributes(other, Attributes(13));
        }
        NSAttributeDictionary* attributes = Attributes(13);
        NSMutableParagraphStyle* paragraph = NSMutableParagraphStyle::paragraphStyle();
        paragraph->setAlignment(alignment);
        attributes->setParagraphStyle(paragraph);
        if (measureFirst)
            NSStringDrawing::sizeWithAttributes(text, attributes);
        TestBitmap bitmap(200, 60);
        bitmap.Flip();
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(
            NSGraphicsContext::graphicsContextWithGraphicsPort(bitmap.context(), true));
        NSStringDrawing::drawInRect(text, CGRectMake(4, 2, width, 56), attributes);
        NSGraphicsContext::restoreGraphicsState();
        return bitmap.Image();
    };
    const CGFloat natural = NSStringDrawing::sizeWithAttributes(CFSTR("Call the printer"), Attributes(13)).width;
    struct Case {
        const char* trace;
        CFStringRef text;
        CGFloat width;
        NSTextAlignment alignment;
    };
    const Case cases[] = {
        {"fits, left", CFSTR("Call the printer"), natural + 20, NSLeftTextAlignment},
        {"fits, natural", CFSTR("Call the printer"), natural + 20, NSNaturalTextAlignment},
        {"fits to a hair", CFSTR("Call the printer"), natural + 0.01f, NSNaturalTextAlignment},
        {"wraps", CFSTR("Call the printer"), natural * 0.6f, NSNaturalTextAlignment},
        {"two paragraphs that fit", CFSTR("Call\nthe printer"), natural, NSNaturalTextAlignment},
        {"centred", CFSTR("Call the printer"), natural + 40, NSCenterTextAlignment},
        {"right", CFSTR("Call the printer"), natural + 40, NSRightTextAlignment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const QImage alone = draw(c.text, c.width, c.alignment, false);
        EXPECT_EQ(draw(c.text, c.width, c.alignment, true), alone);
        EXPECT_FALSE(alone.isNull());
    }
    // The wrapped case is two lines.
    const auto inkedRows = [](const QImage& image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    ++rows;
                    break;
                }
        return rows;
    };
    EXPECT_GT(inkedRows(draw(CFSTR("Call the printer"), natural * 0.6f, NSNaturalTextAlignment, true)),
              inkedRows(draw(CFSTR("Call the printer"), natural + 20, NSNaturalTextAlignment, true)) * 3 / 2);
}

TEST_F(Text, QuartzTextStandsOnTheTextMatrix)
{
    for (bool flipped : {false, true}) {
        TestBitmap bitmap(80, 60);
        if (flipped)
            bitmap.Flip();
        CGContextSelectFont(bitmap.context(), "DejaVu Sans", 40, kCGEncodingMacRoman);
        CGContextSetRGBFillColor(bitmap.context(), 0, 0, 0, 1);
        CGContextShowTextAtPoint(bitmap.context(), 10, 30, "T", 1);
        // Glyphs stand upright in y-up space: a flipped CTM turns them over.
        const Ink ink = InkOf(bitmap);
        ASSERT_GE(ink.top, 0);
        EXPECT_EQ(ink.topWidth > 3 * ink.bottomWidth, !flipped) << flipped;
        const CGPoint advanced = CGContextGetTextPosition(bitmap.context());
        EXPECT_GT(advanced.x, 30) << "moved along by the glyph";
        EXPECT_EQ(advanced.y, 30);
    }
}

// The italic face, the underline and the strikethrough are drawn by every
// way text is drawn (wrapped in a rectangle, on one line from a point, in
// a container), with a shadow and without, in flipped and unflipped
// contexts: the lines where the font puts them, across the text.
TEST_F(Text, ItalicUnderlineAndStrikethroughOnEveryPath)
{
    enum Style { kPlain, kItalic, kUnderline, kStrikethrough };
    enum Path { kRect, kPoint, kContainer };
    const auto draw = [](Style style, Path path, bool shadowed, bool flipped) {
        TestBitmap bitmap(120, 40);
        if (flipped)
            bitmap.Flip();
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(
            NSGraphicsContext::graphicsContextWithGraphicsPort(bitmap.context(), flipped));
        NSAttributeDictionary* attributes = Attributes(20);
        if (style == kItalic) {
            QFont font = attributes->font()->qFont();
            font.setItalic(true);
            attributes->setFont(NSFont::fontWithQFont(font));
        }
        if (style == kUnderline)
            attributes->setUnderlineStyle(NSUnderlineStyleSingle);
        if (style == kStrikethrough)
            attributes->setStrikethroughStyle(NSUnderlineStyleSingle);
        if (shadowed) {
            NSShadow* shadow = NSShadow::shadow();
            shadow->setShadowOffset(NSMakeSize(0, -1));
            shadow->setShadowBlurRadius(1);
            attributes->setShadow(shadow);
        }
        // The text's top 6 points from the picture's top, whichever way up.
        const CGFloat top = flipped ? 6 : 34;
        if (path == kRect)
            NSStringDrawing::drawInRect(CFSTR("HLH"), CGRectMake(10, flipped ? top : top - 30, 100, 30), attributes);
        else if (path == kPoint)
            NSStringDrawing::drawAtPoint(CFSTR("HLH"), CGPointMake(10, flipped ? top : top - 24), attributes);
        else
            NSTextDrawInContainer(CFSTR("HLH"), attributes, CGSizeMake(100, 30), CGPointMake(10, top));
        NSGraphicsContext::restoreGraphicsState();
        return bitmap.Image();
    };
    // The opaque ink of each row, from the top.
    const auto rows = [](const QImage& image) {
        std::vector<int> counts(size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                counts[size_t(y)] += qAlpha(image.pixel(x, y)) > 160;
        return counts;
    };
    for (Path path : {kRect, kPoint, kContainer})
        for (bool shadowed : {false, true})
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "path " << path << (shadowed ? ", shadow" : "")
                                                << (flipped ? ", flipped" : ", unflipped"));
                const std::vector<int> plain = rows(draw(kPlain, path, shadowed, flipped));
                // The glyphs' rows: "HLH" stands on the baseline, no descender.
                const int first =
                    int(std::find_if(plain.begin(), plain.end(), [](int n) { return n > 0; }) - plain.begin());
                const int last =
                    int(plain.rend() - std::find_if(plain.rbegin(), plain.rend(), [](int n) { return n > 0; })) - 1;
                ASSERT_GT(last, first + 8);
                const int width = *std::max_element(plain.begin(), plain.end());  // the bars of the H's
                // Under the baseline, a line as wide as the text; plain has none.
                const std::vector<int> under = rows(draw(kUnderline, path, shadowed, flipped));
                EXPECT_GT(*std::max_element(under.begin() + last + 1, under.end()), 30) << "underlined";
                EXPECT_EQ(*std::max_element(plain.begin() + last + 1, plain.end()), 0);
                // Through the middle, a row wider than the H's own bars.
                const std::vector<int> struck = rows(draw(kStrikethrough, path, shadowed, flipped));
                EXPECT_GT(*std::max_element(struck.begin() + first, struck.begin() + last), width + 10) << "struck";
                // Italic: the family's italic face, or its upright one slanted.
                const QImage italic = draw(kItalic, path, shadowed, flipped);
                EXPECT_NE(italic, draw(kPlain, path, shadowed, flipped)) << "italic";
            }
}
