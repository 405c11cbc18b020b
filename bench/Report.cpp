// How the benchmark figures are summed up: medians and ranges per program, ratios to the floors,
// Markdown and SVG.
#include "Report.h"

#include <algorithm>
#include <cstdio>

namespace {

// Raw samples become printable reports here. Summarize reduces each sample set to a Summary,
// callers place those in Comparison and SubjectRow records, and MarkdownTables and SvgChart turn
// the records into text. Both outputs share the same number formatting and target wording, so a
// figure reads alike in each. The functions keep no state between calls.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Each input character is replaced on its own, so the ampersand of an added entity is not escaped
// again. Quotes pass unchanged, which suits element text but not attribute values.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

std::string TargetText(const Comparison& c) {
  return c.targetRatio ? "≤ " + Fixed(*c.targetRatio, 2) + "×" : std::string("–");
}

// The verdict uses the unrounded ratio while the tables show two decimals: 1.504 against a target
// of 1.5 prints as 1.50× and still counts as not met.
std::string MetText(const Comparison& c) {
  if (!c.targetRatio) return "–";
  return c.Met() ? "met" : "**not met**";
}

}  // namespace

// The samples are taken by value, so sorting leaves the caller's order alone. An empty set returns
// early with zeros, before any element is touched.
Summary Summarize(std::vector<double> samples) {
  Summary summary;
  summary.count = samples.size();
  if (samples.empty()) return summary;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  // An even count averages the two middle values: for 1, 2, 4, 9 `middle` is 2 and the median is
  // (2 + 4) / 2 = 3.
  summary.median =
      samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  summary.min = samples.front();
  summary.max = samples.back();
  return summary;
}

// A median of 3 with range 1 to 9 and one decimal gives "3.0 (1.0–9.0)".
std::string FormatSummary(const Summary& summary, int decimals) {
  return Fixed(summary.median, decimals) + " (" + Fixed(summary.min, decimals) + "–" +
         Fixed(summary.max, decimals) + ")";
}

std::string MarkdownTables(const std::vector<Comparison>& comparisons,
                           const std::vector<SubjectRow>& subjects) {
  std::string md =
      "| Figure | orvanta-plugin, median (min–max) | Floor | Floor, median (min–max) | Ratio | "
      "Target | |\n|---|---|---|---|---|---|---|\n";
  for (const Comparison& c : comparisons) {
    // Names and units go in as they are, so they must not contain a pipe character, which would
    // start a new cell.
    md += "| " + c.name + " (" + c.unit + ") | " + FormatSummary(c.product, c.decimals) + " | " +
          c.floorName + " | " + FormatSummary(c.floor, c.decimals) + " | " + Fixed(c.Ratio(), 2) +
          "× | " + TargetText(c) + " | " + MetText(c) + " |\n";
  }
  // The leading line break makes a blank line, which ends the first table; without it these rows
  // would continue that table.
  md +=
      "\n| Program | Launch to registration (ms) | Idle RSS (MB) | Peak RSS (MB) | "
      "CPU per event (µs) | Events per second |\n|---|---|---|---|---|---|\n";
  for (const SubjectRow& s : subjects) {
    md += "| " + s.name + " | " + FormatSummary(s.launchMs, 2) + " | " +
          FormatSummary(s.idleMb, 2) + " | " + FormatSummary(s.peakMb, 2) + " | " +
          FormatSummary(s.cpuMicrosecondsPerEvent, 2) + " | " +
          FormatSummary(s.eventsPerSecond, 0) + " |\n";
  }
  return md;
}

std::string SvgChart(const std::vector<Comparison>& comparisons, const std::string& caption) {
  const int width = 760;
  const int left = 150;
  const int barArea = 420;
  const int rowHeight = 74;
  const int top = 48;
  // The height grows with the rows: three comparisons need 48 + 3 × 74 + 16 = 286.
  const int height = top + rowHeight * static_cast<int>(comparisons.size()) + 16;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
                    "<text x=\"12\" y=\"22\" font-size=\"15\" font-weight=\"bold\">" +
                    Escaped(caption) +
                    "</text>\n<text x=\"12\" y=\"38\" fill=\"#555\">Bars: orvanta-plugin (blue) "
                    "and its floor (grey), medians; lower is better unless noted.</text>\n";
  int y = top;
  for (const Comparison& c : comparisons) {
    // Each comparison has its own scale, its larger median filling all 420 units: medians 8 and 4
    // give widths 420 and 210. Bar lengths therefore can't be compared between rows.
    const double largest = std::max(c.product.median, c.floor.median);
    const auto bar = [&](double value) {
      // When both medians are 0 the width is 0, which avoids dividing by zero.
      return largest <= 0 ? 0 : static_cast<int>(value / largest * barArea);
    };
    const std::string verdict = c.targetRatio ? (c.Met() ? " met" : " NOT MET") : "";
    svg += "<text x=\"12\" y=\"" + std::to_string(y + 14) + "\" font-weight=\"bold\">" +
           Escaped(c.name + " (" + c.unit + (c.higherIsBetter ? ", higher is better" : "") + ")") +
           "</text>\n";
    const struct {
      const char* label;
      const Summary& value;
      const char* colour;
      int offset;
    } bars[] = {{"orvanta-plugin", c.product, "#2f6db5", 20}, {nullptr, c.floor, "#9a9a9a", 42}};
    // The null label stands for the floor, whose name comes from the comparison. Bars are 18 high
    // at offsets 20 and 42, so the pair ends at 60 and leaves 14 before the next row.
    for (const auto& b : bars) {
      const std::string label = b.label ? b.label : c.floorName;
      svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" +
             std::to_string(y + b.offset + 13) + "\" text-anchor=\"end\">" + Escaped(label) +
             "</text>\n<rect x=\"" + std::to_string(left) + "\" y=\"" +
             std::to_string(y + b.offset) + "\" width=\"" + std::to_string(bar(b.value.median)) +
             "\" height=\"18\" fill=\"" + b.colour + "\"/>\n<text x=\"" +
             std::to_string(left + bar(b.value.median) + 6) + "\" y=\"" +
             std::to_string(y + b.offset + 13) + "\">" + Fixed(b.value.median, c.decimals) +
             "</text>\n";
    }
    svg += "<text x=\"" + std::to_string(width - 12) + "\" y=\"" + std::to_string(y + 14) +
           "\" text-anchor=\"end\">" + Fixed(c.Ratio(), 2) + "× floor" +
           (c.targetRatio ? ", target " + Escaped(TargetText(c)) : std::string()) + verdict +
           "</text>\n";
    y += rowHeight;
  }
  svg += "</svg>\n";
  return svg;
}
