#pragma once
// Prepares an HTML page of the built web content for the content security
// policy: marks its inline style elements and its script elements with an
// absolute source address with nonce tokens, and collects the text of every
// script element for hashing.
#include <string>
#include <string_view>
#include <vector>

namespace orvelin::assets {

inline constexpr std::string_view kScriptNonceAttribute = "nonce=\"__SCRIPT_NONCE__\"";
inline constexpr std::string_view kStyleNonceAttribute = "nonce=\"__STYLE_NONCE__\"";

struct MarkedPage {
  std::string html;                      // the page with the nonce attributes added
  std::vector<std::string> scriptTexts;  // text of each script element, in document order
};

MarkedPage markPage(std::string_view html);

}  // namespace orvelin::assets
