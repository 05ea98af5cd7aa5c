#include "vault/canonical_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "main/unicode_text.h"
#include "main/utf8.h"

namespace lw {
namespace {

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// The shortest digits that read back as `value`, laid out as decimal text when the
// exponent is moderate and as "<d>[.<ddd>]e<exp>" otherwise; whole numbers keep ".0".
void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {  // JSON has no such numbers; writers emit null for them
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  // text is "d[.ddd]e[+-]xx": split into the digits and the decimal exponent.
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point: 10^(point-1) <= v < 10^point
  if (point >= length && point <= 16) {
    // Whole number: all digits, zeros up to the point, then ".0".
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
}

void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      // nlohmann keeps object members in a std::map, whose std::string keys compare as
      // unsigned bytes: iteration order is byte order already.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, member);
      }
      out.push_back('}');
      break;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<Json::number_integer_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<Json::number_unsigned_t>());
      break;
    case Json::value_t::number_float:
      append_double(out, value.get<double>());
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    default:  // null, and the binary and discarded kinds that parsed JSON never holds
      out += "null";
      break;
  }
}

// How a value's canonical text begins, which decides what it can equal: null also stands
// for the kinds written as "null" (binary, discarded, and numbers JSON cannot hold).
enum class Form { Null, Boolean, Integer, Float, String, Array, Object };

Form form_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return Form::Object;
    case Json::value_t::array: return Form::Array;
    case Json::value_t::string: return Form::String;
    case Json::value_t::boolean: return Form::Boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Form::Integer;
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>()) ? Form::Float : Form::Null;
    default: return Form::Null;
  }
}

// Texts are equal as written: byte for byte, or, when either is not valid UTF-8, once each
// has had its invalid sequences replaced as append_string does.
bool same_text(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (is_valid_utf8(a) && is_valid_utf8(b)) return false;
  return utf8_lossy(a) == utf8_lossy(b);
}

// Integers are written in plain decimal, so equal texts are equal values, whatever their
// signedness in memory.
bool same_integer(const Json& a, const Json& b) {
  // is_number_integer() holds for unsigned numbers too; only the signed kind can be negative.
  const auto negative = [](const Json& n) {
    return n.type() == Json::value_t::number_integer && n.get<Json::number_integer_t>() < 0;
  };
  const bool a_negative = negative(a);
  const bool b_negative = negative(b);
  if (a_negative || b_negative) {
    return a_negative && b_negative &&
           a.get<Json::number_integer_t>() == b.get<Json::number_integer_t>();
  }
  return a.get<Json::number_unsigned_t>() == b.get<Json::number_unsigned_t>();
}

// Shortest round-trip digits: two finite doubles share a text exactly when they are the same
// double; 0.0 and -0.0 are written apart.
bool same_float(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool equal_values(const Json& a, const Json& b) {
  const Form form = form_of(a);
  if (form != form_of(b)) return false;
  switch (form) {
    case Form::Null: return true;
    case Form::Boolean: return a.get<bool>() == b.get<bool>();
    case Form::Integer: return same_integer(a, b);
    case Form::Float: return same_float(a.get<double>(), b.get<double>());
    case Form::String:
      return same_text(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
    case Form::Array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal_values(a[i], b[i])) return false;
      }
      return true;
    }
    case Form::Object: {
      const auto& left = a.get_ref<const Json::object_t&>();
      const auto& right = b.get_ref<const Json::object_t&>();
      if (left.size() != right.size()) return false;
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (!same_text(l->first, r->first) || !equal_values(l->second, r->second)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

bool canonically_equal(const Json& a, const Json& b) { return equal_values(a, b); }

std::string canonical_json(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace lw
