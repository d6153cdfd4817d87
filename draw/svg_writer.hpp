// The project's SVG writer: a standalone document of lines, shapes and text, coordinates in pixels with two
// decimals, text escaped. The drawings, plots and maps are all written with it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/design_plan.hpp"
#include "draw/svg.hpp"

namespace reflsyn::draw {

// A pixel coordinate as written: two decimals.
inline std::string svg_px(double v) {
  return fixed(v, 2);
}

class Svg {
 public:
  Svg(double width, double height) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_px(width) + "\" height=\"" +
            svg_px(height) + "\" viewBox=\"0 0 " + svg_px(width) + " " + svg_px(height) +
            "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  }
  void title(std::string_view text) { out_ += "<title>" + xml_escape(text) + "</title>\n"; }
  void line(double x1, double y1, double x2, double y2, std::string_view style) {
    out_ += "<line x1=\"" + svg_px(x1) + "\" y1=\"" + svg_px(y1) + "\" x2=\"" + svg_px(x2) + "\" y2=\"" +
            svg_px(y2) + "\" " + std::string(style) + "/>\n";
  }
  void polyline(const std::vector<std::pair<double, double>>& pts, std::string_view style) {
    if (pts.size() >= 2) points("<polyline fill=\"none\" points=\"", pts, style);
  }
  void polygon(const std::vector<std::pair<double, double>>& pts, std::string_view style) {
    if (pts.size() >= 3) points("<polygon points=\"", pts, style);
  }
  void circle(double x, double y, double r, std::string_view style) {
    out_ += "<circle cx=\"" + svg_px(x) + "\" cy=\"" + svg_px(y) + "\" r=\"" + svg_px(r) + "\" " +
            std::string(style) + "/>\n";
  }
  void rect(double x, double y, double w, double h, std::string_view style) {
    out_ += "<rect x=\"" + svg_px(x) + "\" y=\"" + svg_px(y) + "\" width=\"" + svg_px(w) + "\" height=\"" +
            svg_px(h) + "\" " + std::string(style) + "/>\n";
  }
  void text(double x, double y, std::string_view text, std::string_view attrs = "") {
    out_ += "<text x=\"" + svg_px(x) + "\" y=\"" + svg_px(y) + "\"";
    if (!attrs.empty()) out_.append(" ").append(attrs);
    out_.append(">").append(xml_escape(text)).append("</text>\n");
  }
  // XML written as it is (definitions such as fill patterns), for the caller to keep well-formed.
  void raw(std::string_view xml) { out_ += xml; }
  std::string finish() { return out_ + "</svg>\n"; }

 private:
  void points(std::string_view open, const std::vector<std::pair<double, double>>& pts,
              std::string_view style) {
    out_ += open;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i) out_ += ' ';
      out_ += svg_px(pts[i].first) + "," + svg_px(pts[i].second);
    }
    out_.append("\" ").append(style).append("/>\n");
  }

  std::string out_;
};

}  // namespace reflsyn::draw
