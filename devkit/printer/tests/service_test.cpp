// The simulator as the terminal meets it: the real executable on a free
// loopback port, spoken to over WebSocket.
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "codec.h"
#include "receipt.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so the child gets
// the same environment.
extern char** environ;

namespace orvelin::printer {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::ip::tcp;
using nlohmann::json;
using Message = nlohmann::ordered_json;

// The Origin header a Client sends unless told otherwise. The printer takes it without an
// `--allow-origin` option.
constexpr const char* kTerminal = "http://orvelin.localhost:47815";

// The executable with its stdout read on a thread of its own.
class PrinterProcess {
 public:
  // memory_mib: the most address space it may take (ulimit -v), 0 for the usual.
  PrinterProcess(const fs::path& out, std::vector<std::string> extra = {}, int memory_mib = 0) {
    // Port 0 lets the system pick a free port, so several printers can run side by side. The real
    // number is read from the first output below.
    std::vector<std::string> args{PRINTER_EXE, "--port", "0", "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The shell takes the word after the script as `$0`, here the printer's path, and the rest as
    // `"$@"`. exec replaces the shell, so pid_ is the printer itself and signals reach it. ulimit
    // counts in KiB, so 400 MiB becomes 409600.
    if (memory_mib > 0)  // two malloc arenas: each reserves 64 MiB of address space
      args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -v " + std::to_string(memory_mib * 1024) +
                                                      " && MALLOC_ARENA_MAX=2 exec \"$0\" \"$@\""});
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn. The closing null ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child: the write end of the pipe becomes its stdout, and it gives
    // up the read end, which belongs to the test.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns an error number and
    // does not throw.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    // The test must let go of its copy of the write end. While that is open, read never reports
    // the end of the output, and joining the reader would hang after the printer has died.
    close(fds[1]);
    // fd is copied into the lambda because fds is a local that is gone once the constructor
    // returns. The thread keeps emptying the pipe, so the printer can't block on a full one.
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buf, n);
        // Wakes waitFor after every piece, as the text it waits for may arrive split over several
        // reads.
        changed_.notify_all();
      }
      close(fd);
    });
    std::string line;
    // The destructor does not run when a constructor throws, and destroying a thread that was not
    // joined ends the whole test program. So the clean-up is done here as well.
    try {
      line = waitFor("listening on ws://127.0.0.1:");
    } catch (...) {
      // Killing comes first: it closes the printer's end of the pipe, which ends the reader's loop
      // and lets join return.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reader_.join();
      throw;
    }
    port_ = static_cast<unsigned short>(std::stoi(line.substr(line.rfind(':') + 1)));
  }

  // wait() sets pid_ to -1 once the process is reaped. The test for that matters, because kill(-1)
  // would signal all processes the user may signal.
  ~PrinterProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }

  unsigned short port() const { return port_; }

  // The first output line containing `text`; fails the test after a generous wait.
  std::string waitFor(const std::string& text) {
    // Searches the output from its beginning, so a line printed before the call is found too. The
    // reverse holds as well: a text that an earlier job logged ends the wait at once, so callers
    // pick one that belongs to their own job.
    std::unique_lock lock(mutex_);
    bool found = changed_.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return output_.find(text) != std::string::npos; });
    if (!found) throw std::runtime_error("no output line with \"" + text + "\" in:\n" + output_);
    // Widens the match to its line: back to just after the previous newline, or to the start of
    // the output when there is none, and forward to the next newline.
    size_t at = output_.find(text);
    size_t start = output_.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return output_.substr(start, output_.find('\n', at) - start);
  }

  void signal(int sig) { kill(pid_, sig); }

  // Returns a copy made under the lock, since the reader thread may be appending at the same time.
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // Gives the exit code, or 128 plus the signal number as a shell does: a process killed by
  // SIGTERM gives 143. Call it once, because the process is reaped here and pid_ is cleared to
  // keep the destructor off a number that may be used again.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  // Started in the constructor's body, when the members below exist, and joined in the
  // destructor's body, before they are destroyed. It uses mutex_, changed_ and output_, so neither
  // may be moved elsewhere.
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Grows for as long as the process runs and is guarded by mutex_.
  std::string output_;
};

