// Reading objects of many keys, as a hostile or merely large answer may hold them: the strict
// record reader and the plain reader of pass-through answers (which a leading byte-order mark
// sends any list to), at 20 000, 40 000 and 80 000 keys. Time should about double with the
// keys. Processor time of the reading thread, the median of three: on a shared machine the
// wall clock mostly measures the other processes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "quillet/core/json.hpp"

namespace {

constexpr int kRounds = 3;

std::string object_of(size_t keys) {
  std::string text = "\xEF\xBB\xBF{";
  for (size_t i = 0; i < keys; ++i) {
    text += "\"member-" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  text.back() = '}';
  return text;
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class Parse>
double median_ms(const std::string& text, Parse parse) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const double start = thread_cpu_ms();
    auto value = parse(text);
    const double stop = thread_cpu_ms();
    if (!value) {
      std::fprintf(stderr, "bench_json: %s\n", value.error().c_str());
      std::exit(1);
    }
    times.push_back(stop - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  std::printf("%-8s %12s %12s   (processor ms)\n", "keys", "strict", "plain");
  for (const size_t keys : {20000, 40000, 80000}) {
    const std::string text = object_of(keys);
    const double strict =
        median_ms(text, [](const std::string& t) { return quillet::core::parse_json(t); });
    const double plain =
        median_ms(text, [](const std::string& t) { return quillet::core::parse_json_plain(t); });
    std::printf("%-8zu %12.1f %12.1f\n", keys, strict, plain);
  }
  return 0;
}
