/*
 * Carries out one JSON message at a time. A design message gets its template handed back; for the
 * other instructions each entry's source is decoded to data, rendered through its template into a
 * receipt, and the receipts become files, a count, Base64 HTML or hex ESC bytes. Helpers report
 * trouble by throwing, and the catch blocks at the end of handle turn that into a log line and a
 * reply. Calls share only the options, the job counter and the log with its mutex.
 */
#include "jobs.h"

#include <ctime>
#include <fstream>

#include <unictype.h>
#include <unistr.h>

#include "codec.h"

namespace orvelin::printer {

namespace {

using nlohmann::json;
using Reply = nlohmann::ordered_json;

// A job that cannot be carried out; `state` is what the reply says.
struct JobError {
  // This type has no std::exception base, so the general catch in handle does not see it and it
  // needs one of its own.
  std::string state;
  std::string message;
};

// Returns the error and leaves the throw to the caller. The message carries both languages,
// Chinese first and English in brackets.
JobError error(std::string zh, std::string en) { return {"error", zh + " (" + en + ")"}; }
JobError warning(std::string zh, std::string en) { return {"warning", zh + " (" + en + ")"}; }

// The job's page, or a warning when it would be too big.
std::string pageOf(std::string_view title, const std::vector<Receipt>& receipts) {
  // Without this translation the length_error would reach the general catch in handle and be
  // reported as an internal error.
  try {
    return receiptsHtml(title, receipts);
  } catch (const std::length_error& e) {
    throw JobError{"warning", e.what()};
  }
}

std::string jsonText(std::string_view s) {
  // Quoted and escaped, so a line break in a name cannot split a log entry. Bytes that are not
  // UTF-8 are replaced, where the default dump would throw.
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Returns a reference into msg, so msg must outlive whatever the caller binds to the result. A
// missing member and one of the wrong type are both thrown as errors that name the key.
const json& member(const json& msg, const char* key, json::value_t type) {
  auto it = msg.find(key);
  if (it == msg.end())
    throw error(std::string("缺少成员 ") + key, std::string("missing member `") + key + "`");
  bool ok = it->type() == type || (type == json::value_t::number_integer && it->is_number());
  if (!ok) {
    const char* zh = type == json::value_t::string  ? "文本"
                     : type == json::value_t::array ? "数组"
                                                    : "对象";
    const char* en = type == json::value_t::string  ? "a string"
                     : type == json::value_t::array ? "an array"
                                                    : "an object";
    throw error(std::string("成员 ") + key + " 必须是" + zh,
                std::string("member `") + key + "` must be " + en);
  }
  return *it;
}

// "Json=<Base64 of UTF-8 JSON>;Encoding=utf-8" -> the data object.
json decodeSource(std::string_view source) {
  constexpr std::string_view kPrefix = "Json=", kEncoding = ";Encoding=";
  // Searching from the end finds the last marker. It starts with ';', which "Json=" does not
  // contain, so after the prefix test enc is at least 5 and the length taken below cannot wrap
  // around.
  size_t enc = source.rfind(kEncoding);
  if (!source.starts_with(kPrefix) || enc == std::string_view::npos)
    throw warning("数据格式应为 Json=<Base64>;Encoding=utf-8",
                  "source must look like Json=<Base64>;Encoding=utf-8");
  std::string encoding(source.substr(enc + kEncoding.size()));
  for (char& c : encoding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (encoding != "utf-8")
    throw warning("不支持的数据编码 " + encoding, "unsupported source encoding " + encoding);
  auto bytes = base64Decode(source.substr(kPrefix.size(), enc - kPrefix.size()));
  if (!bytes) throw warning("数据不是有效的Base64", "source is not valid Base64");
  // With exceptions off, bad input comes back as a discarded value. An empty Base64 part decodes
  // to no bytes and ends here too.
  json data = json::parse(*bytes, nullptr, false);
  if (data.is_discarded()) throw warning("数据不是有效的JSON", "source data is not valid JSON");
  if (!data.is_object()) throw warning("数据必须是JSON对象", "source data must be a JSON object");
  return data;
}

// Appends to `out`, refusing as soon as it would pass kMaxReceiptBytes.
void appendHtml(std::string& out, std::string_view s) {
  auto add = [&out](std::string_view piece) {
    // The test comes before the append, so a refused piece adds nothing; text that reaches the
    // limit exactly still fits.
    if (out.size() + piece.size() > kMaxReceiptBytes) throw std::length_error(receiptTooBig());
    out += piece;
  };
  for (char c : s) {
    switch (c) {
      case '&': add("&amp;"); break;
      case '<': add("&lt;"); break;
      case '>': add("&gt;"); break;
      case '"': add("&quot;"); break;
      default: add(std::string_view(&c, 1));
    }
  }
}

// The text without control characters (C0, DEL, C1), which have no place in a
// title or a log.
std::string printable(std::string_view s) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    ucs4_t uc = 0;
    int len = u8_mbtouc(&uc, p + i, s.size() - i);
    // The test works on decoded code points because bytes 0x80 to 0x9F also occur inside ordinary
    // UTF-8 characters. A byte-wise filter would tear those apart.
    if (!(uc < 0x20 || (uc >= 0x7F && uc < 0xA0))) out += s.substr(i, len);
    i += len;
  }
  return out;
}

// Escapes the same four characters as appendHtml but without a limit; the title's length is caught
// by the size check at the end of receiptsHtml.
std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string receiptText(const Receipt& receipt) {
  std::string text;
  // Plain text has no way to show bold, so only the characters and line ends are kept.
  for (const Line& l : receipt) text += l.text + "\n";
  return text;
}

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the tm given to it, whereas localtime may share one buffer between threads,
  // and handle can run on several at once.
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffer, so a failed last write shows in the stream state before it is
  // tested.
  out.close();
  if (!out)
    throw error("无法写入文件 " + path.string(), "cannot write " + path.string());
}

}  // namespace

