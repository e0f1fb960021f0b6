// One row of the summary table `make bench` prints at the end (see bench/bench_table.py): the
// file QUILLET_BENCH_TABLE names gets one tab-separated row per figure. Without the variable
// (a benchmark run by hand) nothing is written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace quillet::bench {

struct Figure {
  std::string figure;
  std::string measured;
  std::string anchor;
  std::optional<double> ratio;
  std::string goal;
  std::optional<bool> met;
};

inline void record(const Figure& row) {
  const char* path = std::getenv("QUILLET_BENCH_TABLE");
  if (path == nullptr || *path == '\0') return;
  std::FILE* table = std::fopen(path, "a");
  if (table == nullptr) return;
  const std::string verdict = row.met ? (*row.met ? "met" : "missed") : "";
  std::string ratio;
  if (row.ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *row.ratio);
    ratio = text;
  }
  std::fprintf(table, "%s\t%s\t%s\t%s\t%s\t%s\n", row.figure.c_str(), row.measured.c_str(),
               row.anchor.c_str(), ratio.c_str(), row.goal.c_str(), verdict.c_str());
  std::fclose(table);
}

// printf into a std::string, for the measured and anchor cells.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

}  // namespace quillet::bench
