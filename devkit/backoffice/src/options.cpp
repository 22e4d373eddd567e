#include "options.h"

#include "api.h"

#include <algorithm>
#include <regex>

namespace orvelin::bo {

std::string usage() {
  return R"(orvelin-backoffice: demo back-office server for the Orvelin POS terminal

  --host ADDR            listen address (ORVELIN_BACKOFFICE_HOST, default 127.0.0.1)
  --port N               listen port, 0 for any free one (ORVELIN_BACKOFFICE_PORT, default 8780)
  --db PATH              SQLite database file, created and seeded when new
                         (ORVELIN_BACKOFFICE_DB, default ./orvelin-backoffice.sqlite)
  --demo-password TEXT   password of the account "demo" in a new database
                         (ORVELIN_DEMO_PASSWORD, default demo123)
  --allow-origin ORIGIN  another origin allowed to call with credentials; repeatable
                         (ORVELIN_ALLOWED_ORIGINS, comma-separated; the terminal's
                         http://orvelin.localhost:47815 is always allowed)
  --token-ttl SECONDS    lifetime of a sign-in token (ORVELIN_TOKEN_TTL, default 43200)
  --pos-version X.Y.Z    newest terminal version offered (ORVELIN_POS_VERSION, default 1.0.2)
  --print-template PATH  retail print template for a new database (ORVELIN_PRINT_TEMPLATE)
  --printer URL          print service preset handed to terminals, ws://host:port
                         (ORVELIN_PRINTER, default ws://127.0.0.1:3676)
  --pay-delay-ms N       payment simulator: answer wechat|alipay/pay|query N ms later
                         (ORVELIN_PAY_DELAY_MS, default 0, at most 600000)
  --pay-polls N          payment simulator: a code ending in 2 is paid at the Nth
                         status request (ORVELIN_PAY_POLLS, default 3)
  --captcha-fixed TEXT   tests only: every captcha answer is TEXT
  --stall PATH=MS        fault: requests to the API path PATH (after /api/, e.g.
                         service/goodsScan) are answered MS ms late (1 to 600000);
                         other requests are not held up; repeatable
  --drop PATH            fault: requests to the API path PATH (e.g. retail/save) are
                         carried out, then the connection is closed without an
                         answer; every answer then closes its connection; repeatable
  --help                 this text
)";
}

namespace {

bool parseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty() || s.size() > 12) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

const std::string kPathHint = " (the part after /api/, e.g. retail/save): ";

bool validOrigin(const std::string& o) {
  static const std::regex re(R"(^https?://[A-Za-z0-9.\-]+(:[0-9]{1,5})?$|^https?://\[[0-9A-Fa-f:]+\](:[0-9]{1,5})?$)");
  return std::regex_match(o, re);
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  ParseResult r;
  Options& o = r.options;
  std::vector<std::pair<std::string, std::string>> settings;  // flag name, value
  static const std::map<std::string, std::string> env_names = {
      {"ORVELIN_BACKOFFICE_HOST", "--host"}, {"ORVELIN_BACKOFFICE_PORT", "--port"},
      {"ORVELIN_BACKOFFICE_DB", "--db"},     {"ORVELIN_DEMO_PASSWORD", "--demo-password"},
      {"ORVELIN_TOKEN_TTL", "--token-ttl"},  {"ORVELIN_POS_VERSION", "--pos-version"},
      {"ORVELIN_PRINT_TEMPLATE", "--print-template"}, {"ORVELIN_PRINTER", "--printer"},
      {"ORVELIN_PAY_DELAY_MS", "--pay-delay-ms"}, {"ORVELIN_PAY_POLLS", "--pay-polls"}};
  for (const auto& [name, flag] : env_names)
    if (auto it = env.find(name); it != env.end()) settings.emplace_back(flag, it->second);
  if (auto it = env.find("ORVELIN_ALLOWED_ORIGINS"); it != env.end()) {
    std::string list = it->second;
    size_t pos = 0;
    while (pos <= list.size()) {
      size_t end = list.find(',', pos);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(pos, end - pos);
      if (!item.empty()) settings.emplace_back("--allow-origin", item);
      pos = end + 1;
    }
  }
  static const std::vector<std::string> known = {"--host", "--port", "--db", "--demo-password", "--allow-origin",
                                                 "--token-ttl", "--pos-version", "--print-template", "--printer",
                                                 "--captcha-fixed", "--pay-delay-ms", "--pay-polls", "--stall",
                                                 "--drop"};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--help" || a == "-h") { r.help = true; return r; }
    std::string value;
    if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    } else if (std::find(known.begin(), known.end(), a) != known.end()) {
      if (i + 1 >= args.size()) { r.error = a + " needs a value"; return r; }
      value = args[++i];
    }
    if (std::find(known.begin(), known.end(), a) == known.end()) { r.error = "unknown option " + a; return r; }
    settings.emplace_back(a, value);
  }
  for (const auto& [flag, value] : settings) {
    int64_t n = 0;
    if (flag == "--host") {
      if (value.empty()) { r.error = "--host needs an address"; return r; }
      o.host = value;
    } else if (flag == "--port") {
      if (!parseInt(value, 0, 65535, n)) { r.error = "bad port: " + value; return r; }
      o.port = int(n);
    } else if (flag == "--db") {
      if (value.empty()) { r.error = "--db needs a path"; return r; }
      o.db_path = value;
    } else if (flag == "--demo-password") {
      if (value.empty()) { r.error = "the demo password cannot be empty"; return r; }
      o.demo_password = value;
    } else if (flag == "--allow-origin") {
      // never a wildcard: credentials go only to origins named here
      if (!validOrigin(value)) { r.error = "bad origin (scheme://host[:port]): " + value; return r; }
      if (std::find(o.origins.begin(), o.origins.end(), value) == o.origins.end()) o.origins.push_back(value);
    } else if (flag == "--token-ttl") {
      if (!parseInt(value, 1, 365LL * 24 * 3600, n)) { r.error = "bad token lifetime: " + value; return r; }
      o.token_ttl = n;
    } else if (flag == "--pos-version") {
      if (!std::regex_match(value, std::regex(R"(^[0-9]+(\.[0-9]+)*$)"))) { r.error = "bad version: " + value; return r; }
      o.pos_version = value;
    } else if (flag == "--print-template") {
      o.template_path = value;
    } else if (flag == "--printer") {
      std::smatch m;
      if (!std::regex_match(value, m, std::regex(R"(^(wss?)://([A-Za-z0-9.\-]+):([0-9]{1,5})$)"))) {
        r.error = "bad printer address (ws://host:port): " + value;
        return r;
      }
      o.report_scene = m[1];
      o.report_add = m[2];
      o.report_port = m[3];
    } else if (flag == "--pay-delay-ms") {
      if (!parseInt(value, 0, 600000, n)) { r.error = "bad payment delay (0 to 600000 ms): " + value; return r; }
      o.pay_delay_ms = n;
    } else if (flag == "--pay-polls") {
      if (!parseInt(value, 1, 1000, n)) { r.error = "bad payment poll count (1 to 1000): " + value; return r; }
      o.pay_polls = n;
    } else if (flag == "--stall") {
      size_t eq = value.rfind('=');
      std::string path = eq == std::string::npos ? value : value.substr(0, eq);
      if (eq == std::string::npos || !parseInt(value.substr(eq + 1), 1, 600000, n)) {
        r.error = "bad stall (PATH=MS, MS from 1 to 600000): " + value;
        return r;
      }
      if (!Api::serves(path)) { r.error = "unknown API path for --stall" + kPathHint + path; return r; }
      o.stall_ms[path] = n;
    } else if (flag == "--drop") {
      if (!Api::serves(value)) { r.error = "unknown API path for --drop" + kPathHint + value; return r; }
      o.drop.insert(value);
    } else if (flag == "--captcha-fixed") {
      if (value.empty() || value.size() > 8) { r.error = "--captcha-fixed needs 1 to 8 characters"; return r; }
      o.captcha_fixed = value;
    }
  }
#ifdef ORVELIN_PRINT_TEMPLATE_DEFAULT
  if (o.template_path.empty()) o.template_path = ORVELIN_PRINT_TEMPLATE_DEFAULT;
#endif
  return r;
}

}  // namespace orvelin::bo