// A blocking WebSocket client. A refused connection throws beast::system_error from the
// constructor, which the tests for limits and origins rely on.
class Client {
 public:
  explicit Client(unsigned short port, const char* origin = kTerminal,
                  const std::string& target = "/?origin=192.168.1.20")
      : ws_(ioc_) {
    tcp::resolver resolver(ioc_);
    net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    timeval patience{20, 0};  // a reply that never comes fails the test instead of hanging it
    setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // A null origin leaves the header out, as a program that is not a browser would. The option
    // must be set before the handshake, whose request it alters.
    if (origin)
      ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
        req.set(beast::http::field::origin, origin);
      }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), target);
  }

  // The flag decides whether the message goes out as binary or text. It is set on each call, so a
  // binary message does not affect the next one.
  void send(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    ws_.write(net::buffer(text));
  }

  // Reads one whole message, however many frames it came in. A reply that is not JSON throws and
  // fails the test.
  json receive() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

  // For requests with a single reply. A design request gets two, so its test calls send and
  // receive itself.
  json ask(const std::string& text) {
    send(text);
    return receive();
  }

  // Lets tests send part of a message, or read an error code and a close reason where receive
  // would throw.
  websocket::stream<tcp::socket>& ws() { return ws_; }

 private:
  // Must stay above ws_: the stream is built from it and has to be destroyed before it.
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
};

// Wraps data in the form a `source` member takes. An empty object gives
// `Json=e30=;Encoding=utf-8`.
std::string encode(const json& data) {
  return "Json=" + base64Encode(data.dump()) + ";Encoding=utf-8";
}

// One row of 12 at 3 makes the total of 36. The additional braces around accounts and rows make an
// array of one object; without them the list would be read as the object itself.
json shopData() {
  return {{"retail",
           {{"number", "LS202612140001"},
            {"time", "2026-12-14 10:30:00"},
            {"user", "收银员甲"},
            {"customer", ""},
            {"total", 36},
            {"discount", 0},
            {"actual", 36},
            {"money", 36},
            {"change", 0},
            {"accounts", {{{"name", "现金"}, {"money", 36}}}},
            {"rows", {{{"name", "矿泉水"}, {"spec", ""}, {"unit", "瓶"}, {"nums", 12}, {"price", 3},
                       {"total", 36}, {"serial", ""}}}}}},
          {"shop", {{"name", "奥维林便利店"}, {"footer", "谢谢惠顾"}}}};
}

std::string retailTemplate() {
  std::ifstream in(RETAIL_TEMPLATE);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds a complete valid frame with one entry. Message keeps its members in the order they are
// set, where the plain json type would sort them by name.
std::string job(const std::string& instruct, const std::string& name = "零售单") {
  Message m;
  m["instruct"] = instruct;
  m["name"] = name;
  m["token"] = "key";
  m["templates"] = {{{"source", encode(shopData())}, {"template", retailTemplate()}}};
  return m.dump();
}

// Turns pairs of digits into bytes, so `1B45` becomes 0x1B and 0x45. The bound `i + 1` keeps a
// last single digit from being read as a pair.
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The tests of this suite share one printer and one output folder, so they see each other's files
// and log lines. They therefore use names of their own or count what was added. The frame limit is
// 65,536 bytes, to be passed by a small message.
class PrintService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process number keeps test programs that run at the same time out of each other's folder.
    base_ = fs::temp_directory_path() / ("orvelin-printer-test-" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    printer_ = new PrinterProcess(base_ / "out", {"--max-frame", "65536"});
  }
  static void TearDownTestSuite() {
    // Stops the printer before its folder is removed, so it can't write there afterwards.
    delete printer_;
    fs::remove_all(base_);
  }
  // Gives an empty list for a folder that does not exist. A directory_iterator would throw, and
  // the output folder may not be there before the first print.
  static std::vector<fs::path> files(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
  }
  static inline fs::path base_;
  static inline PrinterProcess* printer_ = nullptr;
};

