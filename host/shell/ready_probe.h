#pragma once
// Script for webkit_web_view_call_async_javascript_function: resolves with the
// wall-clock time (ms since the epoch) at which an enabled, laid-out input
// first holds the focus, 0 when none does within 30 s. The start-up benchmark
// reads it from the terminal's test host and from the bare-window floor alike.
namespace orvelin::shell {

inline constexpr const char* kReadyProbe = R"JS(return await new Promise((resolve) => {
  const check = () => {
    const el = document.activeElement
    if (el && el.tagName === 'INPUT' && !el.disabled && el.getBoundingClientRect().width > 0) resolve(Date.now())
    else requestAnimationFrame(check)
  }
  check()
  setTimeout(() => resolve(0), 30000)
});)JS";

}  // namespace orvelin::shell
