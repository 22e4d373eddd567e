#include <gtest/gtest.h>

#include "origin.h"

namespace orvelin::shell {
namespace {

TEST(OriginOf, Addresses) {
  struct Case {
    const char* uri;
    const char* origin;
  };
  const Case cases[] = {
      {"http://orvelin.localhost:47815/index.html#/console", "http://orvelin.localhost:47815"},
      {"http://orvelin.localhost:47815", "http://orvelin.localhost:47815"},
      {"http://orvelin.localhost/index.html", "http://orvelin.localhost"},
      {"http://orvelin.localhost:80/", "http://orvelin.localhost"},
      {"https://shop.example:443/a", "https://shop.example"},
      {"https://shop.example:8443/a", "https://shop.example:8443"},
      // Look-alikes of the content origin.
      {"http://orvelin.localhost:47815@evil.example/", "http://evil.example"},
      {"http://orvelin.localhost:47815.evil.example/", ""},  // not a port: does not parse
      {"http://orvelin.localhost.evil.example:47815/", "http://orvelin.localhost.evil.example:47815"},
      {"http://orvelin.localhost:47816/", "http://orvelin.localhost:47816"},
      {"https://orvelin.localhost:47815/", "https://orvelin.localhost:47815"},
      // No host: never equal to a web origin.
      {"blob:http://orvelin.localhost:47815/1b2c", ""},
      {"data:text/html,<p>x", ""},
      {"about:blank", ""},
      {"file:///etc/passwd", ""},
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originOf(c.uri), c.origin) << c.uri;
  EXPECT_EQ(originOf(nullptr), "");
}

}  // namespace
}  // namespace orvelin::shell
