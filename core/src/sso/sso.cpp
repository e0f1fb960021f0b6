/*
 * Builds and reads the text exchanged during a browser sign-in. The start address sends the
 * browser to the server with the callback address and the email percent-encoded in its query. The
 * query that comes back to the callback is split into pairs, and its values are form-decoded into
 * valid UTF-8. The functions share no state and do no I/O; the loopback listener calls the query
 * parser and sends the page built here.
 */
#include "quillet/core/sso.hpp"

#include "quillet/core/hex.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/utf8.hpp"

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
  // The reader is asked once, after all three fields, whether it is still ok, so a partly read
  // record is never returned.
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
  // The base is joined as it stands, so it must not end in a slash; base_url strips those.
  std::string out(base);
  out += "/api/v1/auth/sso/start?redirect=";
  out += percent_encode(callback);
  out += "&email=";
  out += percent_encode(email);
  return out;
}

std::string form_decode(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_digit_value(value[i + 1]) >= 0 &&
               hex_digit_value(value[i + 2]) >= 0) {
      bytes +=
          static_cast<char>(hex_digit_value(value[i + 1]) * 16 + hex_digit_value(value[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // One character may be spread over several escapes, so UTF-8 is repaired only once all bytes are
  // decoded.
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
        // A repeated name overwrites the earlier value, so the last one counts.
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