TEST_F(PrintService, PrintWritesTheReceiptAndAnswersSuccess) {
  Client client(printer_->port());
  // Other tests write to the same folder, so what counts is the growth: two files for one entry,
  // the text and the page.
  size_t before = files(base_ / "out").size();
  json reply = client.ask(job("print"));
  EXPECT_EQ(reply["state"], "success");
  EXPECT_EQ(reply["instruct"], "print");
  EXPECT_TRUE(reply["message"].is_string());

  std::string txt, html;
  for (const auto& f : files(base_ / "out")) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    (f.extension() == ".txt" ? txt : html) = ss.str();
  }
  EXPECT_EQ(files(base_ / "out").size(), before + 2);
  EXPECT_NE(txt.find("奥维林便利店"), std::string::npos);
  EXPECT_NE(txt.find("单号：LS202612140001"), std::string::npos);
  EXPECT_NE(html.find("奥维林便利店"), std::string::npos);
  // The origin in the log is the one from the query in the Client's default target, not the Origin
  // header. waitFor throws if the line does not come, so that is the real check.
  EXPECT_NE(printer_->waitFor("print name=\"零售单\" origin=\"192.168.1.20\" entries=1"), "");
}

TEST_F(PrintService, JobNameCannotLeaveTheOutputFolder) {
  Client client(printer_->port());
  EXPECT_EQ(client.ask(job("print", "../../escape/零售单"))["state"], "success");
  // everything stays inside out/, under a cleaned name
  EXPECT_EQ(files(base_), std::vector<fs::path>{base_ / "out"});
  // In the cleaned name dots and slashes became underscores: the six characters of `../../` give
  // six of them, and the slash after `escape` gives one more.
  bool found = false;
  for (const auto& f : files(base_ / "out"))
    found |= f.filename().string().find("______escape_零售单") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(PrintService, EveryEntryOfAJobIsPrinted) {
  fs::path out = base_ / "out";
  Client client(printer_->port());
  // Parsed back from the finished frame so that single members can be taken out or added.
  Message m = Message::parse(job("print", "两份"));
  m.erase("token");  // a terminal whose server has no key sends none
  m["templates"].push_back({{"source", encode({{"shop", {{"name", "第二家"}}}})}, {"template", "{{shop.name}}"}});
  json reply = client.ask(m.dump());
  EXPECT_EQ(reply["state"], "success");
  std::string log = printer_->waitFor("print name=\"两份\"");
  EXPECT_NE(log.find("entries=2"), std::string::npos);
  // The path follows the arrow at the end of the log line; 4 is the length of ` -> `. Its stem
  // names the job, and the entries add `-1`, `-2` to it.
  std::string html_path = log.substr(log.find(" -> ") + 4);
  std::string stem = fs::path(html_path).stem().string();
  EXPECT_TRUE(fs::exists(out / (stem + "-1.txt")));
  std::ifstream second(out / (stem + "-2.txt"));
  std::string line;
  std::getline(second, line);
  EXPECT_EQ(line, "第二家");

  // a fault in one entry names that entry
  m["templates"][1]["template"] = "@bogus";
  reply = client.ask(m.dump());
  EXPECT_EQ(reply["state"], "warning");
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with("第2份报表：模板第1行"));
}

// One line a job: a receipt can be megabytes.
TEST_F(PrintService, ViewLogsOneSummaryLine) {
  // The target has no query, so the log must show an empty origin.
  Client client(printer_->port(), kTerminal, "/");
  json reply = client.ask(job("view", "预览"));
  EXPECT_EQ(reply["state"], "success");
  EXPECT_EQ(reply["instruct"], "view");
  std::string line = printer_->waitFor("view name=\"预览\" origin=\"\" entries=1");
  EXPECT_TRUE(line.ends_with(" bytes")) << line;
  // The output goes back to the start of the process, so this also holds the jobs of earlier tests
  // to the rule that receipt text stays out of the log.
  EXPECT_EQ(printer_->output().find("单号：LS202612140001"), std::string::npos);
}

