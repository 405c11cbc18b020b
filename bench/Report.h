// The benchmark's figures: summary statistics, the markdown report and the SVG chart.
#pragma once

#include <optional>
#include <string>
#include <vector>

/// Median, smallest and largest of a set of samples (all 0 for none).
struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  std::size_t count = 0;
};
Summary Summarize(std::vector<double> samples);

/// One figure of the product measured against its floor in the same run.
struct Comparison {
  std::string name;  ///< What is measured, e.g. "Launch to registration".
  std::string unit;  ///< e.g. "ms".
  int decimals = 2;
  Summary product;
  std::string floorName;  ///< e.g. "transport floor".
  Summary floor;
  bool higherIsBetter = false;
  std::optional<double> targetRatio;  ///< Largest accepted product/floor ratio, if any.

  double Ratio() const { return floor.median == 0 ? 0 : product.median / floor.median; }
  bool Met() const { return !targetRatio || Ratio() <= *targetRatio; }
};

/// One program's medians in the session runs, for the overview table.
struct SubjectRow {
  std::string name;
  Summary launchMs, idleMb, peakMb, cpuMicrosecondsPerEvent, eventsPerSecond;
};

/// `value (min–max)` with the given decimals.
std::string FormatSummary(const Summary& summary, int decimals);

/// The comparison table and the overview table, as markdown.
std::string MarkdownTables(const std::vector<Comparison>& comparisons,
                           const std::vector<SubjectRow>& subjects);

/// A bar chart of each comparison, product against floor, as a standalone SVG document.
std::string SvgChart(const std::vector<Comparison>& comparisons, const std::string& caption);
