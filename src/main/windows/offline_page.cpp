/*
 * Replaces a failed top-level navigation with a page built here. Installing the hook moves the
 * context into a handler registered on the web view; each completion event passes the success and
 * cancellation tests, and what remains is rendered and loaded into that same view. Values are
 * escaped before they enter the template, according to where they land: entities for text in the
 * markup, a script literal for the retry address.
 */
#include "src/main/windows/offline_page.h"

#include <utility>

#include "src/main/startup/js_literal.h"

namespace ombel::windows {

const std::string_view OFFLINE_PAGE_HTML =
    "<!doctype html>\n"
    "<html lang=\"fa\" dir=\"rtl\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
    "<title>{title}</title>\n"
    "<style>\n"
    "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
    "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
    "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
    "h1{font-size:22px;margin:0}\n"
    "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}\n"
    ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
    "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
    "color:#fff;font-size:15px;cursor:pointer}\n"
    "small{color:#56657d;direction:ltr}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "<div style=\"font-size:44px\">\U0001F4E1</div>\n"
    "<h1>{title}</h1>\n"
    "<p>به کارسازِ امبلک دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
    "می\u200cکوشیم.</p>\n"
    "<p class=\"en\">The Ombel server cannot be reached. Check the internet connection \u2014 we "
    "retry every 10 seconds.</p>\n"
    "<button id=\"r\">دوباره بکوش \u00b7 Retry</button>\n"
    "<small>{error}</small>\n"
    "</main>\n"
    "<script>var U={retry};function go(){location.replace(U);}\n"
    "document.getElementById('r').onclick=go;setInterval(go,10000);</script>\n"
    "</body>\n"
    "</html>\n";

namespace {

using ombel::startup::js_string_literal;

// The search resumes after the inserted text, so a replacement may contain what it replaces: "&"
// at offset 0 becomes "&amp;" and the next search starts at offset 5.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

struct Slot {
  std::string_view marker;
  std::string_view value;
};

// Copies the page byte by byte and swaps in a value only where a whole marker matches, so the
// braces of the style sheet and script, such as "{margin:0", pass through unchanged.
std::string fill(std::string_view page, std::initializer_list<Slot> slots) {
  std::string out;
  out.reserve(page.size() + 256);
  std::size_t i = 0;
  while (i < page.size()) {
    const Slot* hit = nullptr;
    if (page[i] == '{') {
      for (const Slot& slot : slots) {
        // No marker is a prefix of another, so at most one slot matches and the order of the slots
        // does not matter.
        if (page.substr(i).starts_with(slot.marker)) hit = &slot;
      }
    }
    if (hit) {
      out += hit->value;
      i += hit->marker.size();
    } else {
      out.push_back(page[i++]);
    }
  }
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out(text);
  // The ampersand must go first; after "<" it would turn the fresh "&lt;" into "&amp;lt;".
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  return out;
}

std::string offline_error_line(int web_error_status) {
  return "کدِ خطا \u00b7 error " + std::to_string(web_error_status);
}

std::string offline_retry_literal(std::string_view start_url) {
  std::string literal = js_string_literal(start_url);
  replace_all(literal, "<", "\\u003c");
  return literal;
}

std::string offline_page_html(const OfflinePageContext& context, int web_error_status) {
  const std::string title = html_escape(context.title);
  const std::string error = html_escape(offline_error_line(web_error_status));
  const std::string retry = offline_retry_literal(context.start_url);
  // The slots only view these local strings, which must stay alive until fill has returned its own
  // copy.
  return fill(OFFLINE_PAGE_HTML, {{"{title}", title}, {"{error}", error}, {"{retry}", retry}});
}

void show_offline_page(const OfflinePageContext& context, framework::NativeWebview& sender,
                       const framework::NavigationCompleted& event) {
  if (event.is_success) return;
  // A navigation replaced by a newer one is not a failure to show.
  if (event.web_error_status == framework::web_error_status::operation_canceled) return;
  sender.load_html(offline_page_html(context, event.web_error_status));
}

void install_offline_page_hook(OfflinePageContext context, framework::NativeWebview& webview) {
  webview.set_builtin_error_page_enabled(false);
  // The handler lives inside `webview` and is never removed, so the reference
  // it keeps cannot outlive it.
  framework::NativeWebview* sender = &webview;
  webview.add_navigation_completed(
      [context = std::move(context), sender](const framework::NavigationCompleted& event) {
        show_offline_page(context, *sender, event);
      });
}

}  // namespace ombel::windows