std::string safeFilePart(std::string_view text) {
  std::string out;
  size_t count = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  // The limit is 40 characters, not bytes, so a multi-byte character is not cut in half.
  for (size_t i = 0; i < text.size() && count < 40; ++count) {
    ucs4_t uc = 0;
    int len = u8_mbtouc(&uc, p + i, text.size() - i);
    // Path separators, dots and blanks become '_': "a/b.txt" gives "a_b_txt". U+FFFD, which
    // u8_mbtouc reports for malformed input, is replaced as well.
    bool keep = uc != 0xFFFD && (uc_is_alnum(uc) || uc == '-' || uc == '_');
    out += keep ? std::string(text.substr(i, len)) : "_";
    i += len;
  }
  return out.empty() ? "job" : out;
}

std::string receiptsHtml(std::string_view title, const std::vector<Receipt>& receipts) {
  // With Noto Sans Mono CJK (half-width glyphs 0.5 em) 3 mm type makes the
  // 48 columns 72 mm wide, inside 80 mm paper with 4 mm margins.
  std::string html =
      "<!doctype html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      htmlEscape(printable(title)) +
      "</title>\n<style>\n"
      "@page { size: 80mm auto; margin: 0 }\n"
      "body { margin: 0; padding: 4mm 0; background: #e8e8e8 }\n"
      ".receipt { width: 80mm; box-sizing: border-box; margin: 0 auto 6mm; padding: 4mm;"
      " background: #fff; color: #000;"
      " font: 3mm/1.4 \"Noto Sans Mono CJK SC\", monospace }\n"
      "@media print { body { padding: 0; background: none }"
      " .receipt { margin: 0; break-after: page } }\n"
      "</style>\n</head>\n<body>\n";
  // The receipt text is measured while it is appended, so an oversized job stops early instead of
  // building the whole page first.
  for (const Receipt& r : receipts) {
    // <pre>: the lines keep their columns even where a page policy drops the
    // style sheet (a document the terminal opens from its own origin)
    html += "<pre class=\"receipt\">";
    for (const Line& l : r) {
      if (l.bold) html += "<b>";
      appendHtml(html, l.text);
      html += l.bold ? "</b>\n" : "\n";
    }
    html += "</pre>\n";
  }
  html += "</body>\n</html>\n";
  // The tags and the closing lines are added without a check, so the finished page is measured
  // once more.
  if (html.size() > kMaxReceiptBytes) throw std::length_error(receiptTooBig());
  return html;
}

