/*
 * Checks how templates and JSON data become receipt lines, and how faulty templates and oversized
 * output are refused. Much of it is table driven: a row gives a template, its data and the
 * expected lines, and one parameterised test renders the row and compares the text. A second table
 * pairs faulty templates with the line number and message that parsing must report. Single tests
 * cover bold, truth values, display width, nesting depth and the budget of steps and bytes, which
 * is used up across renders that are handed the same Budget. The last tests render the retail
 * template read from disk with a full sample sale.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "receipt.h"

namespace orvelin::printer {
namespace {

using nlohmann::json;

// Keeps the text and drops the bold flag, so expected lines can be written as plain strings.
std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// A row of the rendering tables. The name becomes the suffix of the test's name, so it may hold
// only letters, digits and underscores and must be unique within its suite.
struct Case {
  const char* name;
  const char* tpl;
  const char* data;
  std::vector<std::string> lines;
  // Narrow on purpose: at 20 columns the padding can be counted by eye. Rows whose output is
  // longer pass 48, or their line would wrap into two.
  int columns = 20;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderTest : public testing::TestWithParam<Case> {};

// Compares the whole vector, so an extra or lost empty line fails as surely as a wrong character.
TEST_P(RenderTest, Renders) {
  const Case& c = GetParam();
  EXPECT_EQ(texts(render(c.tpl, json::parse(c.data), c.columns)), c.lines);
}

// A path that leads nowhere, a null, an object or an array prints as nothing, and the text around
// it stays. In the control character row, ESC and GS vanish while the tab turns into a space, so
// `A ESC @B GS tab C` gives `A@B C`. The escapes stand in raw strings, so the JSON parser decodes
// them, not the C++ compiler.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, RenderTest,
    testing::Values(
        Case{"nested_path", "店：{{shop.name}}!", R"({"shop":{"name":"A店"}})", {"店：A店!"}},
        Case{"missing_and_containers_print_nothing", "x{{a.b.c}}y{{n}}{{a}}{{l}}",
             R"({"a":{"b":1},"n":null,"l":[1]})", {"xy"}},
        Case{"array_index", "{{rows.1.name}}", R"({"rows":[{"name":"a"},{"name":"b"}]})", {"b"}},
        Case{"numbers", "{{i}} {{f}} {{w}} {{t}}", R"({"i":3,"f":12.5,"w":5.0,"t":true})",
             {"3 12.5 5 true"}},
        Case{"value_not_expanded_again", "{{a}}", R"({"a":"{{b}}","b":"no"})", {"{{b}}"}},
        Case{"control_chars_dropped", "{{a}}", R"({"a":"A\u001b@B\u001d\tC"})", {"A@B C"}},
        Case{"nul_del_and_c1_dropped", "{{a}}", R"({"a":"A\u0000B\u007fC\u0085D"})", {"ABCD"}},
        Case{"newline_in_value_splits", "备注：{{a}}", R"({"a":"x\ny"})", {"备注：x", "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Formats, RenderTest,
    testing::Values(
        Case{"money_rounds_half_away_from_zero", "{{a|money}} {{b|money}} {{c|money}}",
             R"({"a":2.675,"b":-1.005,"c":9.995})", {"2.68 -1.01 10.00"}},
        Case{"money_pads_and_drops_minus_zero", "{{a|money}} {{b|money}} {{c|money}}",
             R"({"a":3,"b":-0.001,"c":1e-7})", {"3.00 0.00 0.00"}},
        Case{"money_big_and_text", "{{a|money}}|{{b|money}}|{{c|money}}|{{d|money}}",
             R"({"a":1e21,"b":"12.5","c":"abc","d":""})", {"1000000000000000000000.00|12.50|abc|"}, 48},
        Case{"num_trims", "{{a|num}} {{b|num}} {{c|num}} {{d|num}}",
             R"({"a":2.5,"b":3,"c":1.23456,"d":0.00004})", {"2.5 3 1.2346 0"}},
        Case{"fixed", "{{a|fixed:1}} {{b|fixed:0}} {{c|fixed:3}}", R"({"a":12.345,"b":2.5,"c":1})",
             {"12.3 3 1.000"}},
        Case{"default", "{{a|default:散客}} {{b|default:散客}} {{c|default:0|money}} {{d|default:-}}",
             R"({"a":"","c":null,"d":"王"})", {"散客 散客 0.00 王"}},
        Case{"missing_money_prints_nothing", "[{{a|money}}]", "{}", {"[]"}},
        Case{"minus_is_exact", "{{a|minus:b}} {{c|minus:d|money}} {{b|minus:a}}",
             R"({"a":0.3,"b":0.1,"c":"100","d":87.65})", {"0.2 12.35 -0.2"}},
        Case{"minus_with_signs_and_texts", "{{a|minus:b}} {{b|minus:a}} {{c|minus:c}}",
             R"({"a":-2.5,"b":"1.25","c":3})", {"-3.75 3.75 0"}},
        Case{"minus_loop_and_outer", "{{#each rows}}\n{{money|minus:cap}}\n{{/each}}",
             R"({"cap":10,"rows":[{"money":12},{"money":9,"cap":1}]})", {"2", "8"}},
        Case{"minus_without_a_number_prints_nothing", "[{{a|minus:b}}][{{a|minus:x}}][{{x|minus:a}}][{{t|minus:a|default:-}}]",
             R"({"a":5,"b":"abc","t":"x"})", {"[][][][-]"}, 48}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that hold a block tag leave no line in the output. `@number` counts from 1 and `@index`
// from 0. A name is looked up in the item first and then outside it: item a has no title and
// prints the outer T, item b prints its own. A loop over an object or an absent name runs zero
// times.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RenderTest,
    testing::Values(
        Case{"each_with_number_and_outer_names",
             "{{#each rows}}\n{{@number}}.{{name}}/{{title}}\n{{/each}}",
             R"({"title":"T","rows":[{"name":"a"},{"name":"b","title":"own"}]})",
             {"1.a/T", "2.b/own"}},
        Case{"nested_each_this_index",
             "{{#each groups}}\n  {{#each items}}\n{{this}}@{{@index}}\n  {{/each}}\n-\n{{/each}}",
             R"({"groups":[{"items":["x","y"]},{"items":[]}]})", {"x@0", "y@1", "-", "-"}},
        Case{"each_over_non_array", "a\n{{#each x}}\nrow\n{{/each}}\n{{#each y}}\nrow\n{{/each}}\nb",
             R"({"x":{"k":1}})", {"a", "b"}},
        Case{"if_else", "{{#if c}}\n有：{{c}}\n{{else}}\n散客\n{{/if}}\n{{#if d}}\n有\n{{else}}\n无\n{{/if}}",
             R"({"c":"王","d":""})", {"有：王", "无"}},
        Case{"nested_if_in_each",
             "{{#each rows}}\n{{name}}\n{{#if serial}}\n  序列号：{{serial}}\n{{/if}}\n{{/each}}",
             R"({"rows":[{"name":"a","serial":"S1,S2"},{"name":"b","serial":""}]})",
             {"a", "  序列号：S1,S2", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Widths are counted in columns, with a Chinese character taking two. `中文` centred in 20 gets (20
// - 4) / 2 = 8 spaces, and for `x` the odd spare column falls on the right, leaving 9 in front.
// The table row adds up to 6 + 1 + 5 + 1 + 7 = 20, with one blank column between cells. In
// `wrap_at_wide_char` the first line ends at 19 columns, because the next character would need
// columns 20 and 21.
INSTANTIATE_TEST_SUITE_P(
    Layout, RenderTest,
    testing::Values(
        Case{"center_right_with_cjk", "@center 中文\n@right ab中\n@title  x ", "{}",
             {"        中文", "                ab中", "         x"}},
        Case{"row_cjk", "@row 合计 | {{t|money}}", R"({"t":12})", {"合计           12.00"}},
        Case{"row_cells_keep_pipes_from_data", "@row {{a}} | {{b}}", R"({"a":"x|y","b":"|"})",
             {"x|y                |"}},
        Case{"row_right_on_wrapped_left", "@row 一二三四五六七八九十甲乙 | 9.00", "{}",
             {"一二三四五六七八九十", "甲乙            9.00"}},
        Case{"row_right_on_own_line", "@row 一二三四五六七八九 | 99.00", "{}",
             {"一二三四五六七八九", "               99.00"}},
        Case{"row_empty_right", "@row 左 | {{none}}", "{}", {"左"}},
        Case{"wrap_at_wide_char", "a一二三四五六七八九十", "{}", {"a一二三四五六七八九", "十"}},
        Case{"rules", "@line\n@line =", "{}", {std::string(20, '-'), std::string(20, '=')}},
        Case{"table_wraps_and_aligns", "@table 6 5> 7^\n@tr 苹果汁饮料 | {{n}} | {{p|money}}",
             R"({"n":2,"p":3.5})", {"苹果汁     2  3.50", "饮料"}},
        Case{"text_lines", "@# comment\n@@at\n\n  indented  \n@left  kept", "{}",
             {"@at", "", "  indented", " kept"}},
        Case{"crlf_and_final_newline", "a\r\nb\r\n", "{}", {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The table tests compare text alone, so the bold flag needs a test of its own.
TEST(Render, TitleIsBoldAndOthersAreNot) {
  auto lines = render("@title 店\n@center 店", json::object(), 10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].bold);
  EXPECT_FALSE(lines[1].bold);
}

// Parses once and renders many times, so this also shows that a Template can be used again with
// other data.
TEST(Render, Truthiness) {
  auto tpl = Template::parse("{{#if v}}\nyes\n{{else}}\nno\n{{/if}}");
  // The row `""` is an empty JSON string, which differs from the text `"0"` in the list below: a
  // string is false only when empty, while a number is false when zero.
  for (const char* falsy : {R"("")", "0", "0.0", "[]", "{}", "null", "false"})
    EXPECT_EQ(texts(tpl.render({{"v", json::parse(falsy)}})), std::vector<std::string>{"no"}) << falsy;
  for (const char* truthy : {R"("0")", "1", "-0.5", "[0]", R"({"a":0})", "true"})
    EXPECT_EQ(texts(tpl.render({{"v", json::parse(truthy)}})), std::vector<std::string>{"yes"}) << truthy;
  // An absent member takes the else branch just as null does.
  EXPECT_EQ(texts(tpl.render(json::object())), std::vector<std::string>{"no"});
}

// Width is neither bytes nor characters: `中文` is six bytes in UTF-8 and two characters, but fills
// four columns.
TEST(DisplayWidth, CountsWideCharactersTwice) {
  EXPECT_EQ(displayWidth("abc"), 3);
  EXPECT_EQ(displayWidth("中文"), 4);
  EXPECT_EQ(displayWidth("ＡＢ："), 6);      // fullwidth forms
  EXPECT_EQ(displayWidth("e\u0301"), 1);    // combining accent
  EXPECT_EQ(displayWidth("×·"), 2);         // ambiguous width counts 1
}

// A faulty template with the one-based line to be blamed and a part of the message, not the whole
// of it.
struct ErrorCase {
  const char* name;
  const char* tpl;
  int line;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class TemplateErrorTest : public testing::TestWithParam<ErrorCase> {};

// FAIL() returns from the test when parsing succeeds. An exception of another type is not caught
// here, and GoogleTest reports it as a failure.
TEST_P(TemplateErrorTest, NamesLineAndMistake) {
  const ErrorCase& c = GetParam();
  try {
    Template::parse(c.tpl, 20);
    FAIL() << "parsed";
  } catch (const TemplateError& e) {
    EXPECT_EQ(e.line(), c.line);
    std::string what = e.what();
    // The line number must stand in the text as well as in line(), since the text is what gets
    // shown.
    EXPECT_NE(what.find("模板第" + std::to_string(c.line) + "行"), std::string::npos) << what;
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TemplateErrorTest,
    testing::Values(
        ErrorCase{"unknown_directive", "ok\n@cetner x", 2, "unknown directive @cetner"},
        ErrorCase{"bare_at", "@", 1, "unknown directive @"},
        ErrorCase{"unclosed_each", "ok\n{{#each rows}}\nx", 2, "{{#each}} is never closed"},
        ErrorCase{"unclosed_if", "{{#if a}}\n{{else}}\nx", 1, "{{#if}} is never closed"},
        ErrorCase{"stray_close", "{{/each}}", 1, "{{/each}} without {{#each}}"},
        ErrorCase{"mismatched_close", "{{#if a}}\n{{/each}}", 2, "{{/each}} without {{#each}}"},
        ErrorCase{"else_outside_if", "{{#each a}}\n{{else}}\n{{/each}}", 2, "{{else}} outside {{#if}}"},
        ErrorCase{"second_else", "{{#if a}}\n{{else}}\n{{else}}\n{{/if}}", 3, "second {{else}}"},
        ErrorCase{"unknown_block", "{{#for rows}}\n{{/for}}", 1, "unknown block tag {{#for rows}}"},
        ErrorCase{"minus_without_path", "{{a|minus:}}", 1, "missing data path"},
        ErrorCase{"block_not_alone", "a {{#if x}} b", 1, "must stand alone"},
        ErrorCase{"block_with_trailer", "{{#if x}} b", 1, "must stand alone"},
        ErrorCase{"unclosed_placeholder", "x\n{{name", 2, "'{{' without '}}'"},
        ErrorCase{"empty_placeholder", "{{ }}", 1, "empty placeholder"},
        ErrorCase{"bad_path", "{{a..b}}", 1, "bad data path: a..b"},
        ErrorCase{"each_without_path", "{{#each}}\n{{/each}}", 1, "missing data path"},
        ErrorCase{"unknown_format", "{{a|euro}}", 1, "unknown format euro"},
        ErrorCase{"bad_fixed", "{{a|fixed:9}}", 1, "fixed: needs"},
        ErrorCase{"table_too_wide", "@table 10 10", 1, "21 columns wide"},
        ErrorCase{"table_empty", "@table", 1, "without column widths"},
        ErrorCase{"table_bad_width", "@table 10 x>", 1, "bad @table column width: x>"},
        ErrorCase{"table_zero_width", "@table 0", 1, "bad @table column width: 0"},
        ErrorCase{"tr_without_table", "@tr a | b", 1, "@tr before any @table"},
        ErrorCase{"tr_cell_count", "@table 5 5\n@tr a", 2, "@tr has 1 cells, @table has 2"},
        ErrorCase{"row_without_pipe", "@row no pipe", 1, "exactly one '|'"},
        ErrorCase{"row_two_pipes", "@row a | b | c", 1, "exactly one '|'"},
        ErrorCase{"line_two_chars", "@line ab", 1, "one character of width 1"},
        ErrorCase{"line_wide_char", "@line 一", 1, "one character of width 1"},
        // checked even where the loop would never run
        ErrorCase{"error_in_empty_loop", "{{#each none}}\n{{a|bogus}}\n{{/each}}", 2, "unknown format bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateLimits, BlocksNestAtMost32Deep) {
  auto nested = [](int depth) {
    std::string t;
    for (int k = 0; k < depth; ++k) t += "{{#if a}}\n";
    for (int k = 0; k < depth; ++k) t += "{{/if}}\n";
    return t;
  };
  EXPECT_NO_THROW(Template::parse(nested(32)));
  try {
    Template::parse(nested(33));
    FAIL() << "parsed";
  } catch (const TemplateError& e) {
    EXPECT_EQ(e.line(), 33);
    EXPECT_NE(std::string(e.what()).find("nested deeper than 32"), std::string::npos);
  }
}

// 1,000 rows looped within themselves make 1,000,000 passes, far beyond the step limit. The inner
// `rows` is found in the outer data because the item is a plain number.
TEST(TemplateLimits, RunawayLoopsStop) {
  json data = {{"rows", json::array()}};
  for (int k = 0; k < 1000; ++k) data["rows"].push_back(k);
  auto tpl = Template::parse("{{#each rows}}\n{{#each rows}}\n{{this}}\n{{/each}}\n{{/each}}");
  EXPECT_THROW(tpl.render(data), std::length_error);
  // The same template with three rows gives 3 * 3 = 9 lines, so the limit depends on the work done
  // and not on the shape of the template.
  data["rows"] = {1, 2, 3};
  EXPECT_EQ(tpl.render(data).size(), 9u);
}

// 200 items of 65,536 bytes come to 13,107,200 bytes, above the limit of 8,388,608.
TEST(TemplateLimits, OutputStopsAtTheByteLimit) {
  json data = {{"long", std::string(64 * 1024, 'x')}, {"items", json::array()}};
  for (int k = 0; k < 200; ++k) data["items"].push_back(k);
  auto tpl = Template::parse("{{#each items}}\n{{long}}\n{{/each}}");
  try {
    tpl.render(data);
    FAIL() << "12.8 MB of text rendered";
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("8 MiB"), std::string::npos) << e.what();
  }
  data["items"] = {1, 2};
  // The division rounds up, because the last piece of a wrapped text takes a line of its own even
  // when it is short.
  EXPECT_EQ(tpl.render(data).size(), 2u * ((64 * 1024 + kPaperColumns - 1) / kPaperColumns));
}

// The steps and the text of a job are one allowance for all its receipts.
TEST(TemplateLimits, ReceiptsOfAJobShareOneBudget) {
  // 400 rows looped twice cost 1 + 400 + 160,000 = 160,401 steps: the outer loop, the inner loops
  // and the `if` blocks. The blocks are empty, so steps are used without any text.
  json data = {{"rows", json::array()}};
  for (int k = 0; k < 400; ++k) data["rows"].push_back(k);
  auto loops = Template::parse("{{#each rows}}\n{{#each rows}}\n{{#if none}}\n{{/if}}\n{{/each}}\n{{/each}}");
  Budget budget;
  EXPECT_TRUE(loops.render(data, budget).empty());  // 160,401 steps of 200,000
  // steps counts down from kMaxSteps. After the first render 39,599 are left, too few for the same
  // template again.
  EXPECT_EQ(budget.steps, kMaxSteps - 160401);
  EXPECT_THROW(loops.render(data, budget), std::length_error);

  auto line = Template::parse("{{long}}");
  json text = {{"long", std::string(5 * 1024 * 1024, 'x')}};
  // A fresh budget, since the one above has been used up. Two texts of 5 MiB make 10 MiB, so the
  // second passes the 8 MiB limit although either would fit alone.
  Budget bytes;
  EXPECT_EQ(line.render(text, bytes).size(), 5u * 1024 * 1024 / kPaperColumns + 1);
  EXPECT_THROW(line.render(text, bytes), std::length_error);
}

// The amounts agree with each other: 30 + 2 * 3 = 36, less 1.5 is 34.5, and 50 paid leaves 15.5 in
// change. There is no member for the change, so the receipt has to work it out.
json retailData() {
  return json::parse(R"({
    "retail": {"id": 7, "number": "LS202612140001", "time": "2026-12-14 10:30:00",
      "customer": "王小明", "people": "", "user": "收银员甲", "warehouse": "主仓",
      "total": 36, "discount": 1.5, "actual": 34.5, "money": 50, "points": 0,
      "accounts": [{"name": "现金", "money": 50}],
      "rows": [
        {"name": "农夫山泉天然饮用水550ml整箱装特惠", "spec": "24瓶", "unit": "箱", "nums": 1,
         "price": 30, "discount": 100, "total": 30, "serial": ""},
        {"name": "Bluetooth Mouse", "spec": "", "unit": "个", "nums": 2, "price": 3,
         "discount": 100, "total": 6, "serial": "SN001,SN002"}],
      "state": 1, "data": ""},
    "shop": {"name": "奥维林便利店", "tel": "010-12345678", "address": "北京市朝阳区", "footer": "谢谢惠顾，欢迎再来"}
  })");
}

// Loads the retail template for each test. RETAIL_TEMPLATE is a path that the build must define.
class RetailTemplate : public testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(RETAIL_TEMPLATE);
    std::stringstream ss;
    ss << in.rdbuf();
    tpl_ = ss.str();
    // A failed assertion in SetUp skips the test body, so a path that can't be read shows up here
    // and not as a list of absent lines.
    ASSERT_FALSE(tpl_.empty());
  }
  std::vector<std::string> lines(const json& data) { return texts(render(tpl_, data)); }
  // Matches a whole line. Looking for a bare label such as `客户：` therefore finds it only when
  // nothing was printed after it.
  static bool has(const std::vector<std::string>& ls, const std::string& line) {
    return std::find(ls.begin(), ls.end(), line) != ls.end();
  }
  std::string tpl_;
};

// The expected spaces follow from 48 columns: the shop name is 12 wide, so (48 - 12) / 2 = 18
// stand before it. In a row of goods the quantity ends at column 26, the price at 37 and the total
// at 48.
TEST_F(RetailTemplate, PrintsTheReceiptWithin48Columns) {
  auto ls = lines(retailData());
  for (const auto& l : ls) EXPECT_LE(displayWidth(l), 48) << l;
  EXPECT_EQ(ls[0], std::string(18, ' ') + "奥维林便利店");
  EXPECT_TRUE(has(ls, "单号：LS202612140001"));
  EXPECT_TRUE(has(ls, "时间：2026-12-14 10:30:00"));
  EXPECT_TRUE(has(ls, "收银：收银员甲"));
  EXPECT_TRUE(has(ls, "客户：王小明"));
  EXPECT_FALSE(has(ls, "导购："));
  EXPECT_TRUE(has(ls, "农夫山泉天然饮用水550ml整箱装特惠"));
  EXPECT_TRUE(has(ls, "24瓶" + std::string(19, ' ') + "1箱" + std::string(6, ' ') + "30.00" +
                          std::string(6, ' ') + "30.00"));
  // With no spec the first cell is blank but keeps its width, so the amounts stay under those of
  // the row above.
  EXPECT_TRUE(has(ls, std::string(23, ' ') + "2个" + std::string(7, ' ') + "3.00" +
                          std::string(7, ' ') + "6.00"));
  EXPECT_TRUE(has(ls, "  序列号：SN001,SN002"));
  EXPECT_TRUE(has(ls, "合计" + std::string(39, ' ') + "36.00"));
  EXPECT_TRUE(has(ls, "优惠" + std::string(40, ' ') + "1.50"));
  EXPECT_TRUE(has(ls, "应收" + std::string(39, ' ') + "34.50"));
  EXPECT_TRUE(has(ls, "实收" + std::string(39, ' ') + "50.00"));
  EXPECT_TRUE(has(ls, "找零" + std::string(39, ' ') + "15.50"));
  EXPECT_TRUE(has(ls, "现金" + std::string(39, ' ') + "50.00"));
  EXPECT_EQ(ls.back(), std::string(15, ' ') + "谢谢惠顾，欢迎再来");
}

// Swaps what the sample sale fills and leaves empty, so each of these three optional lines is seen
// in its other state.
TEST_F(RetailTemplate, LeavesOutEmptyOptionalLines) {
  json data = retailData();
  data["retail"]["customer"] = "";
  data["retail"]["people"] = "导购乙";
  data["retail"]["data"] = "请开发票";
  auto ls = lines(data);
  EXPECT_FALSE(has(ls, "客户："));
  EXPECT_TRUE(has(ls, "导购：导购乙"));
  EXPECT_TRUE(has(ls, "备注：请开发票"));
  // a sheet without rows or shop still prints
  EXPECT_NO_THROW(lines(json::object()));
}

}  // namespace
}  // namespace orvelin::printer
