// The text of an item file as nested components of content lines, for
// writing an item back: only the lines of changed values are replaced, so
// everything else in the file keeps its bytes.
#include "CalendarStoreInternal.h"

#include <cctype>

namespace CalendarStoreInternal {

namespace {

std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string Unfold(std::string_view raw)
{
    std::string line;
    line.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if ((raw[i] == '\r' || raw[i] == '\n')) {
            size_t next = i + 1;
            if (raw[i] == '\r' && next < raw.size() && raw[next] == '\n')
                ++next;
            if (next < raw.size() && (raw[next] == ' ' || raw[next] == '\t')) {
                i = next;  // the break and the one blank that folded it
                continue;
            }
        }
        line += raw[i];
    }
    return line;
}

std::string NameOf(std::string_view unfolded)
{
    const size_t end = unfolded.find_first_of(";:");
    return Upper(unfolded.substr(0, end));
}

}  // namespace

const TextComponent::Entry* TextComponent::Find(std::string_view property) const
{
    for (const Entry& entry : entries)
        if (!entry.component && entry.name == property)
            return &entry;
    return nullptr;
}

void TextComponent::Set(std::string_view property, const std::string& line)
{
    size_t at = entries.size();
    for (size_t i = 0; i < entries.size();) {
        if (!entries[i].component && entries[i].name == property) {
            at = std::min(at, i);
            entries.erase(entries.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    if (line.empty())
        return;
    if (at == entries.size()) {
        at = 0;
        while (at < entries.size() && !entries[at].component)
            ++at;
    }
    entries.insert(entries.begin() + static_cast<long>(at), Entry{line, std::string(property), nullptr});
}

void TextComponent::Add(std::string_view property, const std::string& line)
{
    size_t at = 0;
    while (at < entries.size() && !entries[at].component)
        ++at;
    entries.insert(entries.begin() + static_cast<long>(at), Entry{line, std::string(property), nullptr});
}

void TextComponent::Remove(std::string_view property)
{
    Set(property, std::string());
}

std::unique_ptr<TextComponent> TextComponent::Clone() const
{
    auto copy = std::make_unique<TextComponent>();
    copy->name = name;
    copy->beginLine = beginLine;
    copy->endLine = endLine;
    for (const Entry& entry : entries)
        copy->entries.push_back(Entry{entry.raw, entry.name, entry.component ? entry.component->Clone() : nullptr});
    return copy;
}

std::unique_ptr<TextComponent> ParseText(std::string_view text)
{
    // Logical lines: a line that begins with a blank continues the one before.
    std::vector<std::string> lines;
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view physical = text.substr(position, end - position);
        if (!physical.empty() && physical.back() == '\r')
            physical.remove_suffix(1);
        position = end + 1;
        if (!lines.empty() && !physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
            lines.back() += "\r\n";
            lines.back() += physical;
        } else if (!physical.empty()) {
            lines.emplace_back(physical);
        }
    }
    std::unique_ptr<TextComponent> root;
    std::vector<TextComponent*> open;
    for (std::string& raw : lines) {
        const std::string unfolded = Unfold(raw);
        const std::string name = NameOf(unfolded);
        const size_t colon = unfolded.find(':');
        const std::string value = colon == std::string::npos ? std::string() : Upper(unfolded.substr(colon + 1));
        if (name == "BEGIN") {
            auto component = std::make_unique<TextComponent>();
            component->name = value;
            component->beginLine = raw;
            TextComponent* made = component.get();
            if (open.empty()) {
                if (root)
                    return nullptr;  // a second top-level component
                root = std::move(component);
            } else {
                open.back()->entries.push_back(
                    TextComponent::Entry{std::string(), std::string(), std::move(component)});
            }
            open.push_back(made);
        } else if (name == "END") {
            if (open.empty() || open.back()->name != value)
                return nullptr;
            open.back()->endLine = raw;
            open.pop_back();
        } else {
            if (open.empty())
                return nullptr;
            open.back()->entries.push_back(TextComponent::Entry{std::move(raw), name, nullptr});
        }
    }
    if (!open.empty())
        return nullptr;
    return root;
}

namespace {

void Write(const TextComponent& component, std::string* out)
{
    *out += component.beginLine + "\r\n";
    for (const TextComponent::Entry& entry : component.entries) {
        if (entry.component)
            Write(*entry.component, out);
        else
            *out += entry.raw + "\r\n";
    }
    *out += component.endLine + "\r\n";
}

}  // namespace

std::string WriteText(const TextComponent& root)
{
    std::string out;
    Write(root, &out);
    return out;
}

bool ParseLine(const std::string& raw, PropertyLine* line)
{
    const std::string text = Unfold(raw);
    size_t i = text.find_first_of(";:");
    if (i == std::string::npos)
        return false;
    line->name = Upper(text.substr(0, i));
    line->parameters.clear();
    while (text[i] == ';') {
        const size_t equals = text.find('=', i + 1);
        if (equals == std::string::npos)
            return false;
        std::string name = Upper(text.substr(i + 1, equals - i - 1));
        std::string value;
        i = equals + 1;
        while (i < text.size() && text[i] != ';' && text[i] != ':') {
            if (text[i] == '"') {
                const size_t close = text.find('"', i + 1);
                if (close == std::string::npos)
                    return false;
                value += text.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                value += text[i++];
            }
        }
        if (i >= text.size())
            return false;
        line->parameters.emplace_back(std::move(name), std::move(value));
    }
    line->value = text.substr(i + 1);
    return true;
}

std::string MakeLine(const PropertyLine& line)
{
    std::string text = line.name;
    for (const auto& [name, value] : line.parameters) {
        text += ";" + name + "=";
        if (value.find_first_of(":;,") != std::string::npos)
            text += "\"" + value + "\"";
        else
            text += value;
    }
    text += ":" + line.value;
    // Folded at 75 octets, never inside a character.
    std::string folded;
    size_t room = 75;
    size_t used = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        length = std::min(length, text.size() - i);
        if (used + length > room) {
            folded += "\r\n ";
            used = 0;
            room = 74;
        }
        folded.append(text, i, length);
        used += length;
        i += length;
    }
    return folded;
}

std::string EscapeText(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == ';' || c == ',') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\r') {
            escaped += "\\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            // Other control characters have no place in a content line.
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace CalendarStoreInternal
