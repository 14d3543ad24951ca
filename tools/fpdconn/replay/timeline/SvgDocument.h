#pragma once
// An SVG document written element by element, one a line, with its text and attribute values
// escaped and its coordinates to a tenth of a pixel.

#include <initializer_list>
#include <string>
#include <utility>

namespace fpdconn {

class SvgDocument {
public:
    using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

    SvgDocument(double width, double height);

    // "12.3": a coordinate or a length.
    static std::string At(double value);

    void Empty(const char* element, Attributes attributes);
    void Text(Attributes attributes, const std::string& text);
    void Open(const char* element, Attributes attributes);
    void Close(const char* element);

    // The whole document; the builder is done with then.
    std::string Finish();

private:
    void Tag(const char* element, Attributes attributes);

    std::string svg;
};

}  // namespace fpdconn
