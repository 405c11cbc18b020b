// Counting in a transcript or any other text.
#pragma once

#include <cstddef>
#include <string>

/// How many times `part` occurs in `text`, overlapping occurrences included.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}