TEST_F(PrintService, DocumentAnswersTheHtmlReceipt) {
  Client client(printer_->port());
  json reply = client.ask(job("document"));
  EXPECT_EQ(reply["state"], "success");
  EXPECT_EQ(reply["instruct"], "document");
  EXPECT_EQ(reply["mime"], "text/html");
  auto html = base64Decode(reply["str"].get<std::string>());
  // An ASSERT, because the lines below dereference the result and must not run when decoding
  // failed.
  ASSERT_TRUE(html);
  EXPECT_TRUE(html->starts_with("<!doctype html>"));
  EXPECT_NE(html->find("奥维林便利店"), std::string::npos);
  EXPECT_NE(html->find("80mm"), std::string::npos);
}

// NUL, ESC and BEL in the name: the page's title keeps the text, not the controls.
TEST_F(PrintService, TheNameReachesTheTitleWithoutControlCharacters) {
  Client client(printer_->port());
  // The explicit length carries the text past the NUL. Built from the literal alone, the string
  // would end at `nm`.
  const std::string name("nm\0\x1b[31m<x>\x07", 13);
  auto html = base64Decode(client.ask(job("document", name))["str"].get<std::string>());
  ASSERT_TRUE(html);
  // Only the ESC byte goes. The `[31m` after it is ordinary text and stays, and the angle brackets
  // are escaped.
  EXPECT_NE(html->find("<title>nm[31m&lt;x&gt;</title>"), std::string::npos) << html->substr(0, 120);
  json printed = client.ask(job("print", name));
  ASSERT_EQ(printed["state"], "success");
  // The reply gives the path after a fullwidth colon, which takes three bytes in UTF-8, hence the
  // 3.
  std::string path = printed["message"].get<std::string>().substr(printed["message"].get<std::string>().find("：") + 3);
  std::ifstream page(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(page)), {});
  EXPECT_NE(text.find("<title>nm[31m&lt;x&gt;</title>"), std::string::npos) << path;
}

