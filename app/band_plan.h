#pragma once
// Band plans: labelled stretches of spectrum read from the JSON files shipped beside the
// executable, merged into one plan for the spectrum strip and the tuned-band label.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::app {

struct BandSegment {
  double startHz = 0.0;  // lower edge ("start")
  double endHz = 0.0;    // upper edge ("end"), always > startHz
  std::string name;      // label; may be empty
  std::string service;   // service class as written in the file; may be empty
  std::uint32_t colour = 0;  // 0xRRGGBBAA, from bandColor(service)
};

// Fill colour of a service class (exact, case-sensitive match), 0xRRGGBBAA with alpha 0x60.
std::uint32_t bandColor(const std::string& service);

// <executable folder>/resources/bandplans, or the relative resources/bandplans when the
// executable's folder is unknown.
std::string bandPlanFolder();

class BandPlan {
 public:
  std::vector<BandSegment> segments;  // in sortSegments order
  std::string name;                   // names of the loaded files joined by " + "

  // Replaces the plan with the merge of every *.json file (any letter case) of the folder, read
  // in ascending path order. On any failure the plan stays exactly as it was.
  bool loadFolder(const std::string& folder, std::string& error);

  // Appends the valid segments of one file to into (unsorted) and gives the file's plan name.
  static bool parseFile(const std::string& path, BandPlan& into, std::string& name,
                        std::string& error);

  // Ascending start; at equal start the wider first; full ties keep their loaded order.
  void sortSegments();

  // Segments with startHz < hi and endHz > lo, in stored order; none unless lo < hi.
  std::vector<const BandSegment*> visibleSegments(double lo, double hi) const;

  // The narrowest segment with startHz <= hz <= endHz (first in stored order on a tie); null
  // when none holds hz or hz is not finite.
  const BandSegment* at(double hz) const;
};

}  // namespace selvane::app
