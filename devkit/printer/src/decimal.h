// Decimal numbers as text, exact where binary floating point is not: the
// renderer's money and quantity formats.
#pragma once

#include <string>
#include <string_view>

namespace orvelin::printer {

// The number in `text` (plain or exponent notation) rounded to `places`
// decimals, halves away from zero; empty when `text` is not a number.
std::string roundDecimal(std::string_view text, int places);

// a - b of two number texts, exact to 8 decimals, trailing zeros dropped;
// empty when either is not a number.
std::string subtractDecimal(std::string_view a, std::string_view b);

}  // namespace orvelin::printer