TEST_F(PrintService, EscAnswersGb18030BytesAsUppercaseHex) {
  Client client(printer_->port());
  json reply = client.ask(job("esc"));
  EXPECT_EQ(reply["state"], "success");
  EXPECT_EQ(reply["instruct"], "esc");
  std::string hex = reply["hex"];
  // Lower case digits would fail here, although unhex would accept them.
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::string bytes = unhex(hex);
  // the title in bold, no initialise (1B 40) or cut: the terminal adds those
  const std::string bold_on("\x1B\x45\x01", 3), bold_off("\x1B\x45\x00", 3);
  // The name is 12 columns wide, so centring on 48 puts 18 spaces before it, and they stand inside
  // the bold part. bold_off needs its explicit length because its last byte is NUL.
  EXPECT_TRUE(bytes.starts_with(bold_on + std::string(18, ' ') + toGb18030("奥维林便利店") + bold_off + "\n"))
      << hex.substr(0, 80);
  EXPECT_NE(bytes.find(toGb18030("单号：LS202612140001") + "\n"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1D\x56"), std::string::npos);
}

// One request brings two replies, the save and then the close, and their order is part of what is
// checked. The id comes back as a number, and the template keeps its final newline.
TEST_F(PrintService, DesignSavesTheTemplateUnchangedThenCloses) {
  Client client(printer_->port());
  Message m;
  m["instruct"] = "design";
  m["id"] = 42;
  m["name"] = "零售单";
  m["source"] = encode(shopData());
  m["template"] = "@title {{shop.name}}\n";
  client.send(m.dump());
  json save = client.receive();
  // Compares the whole object, so a member too many fails as well as a wrong one.
  EXPECT_EQ(save, json({{"state", "success"}, {"instruct", "designSave"}, {"id", 42},
                        {"name", "零售单"}, {"template", "@title {{shop.name}}\n"}}));
  json close = client.receive();
  EXPECT_EQ(close, json({{"state", "success"}, {"instruct", "designClose"}, {"id", 42}}));
}

// A frame with the state and a part of the message it must bring. In the table `error` marks a
// frame whose shape is wrong, such as an absent or mistyped member. `warning` marks a well-formed
// job whose content can't be used, such as undecodable data, a faulty template or an empty list.
struct BadFrame {
  const char* name;
  std::string frame;
  const char* state;
  const char* message;
};

void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.name; }

// Puts one entry into an otherwise valid frame, so the entry alone decides the reply. json::array
// is spelled out to get an array of one.
std::string withEntry(const json& entry, const char* instruct = "print") {
  Message m;
  m["instruct"] = instruct;
  m["name"] = "零售单";
  m["token"] = "";
  m["templates"] = json::array({entry});
  return m.dump();
}

// Built by a function because the frames need encode and dump at run time.
std::vector<BadFrame> badFrames() {
  json good = {{"source", encode(shopData())}, {"template", "x"}};
  // Copies the good entry and replaces a single member, so a case can fail for one reason only.
  auto with = [&](const char* key, json value) {
    json e = good;
    e[key] = value;
    return withEntry(e);
  };
  json no_templates = {{"instruct", "print"}, {"name", "x"}, {"token", ""}};
  json design_without_id = {{"instruct", "design"}, {"name", "x"}, {"source", encode(json::object())}, {"template", ""}};
  return {
      {"not_json", "print please", "error", "not valid JSON"},
      {"not_an_object", "[1,2]", "error", "must be a JSON object"},
      {"no_instruct", R"({"name":"x"})", "error", "missing member `instruct`"},
      {"unknown_instruct", R"({"instruct":"fax","name":"x"})", "error", "unknown instruct \"fax\""},
      {"missing_templates", no_templates.dump(), "error", "missing member `templates`"},
      {"templates_not_array", R"({"instruct":"esc","name":"x","token":"","templates":{}})", "error",
       "`templates` must be an array"},
      {"name_not_string", R"({"instruct":"esc","name":1,"token":"","templates":[]})", "error",
       "`name` must be a string"},
      {"empty_templates", R"({"instruct":"esc","name":"x","token":"","templates":[]})", "warning",
       "`templates` is empty"},
      {"entry_without_template", withEntry({{"source", encode(json::object())}}), "error", "missing member `template`"},
      {"bad_base64", with("source", "Json=@@@@;Encoding=utf-8"), "warning", "not valid Base64"},
      {"unpadded_base64", with("source", "Json=eyJhIjoxfQ;Encoding=utf-8"), "warning", "not valid Base64"},
      {"no_json_prefix", with("source", "eyJhIjoxfQ=="), "warning", "Json=<Base64>;Encoding=utf-8"},
      {"other_encoding", with("source", "Json=e30=;Encoding=gbk"), "warning", "unsupported source encoding gbk"},
      {"data_not_json", with("source", "Json=" + base64Encode("{oops") + ";Encoding=utf-8"), "warning",
       "not valid JSON"},
      {"data_not_object", with("source", encode({1, 2})), "warning", "must be a JSON object"},
      {"template_error", with("template", "ok\n{{#each retail.rows}}\n{{name}}"), "warning",
       "template line 2: {{#each}} is never closed"},
      {"design_without_id", design_without_id.dump(), "error", "missing member `id`"},
  };
}

class BadFrames : public PrintService, public testing::WithParamInterface<BadFrame> {};

// One connection for every case: a bad frame must not cost the terminal its socket.
TEST_F(PrintService, BadFramesAreAnsweredAndTheConnectionStaysUsable) {
  // Opened outside the loop: if a frame closed the connection, the next ask would throw.
  Client client(printer_->port());
  for (const BadFrame& c : badFrames()) {
    SCOPED_TRACE(c.name);
    json reply = client.ask(c.frame);
    EXPECT_EQ(reply["state"], c.state);
    // A reply without a message gives an empty text and a readable failure instead of an
    // exception.
    std::string message = reply.value("message", "");
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // `{}` is valid JSON, so a refusal that speaks of binary shows that the kind of message was
  // checked and not just its content.
  client.send("{}", true);
  json binary = client.receive();
  EXPECT_EQ(binary["state"], "error");
  EXPECT_NE(binary.value("message", "").find("binary"), std::string::npos);

  EXPECT_EQ(client.ask(job("esc"))["state"], "success");
}

TEST_F(PrintService, FrameOverTheLimitClosesOnlyThatConnection) {
  Client big(printer_->port());
  // 70,000 bytes against the suite's limit of 65,536. Spaces do, as the size alone matters.
  big.send(std::string(70000, ' '));
  beast::flat_buffer buffer;
  beast::error_code ec;
  // This form of read stores the error instead of throwing, so the close code can be looked at
  // afterwards.
  big.ws().read(buffer, ec);
  EXPECT_TRUE(ec) << "no reply expected";
  // the server drops the socket right after its close frame
  EXPECT_EQ(big.ws().reason().code, websocket::close_code::too_big);
  printer_->waitFor("frame larger than 65536 bytes");

  Client next(printer_->port());
  EXPECT_EQ(next.ask(job("esc"))["state"], "success");
}

TEST_F(PrintService, OnlyTheTerminalOriginMayConnectFromABrowser) {
  // The refusal comes during the handshake, so the constructor itself throws.
  EXPECT_THROW(Client(printer_->port(), "http://evil.example"), beast::system_error);
  // programs that send no Origin are local processes, not web pages
  Client plain(printer_->port(), nullptr);
  EXPECT_EQ(plain.ask(job("esc"))["state"], "success");
}

TEST(PrintServiceProcess, AHugeJobIsRefusedWithoutHoldingUpOthers) {
  fs::path out = fs::temp_directory_path() / ("orvelin-printer-huge-" + std::to_string(getpid()));
  // Uses a printer of its own with the default frame limit: 64 KiB of text grows by a third in
  // Base64, to about 87 kB, which the suite's printer would reject for its size.
  PrinterProcess printer(out);
  // one long text in a 200-item loop: 12.8 MB of receipt from a 90 kB frame
  json data = {{"long", std::string(64 * 1024, 'x')}, {"items", json::array()}};
  for (int k = 0; k < 200; ++k) data["items"].push_back(k);
  Message m;
  m["instruct"] = "view";
  m["name"] = "大单";
  m["templates"] = {{{"source", encode(data)}, {"template", "{{#each items}}\n{{long}}\n{{/each}}"}}};
  Client big(printer.port());
  auto start = std::chrono::steady_clock::now();
  big.send(m.dump());

  // The big job has been sent but its reply is not read yet, so the plain job is asked while the
  // other may still be at work.
  Client other(printer.port());
  json quick = other.ask(job("esc"));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(quick["state"], "success");
  json refused = big.receive();
  EXPECT_EQ(refused["state"], "warning");
  EXPECT_NE(refused.value("message", "").find("8 MiB"), std::string::npos) << refused.dump();
  // The times are printed for information. No bound is checked, as they depend on the machine.
  std::printf("other client answered after %.1f ms, big job after %.1f ms\n",
              std::chrono::duration<double, std::milli>(waited).count(),
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  fs::remove_all(out);
}

// A job of one entry whose line repeats a 100 kB value 320 times: refused at
// the 8 MiB limit as the line grows, within 400 MiB of address space (it used
// to ask for about 1 GiB).
TEST(PrintServiceProcess, TheOutputLimitHoldsWhileTheOutputGrows) {
  fs::path out = fs::temp_directory_path() / ("orvelin-printer-memory-" + std::to_string(getpid()));
  // The 400 MiB of address space are the point of the test: an allocation far beyond the output
  // limit would fail under them.
  PrinterProcess printer(out, {}, 400);
  std::string line;
  // 320 values of 100 KiB make a single line of about 31 MiB, nearly four times the limit. It has
  // no loop, so the steps can't be what stops it.
  for (int k = 0; k < 320; ++k) line += "{{v}}";
  Message m;
  m["instruct"] = "view";
  m["name"] = "大";
  m["templates"] = {{{"source", encode({{"v", std::string(100 * 1024, 'x')}})}, {"template", line}}};
  Client client(printer.port());
  json reply = client.ask(m.dump());
  EXPECT_EQ(reply["state"], "warning");
  EXPECT_NE(reply.value("message", "").find("8 MiB"), std::string::npos) << reply.dump();
  // A second answer shows that the process outlived the refused job.
  EXPECT_EQ(client.ask(job("esc"))["state"], "success");
  fs::remove_all(out);
}

// Escaping makes text longer ('"' is six bytes in HTML): the page is refused,
// and no file of the job is written.
TEST(PrintServiceProcess, EveryFileStaysWithinTheLimitAfterEscaping) {
  fs::path out = fs::temp_directory_path() / ("orvelin-printer-files-" + std::to_string(getpid()));
  PrinterProcess printer(out);
  Message m;
  m["instruct"] = "print";
  m["name"] = "引号";
  // 1,700 KiB of quotes fit the limit as plain text, but at six bytes each the page would take
  // 10,200 KiB, above the 8,192 allowed.
  m["templates"] = {{{"source", encode({{"v", std::string(1700 * 1024, '"')}})}, {"template", "{{v}}"}}};
  Client client(printer.port());
  json reply = client.ask(m.dump());
  EXPECT_EQ(reply["state"], "warning");
  EXPECT_NE(reply.value("message", "").find("8 MiB"), std::string::npos) << reply.dump();
  // Accepts both a folder that was never made and an empty one. A text file left behind would fail
  // here, though the text by itself was within the limit.
  EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
  EXPECT_EQ(client.ask(job("print"))["state"], "success");
  fs::remove_all(out);
}

// Each entry nests two loops of 440 (under the steps of one receipt), 1,000
// entries a frame, from 8 connections at once: the job's steps run out in its
// second entry, and a plain job beside them is answered.
TEST(PrintServiceProcess, StepsAreCountedPerJob) {
  fs::path out = fs::temp_directory_path() / ("orvelin-printer-steps-" + std::to_string(getpid()));
  PrinterProcess printer(out);
  json items = json::array();
  // 440 items looped twice cost 1 + 440 + 193,600 = 194,041 steps. That leaves 5,959 of the
  // 200,000, so the second entry has to fail.
  for (int k = 0; k < 440; ++k) items.push_back(k);
  json entry = {{"source", encode({{"items", items}})},
                {"template", "{{#each items}}\n{{#each items}}\n{{#if none}}\n{{/if}}\n{{/each}}\n{{/each}}"}};
  Message m;
  m["instruct"] = "view";
  m["name"] = "loops";
  m["templates"] = json(std::vector<json>(1000, entry));
  std::string hostile = m.dump();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 8; ++i) {
    // Held by pointer because a Client can't be moved: its io_context is neither copyable nor
    // movable.
    clients.push_back(std::make_unique<Client>(printer.port()));
    clients.back()->send(hostile);
  }
  Client plain(printer.port());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plain.ask(job("esc"))["state"], "success");
  std::printf("a plain job beside 8 hostile ones: %.0f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  // The replies are read after the plain job is done. Each must blame the second entry: the first
  // would mean a smaller limit, and a later one that steps start afresh for each entry.
  for (auto& c : clients) {
    json reply = c->receive();
    EXPECT_EQ(reply["state"], "warning");
    EXPECT_NE(reply.value("message", "").find("第2份报表：报表过长，超过 200000 步"), std::string::npos) << reply.dump();
  }
  fs::remove_all(out);
}

// 64 connections at once; a message must arrive whole within --frame-time; the
// messages held at once stay under 8 frames' worth.
TEST(PrintServiceProcess, ConnectionsAndPartialFramesAreBounded) {
  fs::path out = fs::temp_directory_path() / ("orvelin-printer-bounds-" + std::to_string(getpid()));
  PrinterProcess printer(out, {"--max-frame", "65536", "--frame-time", "1"});
  {
    // The block ends the life of the 64 clients, which frees their places for the checks that
    // follow.
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 64; ++i) open.push_back(std::make_unique<Client>(printer.port()));
    // The 65th connection fails in its handshake, while the other 64 are still held open.
    EXPECT_THROW(Client(printer.port()), beast::system_error);
    printer.waitFor("connection limit reached (64)");
  }
  // the 64 are gone: room again
  bool room = false;
  // The printer notices the closed connections in its own time, so this tries up to 50 times with
  // 100 ms between, about five seconds in all.
  for (int i = 0; i < 50 && !room; ++i) {
    try {
      room = Client(printer.port()).ask(job("esc"))["state"] == "success";
    } catch (const beast::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_TRUE(room);

  // half a message, then nothing
  Client slow(printer.port());
  // The false says that more frames of this message will follow, so the printer is left waiting
  // for the rest.
  slow.ws().write_some(false, net::buffer(std::string(1000, ' ')));
  auto start = std::chrono::steady_clock::now();
  beast::flat_buffer buffer;
  beast::error_code ec;
  slow.ws().read(buffer, ec);
  EXPECT_TRUE(ec);
  // Ten seconds leave ample room for a slow machine above the frame time of one second, yet stay
  // under the client's own patience of 20.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  printer.waitFor("a message was not complete within 1 s");

  // 8 frames' worth of 64 KiB held: one of nine part-messages is one too many
  std::vector<std::unique_ptr<Client>> partial;
  // Eight parts of 60 KiB come to 491,520 bytes and fit under 8 * 65,536 = 524,288. The ninth
  // brings 552,960.
  for (int i = 0; i < 9; ++i) {
    partial.push_back(std::make_unique<Client>(printer.port()));
    partial.back()->ws().write_some(false, net::buffer(std::string(60 * 1024, ' ')));
  }
  printer.waitFor("messages held at once would pass 524288 bytes");
  int answered = 0, closed = 0;
  for (auto& c : partial) {
    try {
      // The true ends the message. It must follow within the one second of `--frame-time`, counted
      // from the first part, so nothing slow belongs between the loops.
      c->ws().write_some(true, net::buffer(std::string("x")));
      answered += c->receive()["state"] == "error";  // answered: not JSON
    } catch (const beast::system_error&) {
      // Counts the connection that was dropped, whether the write or the read is the first to
      // notice.
      ++closed;
    }
  }
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(closed, 1);
  fs::remove_all(out);
}

TEST(PrintServiceProcess, StopsCleanlyOnSigterm) {
  fs::path out = fs::temp_directory_path() / ("orvelin-printer-stop-" + std::to_string(getpid()));
  // Also shows that `--allow-origin` lets in an origin other than the default one.
  PrinterProcess printer(out, {"--allow-origin", "http://localhost:5173"});
  Client client(printer.port(), "http://localhost:5173");
  EXPECT_EQ(client.ask(job("esc"))["state"], "success");

  printer.signal(SIGTERM);
  beast::flat_buffer buffer;
  beast::error_code ec;
  client.ws().read(buffer, ec);
  // This error means that a close frame arrived, so the client was told of the stop and not just
  // cut off. The code `going_away` gives the reason.
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(client.ws().reason().code, websocket::close_code::going_away);
  // Zero means the process ended by itself; a death by the signal would give 143.
  EXPECT_EQ(printer.wait(), 0);
  // Works after the process has ended, because the output is kept and the reader may still be
  // taking in the last of it.
  printer.waitFor("stopping (signal 15)");
  fs::remove_all(out);
}

}  // namespace
}  // namespace orvelin::printer
