#include "quillet/core/sso.hpp"

#include "quillet/core/percent_encoding.hpp"

namespace quillet::core {

Json SsoAvailability::to_json() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["required"] = required;
  out["provider"] = provider;
  return out;
}

std::optional<SsoAvailability> decode_sso_availability(const Json& value) {
  RecordReader reader(value, "SsoAvailability");
  SsoAvailability out;
  out.enabled = reader.boolean("enabled");
  out.required = reader.boolean("required");
  out.provider = reader.optional_string("provider").value_or(std::string());
  if (!reader.ok()) return std::nullopt;
  return out;
}

std::string sso_callback_address(uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/cb";
}

std::string sso_start_address(std::string_view base, std::string_view callback,
                              std::string_view email) {
  std::string out(base);
  out += "/api/v1/auth/sso/start?redirect=";
  out += percent_encode(callback);
  out += "&email=";
  out += percent_encode(email);
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i`, or 0 with `*bad` set to the length of
// the maximal invalid subpart there.
size_t utf8_sequence(std::string_view s, size_t i, size_t* bad) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if (b >= 0xE1 && b <= 0xEC) {
    need = 2;
  } else if (b == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (b >= 0xEE && b <= 0xEF) {
    need = 2;
  } else if (b == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char low = k == 1 ? lo : 0x80;
    const unsigned char high = k == 1 ? hi : 0xBF;
    if (c < low || c > high) {
      *bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    const size_t n = utf8_sequence(bytes, i, &bad);
    if (n == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    const size_t n = utf8_sequence(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string form_decode(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
               hex_value(value[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return utf8_lossy(bytes);
}

CallbackQuery parse_callback_query(std::string_view query) {
  CallbackQuery out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = pair.substr(0, eq);
      const std::string_view raw = pair.substr(eq + 1);
      if (name == "exchange") {
        out.exchange = form_decode(raw);
      } else if (name == "error") {
        out.error = form_decode(raw);
      }
    }
    start = end + 1;
  }
  return out;
}

std::string sso_listener_response(std::string_view message) {
  std::string body =
      "<!doctype html><meta charset=\"utf-8\"><title>Quillet</title><body "
      "style=\"font-family:system-ui;background:#0b1020;color:#e8edfa;display:grid;place-items:"
      "center;height:100vh;margin:0\"><p style=\"font-size:1.05rem\">";
  body += message;
  body += "</p>";
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace quillet::core
