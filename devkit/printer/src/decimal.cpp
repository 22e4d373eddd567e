/*
 * Does decimal arithmetic on digit strings, without passing through binary floating point. A
 * number is held as its digits plus a scale, the count of digits after the point. Subtraction
 * builds on rounding: it brings both sides to the same scale, drops the points and works column by
 * column from the right. Text that is not a number travels through both functions as an empty
 * string.
 */
#include "decimal.h"

#include <algorithm>

namespace orvelin::printer {

std::string roundDecimal(std::string_view text, int places) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  int scale = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone is not a number, while "5." and ".5" are. Whatever stopped the loop
  // must be an exponent.
  if (digits.empty()) return {};
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return {};
    std::string_view exp = text.substr(i + 1);
    bool exp_negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
    // At most three exponent digits, which also bounds the zeros appended below.
    if (exp.empty() || exp.size() > 3 || exp.find_first_not_of("0123456789") != std::string_view::npos)
      return {};
    int e = std::stoi(std::string(exp));
    // A positive exponent moves the point right: "1.5e3" has scale 1 - 3 = -2, so "15" gains two
    // zeros and becomes 1500.
    scale += exp_negative ? e : -e;
  }
  if (scale < 0) {
    digits.append(-scale, '0');
    scale = 0;
  }
  // at least one digit before the point
  if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale <= places) {
    digits.append(places - scale, '0');
  } else {
    // For "2.345" at 2 places the digits are 2345 and the scale is 3, so keep is 3. The dropped
    // digit 5 rounds 234 up to 235, giving "2.35".
    size_t keep = digits.size() - (scale - places);
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      // The carry runs through trailing nines: 999 becomes 000, then gets a leading 1, so "9.995"
      // gives "10.00".
      size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
      if (k == 0) digits.insert(digits.begin(), '1');
      else ++digits[k - 1];
    }
  }
  if (digits.size() < static_cast<size_t>(places) + 1)
    digits.insert(0, places + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - places);
  // Strips leading zeros but leaves one digit: for all zeros the search gives npos, and size() - 1
  // wins.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string result = whole;
  if (places > 0) result += "." + digits.substr(digits.size() - places);
  // A value that rounds to zero loses its minus: "-0.004" at 2 places is "0.00".
  if (negative && digits.find_first_not_of('0') != std::string::npos) result.insert(0, "-");
  return result;
}

// Both sides are brought to kPlaces decimals and subtracted digit by digit,
// so money stays exact.
std::string subtractDecimal(std::string_view a, std::string_view b) {
  constexpr int kPlaces = 8;
  // Without its point the text is a whole number of 0.00000001 units, its sign kept apart.
  auto scaled = [](std::string_view text, bool& negative) {
    std::string r = roundDecimal(text, kPlaces);
    negative = !r.empty() && r[0] == '-';
    if (negative) r.erase(0, 1);
    r.erase(std::remove(r.begin(), r.end(), '.'), r.end());
    return r;
  };
  bool an = false, bn = false;
  std::string x = scaled(a, an), y = scaled(b, bn);
  if (x.empty() || y.empty()) return {};
  // One column more than the longer side, so a final carry has room.
  size_t width = std::max(x.size(), y.size()) + 1;
  x.insert(0, width - x.size(), '0');
  y.insert(0, width - y.size(), '0');
  // a - b: magnitudes add when the signs differ, else the smaller comes off the larger
  bool negative;
  std::string digits(width, '0');
  if (an != bn) {
    negative = an;
    int carry = 0;
    for (size_t k = width; k-- > 0;) {
      int d = (x[k] - '0') + (y[k] - '0') + carry;
      digits[k] = char('0' + d % 10);
      carry = d / 10;
    }
  } else {
    bool swap = x < y;  // same width: text order is number order
    if (swap) std::swap(x, y);
    // 3 - 5 swaps and turns negative; -3 - (-5) swaps too, but two reversals cancel and give 2.
    negative = an != swap;
    int borrow = 0;
    for (size_t k = width; k-- > 0;) {
      int d = (x[k] - '0') - (y[k] - '0') - borrow;
      borrow = d < 0;
      digits[k] = char('0' + (d + 10) % 10);
    }
  }
  std::string whole = digits.substr(0, width - kPlaces), fraction = digits.substr(width - kPlaces);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string result = fraction.empty() ? whole : whole + "." + fraction;
  if (negative && result != "0") result.insert(0, "-");
  return result;
}

}  // namespace orvelin::printer