std::string receiptsEsc(const std::vector<Receipt>& receipts, EscEncoding encoding) {
  // The lengths are given because kBoldOff ends in a NUL byte, which a plain C string constructor
  // would take as the end and drop.
  static const std::string kBoldOn("\x1B\x45\x01", 3), kBoldOff("\x1B\x45\x00", 3);
  std::string out;
  for (size_t k = 0; k < receipts.size(); ++k) {
    // Four empty lines between receipts, none before the first or after the last.
    if (k > 0) out += "\n\n\n\n";
    for (const Line& l : receipts[k])
      out += l.bold ? kBoldOn + l.text + kBoldOff + "\n" : l.text + "\n";
  }
  // The command bytes are ASCII, which GB18030 keeps as it is.
  return encoding == EscEncoding::Gb18030 ? toGb18030(out) : out;
}

// The log is kept by reference, so the stream must outlive the handler.
JobHandler::JobHandler(JobOptions options, std::ostream& log)
    : options_(std::move(options)), log_(log) {}

std::vector<std::string> JobHandler::handle(std::string_view frame, std::string_view origin) {
  // Declared outside the try so that the catch blocks can use whatever had been read before the
  // failure.
  std::string instruct;
  std::string log_head = "?";
  try {
    json msg = json::parse(frame, nullptr, false);
    if (msg.is_discarded()) throw error("消息不是有效的JSON", "frame is not valid JSON");
    if (!msg.is_object()) throw error("消息必须是JSON对象", "frame must be a JSON object");
    instruct = member(msg, "instruct", json::value_t::string).get<std::string>();
    log_head = instruct;

    if (instruct == "design") {
      auto id_it = msg.find("id");
      if (id_it == msg.end() || !(id_it->is_number() || id_it->is_string()))
        throw error("缺少成员 id（文本或数字）", "missing member `id` (string or number)");
      const json& id = *id_it;
      const auto& name = member(msg, "name", json::value_t::string).get_ref<const std::string&>();
      const auto& tpl = member(msg, "template", json::value_t::string);
      // The decoded data is dropped; the call is made for its checks, so a design message with a
      // bad source gets a warning.
      decodeSource(member(msg, "source", json::value_t::string).get_ref<const std::string&>());
      std::lock_guard lock(log_mutex_);
      log_ << "design name=" << jsonText(name) << " origin=" << jsonText(origin) << " id=" << id.dump()
           << std::endl;
      // The simulator has no designer: the template comes back saved as it was.
      Reply save{{"state", "success"}, {"instruct", "designSave"}, {"id", id}, {"name", name},
                 {"template", tpl}};
      Reply close{{"state", "success"}, {"instruct", "designClose"}, {"id", id}};
      // Two frames, and their order matters: the save comes before the close.
      return {save.dump(), close.dump()};
    }
    if (instruct != "print" && instruct != "view" && instruct != "document" && instruct != "esc")
      throw error("未知指令 " + instruct, "unknown instruct " + jsonText(instruct));

    const auto& name = member(msg, "name", json::value_t::string).get_ref<const std::string&>();
    // `token` is not checked, nor required: a terminal whose server has no key leaves it out.
    const json& templates = member(msg, "templates", json::value_t::array);
    // From here on log lines name the whole job; a failure before this point logs only the
    // instruct, or "?" when that was not read.
    log_head = instruct + " name=" + jsonText(name) + " origin=" + jsonText(origin) +
               " entries=" + std::to_string(templates.size());
    if (templates.empty()) throw warning("没有要打印的报表", "`templates` is empty");

    std::vector<Receipt> receipts;
    Budget budget;  // steps and text of the whole job, not of each entry
    for (size_t k = 0; k < templates.size(); ++k) {
      // The entry number is put in front of messages only when there are several entries, counted
      // from 1.
      std::string which = templates.size() > 1 ? "第" + std::to_string(k + 1) + "份报表：" : "";
      try {
        const json& entry = templates[k];
        if (!entry.is_object())
          throw error("templates 的元素必须是对象", "each element of `templates` must be an object");
        json data = decodeSource(member(entry, "source", json::value_t::string).get<std::string>());
        const auto& tpl = member(entry, "template", json::value_t::string).get_ref<const std::string&>();
        receipts.push_back(Template::parse(tpl, options_.columns).render(data, budget));
      } catch (const TemplateError& e) {
        throw JobError{"warning", which + e.what()};
      } catch (const std::length_error& e) {
        throw JobError{"warning", which + e.what()};
      } catch (JobError& e) {
        // Caught by non-const reference and rethrown with a bare throw, so the same object travels
        // on with the longer message and its state unchanged.
        e.message.insert(0, which);
        throw;
      }
    }

    Reply reply{{"state", "success"}, {"instruct", instruct}};
    std::string log_tail;
    if (instruct == "print") {
      std::error_code ec;
      // A folder that already exists is no error, so this can run for each print job.
      std::filesystem::create_directories(options_.out_dir, ec);
      if (ec)
        throw error("无法创建输出目录 " + options_.out_dir.string(),
                    "cannot create " + options_.out_dir.string() + ": " + ec.message());
      std::string html = pageOf(name, receipts);  // before any file is written
      char seq[16];
      // The atomic counter keeps file names apart when jobs of one name fall in the same second.
      // It starts at 0001 for each handler; four digits is a minimum width, so 10000 simply prints
      // longer.
      std::snprintf(seq, sizeof seq, "%04llu", static_cast<unsigned long long>(jobs_.fetch_add(1) + 1));
      std::string base = stamp() + "-" + seq + "-" + safeFilePart(name);
      // Two receipts give base-1.txt and base-2.txt beside a single base.html that holds both. A
      // write that fails throws and leaves the files already written in place.
      for (size_t k = 0; k < receipts.size(); ++k)
        writeFile(options_.out_dir / (base + "-" + std::to_string(k + 1) + ".txt"),
                   receiptText(receipts[k]));
      auto page = options_.out_dir / (base + ".html");
      writeFile(page, html);
      reply["message"] = "已打印 " + std::to_string(receipts.size()) + " 份：" + page.string();
      log_tail = " -> " + page.string();
    } else if (instruct == "view") {
      reply["message"] = "已预览 " + std::to_string(receipts.size()) + " 份";
      // a summary: the receipt itself could be megabytes
      std::size_t lines = 0;
      for (const Receipt& r : receipts) lines += r.size();
      log_tail = " -> " + std::to_string(lines) + " lines, " + std::to_string(kMaxReceiptBytes - budget.bytes) + " bytes";
    } else if (instruct == "document") {
      reply["str"] = base64Encode(pageOf(name, receipts));
      reply["mime"] = "text/html";
    } else {
      // Only "esc" can arrive here, since other names were refused before rendering.
      reply["hex"] = hexUpper(receiptsEsc(receipts, options_.esc));
    }
    // The lock covers just the log line, so jobs on other threads render and write files in
    // parallel.
    std::lock_guard lock(log_mutex_);
    log_ << log_head << log_tail << std::endl;
    return {reply.dump()};
  } catch (const JobError& e) {
    // Locks taken inside the try are released by unwinding before a catch block runs, so taking
    // the same mutex again does not deadlock.
    std::lock_guard lock(log_mutex_);
    log_ << log_head << " " << e.state << ": " << e.message << std::endl;
    Reply reply{{"state", e.state}};
    if (!instruct.empty()) reply["instruct"] = instruct;
    reply["message"] = e.message;
    // An exception thrown here would not be caught by the block below and would leave handle, so
    // bytes that are not UTF-8 are replaced instead.
    return {reply.dump(-1, ' ', false, json::error_handler_t::replace)};
  } catch (const std::exception& e) {
    std::lock_guard lock(log_mutex_);
    log_ << log_head << " error: " << e.what() << std::endl;
    // Catches library failures such as bad_alloc or a JSON exception; this reply carries no
    // instruct.
    Reply reply{{"state", "error"}, {"message", std::string("打印服务内部错误 (internal error: ") + e.what() + ")"}};
    return {reply.dump(-1, ' ', false, json::error_handler_t::replace)};
  }
}

}  // namespace orvelin::printer
