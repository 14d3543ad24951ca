/*
 * Builds an SVG as one growing string. The constructor writes the XML declaration, opens the root
 * element and paints a white background; each later call appends its element, so call order is
 * paint order, and Finish closes the root and moves the string out. Text and attribute values pass
 * through Escaped, while element and attribute names are written as given. Nothing records which
 * elements are open, so each Open needs a matching Close, innermost first, before Finish.
 */
#include "replay/timeline/SvgDocument.h"

#include <cstdio>

namespace fpdconn {

namespace {

// Text for XML character data and attribute values; control characters, which XML 1.0 forbids,
// become spaces.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '"') escaped += "&quot;";
        else if (static_cast<unsigned char>(c) < 0x20) escaped += ' ';
        else escaped += c;
    }
    return escaped;
}

}  // namespace

SvgDocument::SvgDocument(double width, double height)
{
    svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                 {"width", At(width)},
                 {"height", At(height)},
                 {"viewBox", "0 0 " + At(width) + " " + At(height)},
                 {"font-family", "DejaVu Sans, Helvetica, Arial, sans-serif"},
                 {"font-size", "11"}});
    Empty("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
}

std::string SvgDocument::At(double value)
{
    char text[32];
    // A value too long for the buffer is cut to 31 characters rather than written past its end.
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Leaves the tag without its closing bracket: Empty, Text and Open each add their own ending.
void SvgDocument::Tag(const char* element, Attributes attributes)
{
    svg += '<';
    svg += element;
    for (const auto& [name, value] : attributes) svg += std::string(" ") + name + "=\"" + Escaped(value) + '"';
}

void SvgDocument::Empty(const char* element, Attributes attributes)
{
    Tag(element, attributes);
    svg += "/>\n";
}

void SvgDocument::Text(Attributes attributes, const std::string& text)
{
    Tag("text", attributes);
    svg += '>' + Escaped(text) + "</text>\n";
}

void SvgDocument::Open(const char* element, Attributes attributes)
{
    Tag(element, attributes);
    svg += ">\n";
}

void SvgDocument::Close(const char* element)
{
    svg += std::string("</") + element + ">\n";
}

std::string SvgDocument::Finish()
{
    Close("svg");
    return std::move(svg);
}

}  // namespace fpdconn
