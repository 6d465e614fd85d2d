#pragma once

// Sheet files written by hand for the helper's tests, in the form the
// desktop program writes them: cards as the archive's indexed children, a
// task-list card's outline under "browser", rows nested in their parents.
// Due dates are days of January 2001 at midnight UTC, so a row due on day
// d lies (d − 1) × 86400 seconds after the reference date.

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sheets {

struct Row {
    Row(std::string text, int dueDay = 0, bool completed = false, std::vector<Row> children = {},
        std::string extra = {})
        : text(std::move(text)), dueDay(dueDay), completed(completed), children(std::move(children)),
          extra(std::move(extra))
    {}
    std::string text;
    int dueDay;  // 0: no "due"
    bool completed;
    std::vector<Row> children;
    std::string extra;  // further keys, as XML
};

struct Card {
    Card(std::string title, std::array<float, 4> color, std::vector<Row> rows, bool taskList = true)
        : title(std::move(title)), color(color), rows(std::move(rows)), taskList(taskList)
    {}
    std::string title;
    std::array<float, 4> color;
    std::vector<Row> rows;
    bool taskList;
};

inline std::string Base64(const unsigned char* bytes, size_t count)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < count; i += 3) {
        const unsigned value = unsigned(bytes[i]) << 16 | (i + 1 < count ? unsigned(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < count ? unsigned(bytes[i + 2]) : 0);
        text += digits[value >> 18 & 63];
        text += digits[value >> 12 & 63];
        text += i + 1 < count ? digits[value >> 6 & 63] : '=';
        text += i + 2 < count ? digits[value & 63] : '=';
    }
    return text;
}

// Four bytes of a big-endian single, as the cards store colours.
inline std::string FloatData(float value)
{
    unsigned bits;
    std::memcpy(&bits, &value, 4);
    const unsigned char bytes[4] = {(unsigned char)(bits >> 24), (unsigned char)(bits >> 16),
                                    (unsigned char)(bits >> 8), (unsigned char)bits};
    return "<data>" + Base64(bytes, 4) + "</data>";
}

inline std::string DueText(int day)
{
    char text[64];
    std::snprintf(text, sizeof text, "2001-01-%02d 00:00:00 +0000", day % 100);
    return text;
}

inline double DueSeconds(int day)
{
    return (day - 1) * 86400.0;
}

inline std::string RowXML(const Row& row)
{
    std::string xml =
        "<dict><key>system.class</key><string>TTask</string><key>text</key><string>" + row.text + "</string>";
    if (row.dueDay > 0)
        xml += "<key>due</key><string>" + DueText(row.dueDay) + "</string>";
    xml += std::string("<key>completed</key>") + (row.completed ? "<true/>" : "<false/>") + row.extra;
    if (!row.children.empty()) {
        xml += "<key>system.objects</key><array>";
        for (const Row& child : row.children)
            xml += RowXML(child);
        xml += "</array>";
    }
    return xml + "</dict>";
}

inline std::string CardXML(const Card& card)
{
    std::string xml = "<dict><key>system.class</key><string>" + std::string(card.taskList ? "TBrindlet" : "TNoteCard") +
                      "</string><key>title</key><string>" + card.title + "</string>";
    const char* names[] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i)
        xml += std::string("<key>color.") + names[i] + "</key>" + FloatData(card.color[size_t(i)]);
    if (card.taskList) {
        xml += "<key>browser</key><dict><key>system.class</key><string>TBrowser</string>"
               "<key>system.objects</key><array>";
        for (const Row& row : card.rows)
            xml += RowXML(row);
        xml += "</array></dict>";
    }
    return xml + "</dict>";
}

inline std::string SheetXML(const std::vector<Card>& cards, const std::string& thumbnail = "")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    if (!thumbnail.empty())
        xml += "<key>image</key><data>" +
               Base64(reinterpret_cast<const unsigned char*>(thumbnail.data()), thumbnail.size()) + "</data>";
    xml += "<key>system.objects</key><array>";
    for (const Card& card : cards)
        xml += CardXML(card);
    return xml + "</array></dict></plist>\n";
}

}  // namespace sheets
