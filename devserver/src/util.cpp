/*
 * Converts between epoch milliseconds and UTC text, makes random identifiers and secrets, hashes
 * text to hex, and tidies e-mail text. The functions share no state and can be called in any
 * order. Domain text is the one place where they build on each other: the lower-cased result of
 * email_domain suits plausible_domain, which refuses capitals.
 */
#include "util.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::devserver {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso_time(int64_t ms) {
  // Only whole seconds go through the calendar; the remainder is printed separately, so 1500 gives
  // "1970-01-01T00:00:01.500Z".
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(ms % 1000));
  return buffer;
}

int64_t parse_iso_time(std::string_view text) {
  // Writes out only when the whole field is in range and numeric, so a failed read leaves it
  // unset.
  auto digits = [&](size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
  };
  int year, month, day, hour, minute, second;
  // Twenty characters is the shortest accepted form, ending in "Z" right after the seconds.
  // Testing the length first keeps the fixed positions below, up to text[19], in bounds.
  if (text.size() < 20 || !digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) ||
      text[7] != '-' || !digits(8, 2, day) || text[10] != 'T' || !digits(11, 2, hour) ||
      text[13] != ':' || !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second)) {
    return -1;
  }
  // Second 60 admits a leap second, which timegm carries into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return -1;
  }
  size_t at = 19;
  int millis = 0;
  if (text[at] == '.') {
    ++at;
    int place = 100;
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // ".5" adds 5 * 100 = 500. After three digits place is 0, so ".1239" gives 123: extra digits
      // are cut, not rounded.
      millis += (text[at] - '0') * place;
      place /= 10;
      ++at;
    }
    if (at == start) return -1;
  }
  // The length test must come first: if the digits run to the end, at equals the size and text[at]
  // would be out of range.
  if (at + 1 != text.size() || text[at] != 'Z') return -1;
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC; mktime would apply the local zone.
  return static_cast<int64_t>(timegm(&parts)) * 1000 + millis;
}

std::string new_id(std::string_view prefix) {
  return std::string(prefix) + "_" + core::hex_encode(core::random_bytes(8));
}

std::string new_secret(std::string_view prefix) {
  return std::string(prefix) + core::hex_encode(core::random_bytes(32));
}

std::string hash_hex(std::string_view text) {
  auto digest = core::sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return core::hex_encode(digest);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // ASCII only, so bytes of multi-byte UTF-8 characters pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string email_domain(std::string_view email) {
  size_t at = email.rfind('@');
  if (at == std::string_view::npos) return {};
  // An address ending in "@" also gives an empty result.
  return lower(email.substr(at + 1));
}

bool plausible_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253 || domain.find('.') == std::string_view::npos) {
    return false;
  }
  if (domain.front() == '.' || domain.back() == '.' || domain.front() == '-') return false;
  char previous = 0;
  for (char c : domain) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    // Remembering the previous character catches empty labels, as in "a..b".
    if (!ok || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace quillet::devserver
