#include "replay/timeline/Timeline.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fpdconn {

namespace {

constexpr double kWidth = 900;
constexpr double kLeft = 70;   // room for the value labels
constexpr double kRight = 20;
constexpr double kTop = 40;    // room for the title
constexpr double kPanel = 140;
constexpr double kGap = 30;
constexpr double kBottom = 40;

struct Panel {
    const char* id;
    const char* label;
    const char* colour;
    double Timeline::Point::*value;
};

const Panel kPanels[] = {
    {"delivered-rate", "delivered, Mbytes/s", "#1f77b4", &Timeline::Point::deliveredMBps},
    {"ring-fill", "ring fill, MiB", "#2ca02c", &Timeline::Point::ringFillMiB},
    {"callback-time", "longest callback, ms", "#d62728", &Timeline::Point::longestCallbackMs},
};

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string Coordinate(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Text for XML character data and attribute values.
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

std::string Timeline::Svg(const std::string& title, const std::vector<Window>& losses,
                          const std::vector<Window>& stalls) const
{
    const double height = kTop + 3 * kPanel + 2 * kGap + kBottom;
    const double plotWidth = kWidth - kLeft - kRight;
    const double span = points.empty() ? 1 : std::max(points.back().seconds, 1e-3);
    const auto x = [&](double seconds) { return kLeft + std::clamp(seconds / span, 0.0, 1.0) * plotWidth; };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Coordinate(kWidth) + "\" height=\"" + Coordinate(height) + "\" viewBox=\"0 0 " +
                      Coordinate(kWidth) + " " + Coordinate(height) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Coordinate(kLeft) + "\" y=\"24\" font-size=\"15\">" + Escaped(title) + "</text>\n";

    for (std::size_t p = 0; p < std::size(kPanels); ++p) {
        const Panel& panel = kPanels[p];
        const double top = kTop + p * (kPanel + kGap);
        double peak = 0;
        for (const Point& point : points) peak = std::max(peak, point.*panel.value);
        const double scale = peak > 0 ? peak * 1.1 : 1;
        const auto y = [&](double value) { return top + kPanel - value / scale * kPanel; };

        svg += "<g id=\"panel-" + std::string(panel.id) + "\">\n";
        const auto shade = [&](const std::vector<Window>& windows, const char* cls, const char* colour) {
            for (const Window& window : windows) {
                const double begin = x(window.begin);
                const double end = x(window.end < 0 ? span : window.end);
                svg += "<rect class=\"" + std::string(cls) + "\" x=\"" + Coordinate(begin) + "\" y=\"" +
                       Coordinate(top) + "\" width=\"" + Coordinate(std::max(end - begin, 1.0)) + "\" height=\"" +
                       Coordinate(kPanel) + "\" fill=\"" + colour + "\" fill-opacity=\"0.25\"/>\n";
            }
        };
        shade(losses, "loss", "#d62728");
        shade(stalls, "stall", "#7f7f7f");
        svg += "<rect x=\"" + Coordinate(kLeft) + "\" y=\"" + Coordinate(top) + "\" width=\"" + Coordinate(plotWidth) +
               "\" height=\"" + Coordinate(kPanel) + "\" fill=\"none\" stroke=\"#999\"/>\n";
        svg += "<text x=\"" + Coordinate(kLeft + 6) + "\" y=\"" + Coordinate(top + 16) + "\">" + panel.label + "</text>\n";
        svg += "<text x=\"" + Coordinate(kLeft - 6) + "\" y=\"" + Coordinate(top + 12) + "\" text-anchor=\"end\">" +
               Number(scale) + "</text>\n";
        svg += "<text x=\"" + Coordinate(kLeft - 6) + "\" y=\"" + Coordinate(top + kPanel) + "\" text-anchor=\"end\">0</text>\n";
        svg += "<polyline id=\"" + std::string(panel.id) + "\" fill=\"none\" stroke=\"" + panel.colour +
               "\" stroke-width=\"1.5\" points=\"";
        for (const Point& point : points) svg += Coordinate(x(point.seconds)) + "," + Coordinate(y(point.*panel.value)) + " ";
        svg += "\"/>\n</g>\n";
    }

    const double axis = kTop + 3 * kPanel + 2 * kGap + 16;
    svg += "<text x=\"" + Coordinate(kLeft) + "\" y=\"" + Coordinate(axis) + "\">0 s</text>\n";
    svg += "<text x=\"" + Coordinate(kLeft + plotWidth) + "\" y=\"" + Coordinate(axis) + "\" text-anchor=\"end\">" +
           Number(span) + " s</text>\n";
    svg += "<text x=\"" + Coordinate(kLeft + plotWidth / 2) + "\" y=\"" + Coordinate(axis) +
           "\" text-anchor=\"middle\">shaded: loss windows (red), host stalls (grey)</text>\n";
    return svg + "</svg>\n";
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return !file.fail();
}

}  // namespace fpdconn
