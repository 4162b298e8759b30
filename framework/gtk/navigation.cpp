// The web view's load state: the program's own loads, the navigation rules at each decision,
// how a load ends, and the reload after the web process ended.
#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>

#include "framework/crash_reload.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/web_error_status.h"
#include "framework/navigation_rules.h"
#include "weburl/url.h"

namespace framework::gtk {
namespace {

// The engine writes an address in its own normal form, which may differ from the text the
// program asked for.
bool same_address(const std::string& asked, const std::string& requested) {
  if (asked == requested) return true;
  auto parsed = weburl::parse(asked);
  return parsed && parsed->href() == requested;
}

// True when the server asks for the answer to be saved rather than shown.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

}  // namespace

void GtkEngineWindow::load_own_uri(const std::string& uri) {
  if (!view_) return;
  if (loading_) superseded_ = true;
  own_uri_ = uri;
  own_html_.reset();
  webkit_web_view_load_uri(view_, uri.c_str());
}

void GtkEngineWindow::load_own_html(std::string_view html) {
  if (!view_) return;
  if (loading_) superseded_ = true;
  own_uri_.reset();
  own_html_ = std::string(html);
  // No base address: the page is about:blank, which no permission admits.
  webkit_web_view_load_html(view_, own_html_->c_str(), nullptr);
}

void GtkEngineWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->load_failed_ = false;
      self->tls_failed_ = false;
      self->load_status_ = web_error_status::unknown;
      self->loading_ = true;
      self->provisional_ = true;
      self->superseded_ = false;
      self->became_download_ = false;
      self->refused_redirect_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      // From here on calls come from the new document; until now the old one
      // still ran, under the old address.
      const char* uri = webkit_web_view_get_uri(view);
      if (auto events = self->events()) events->load_committed(uri ? uri : "");
      self->provisional_ = false;
      // The program's own page text commits as about:blank.
      auto html = std::exchange(self->own_html_, std::nullopt);
      self->committed_html_.reset();
      if (uri && std::string_view(uri) == "about:blank") self->committed_html_ = std::move(html);
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      self->loading_ = false;
      self->provisional_ = false;
      // A redirect our rules refused loaded nothing: the document stays, as for any refusal.
      const bool refused = std::exchange(self->refused_redirect_, false);
      if (self->native_ && !refused) {
        self->native_->completed(NavigationCompleted{
            .is_success = !self->load_failed_,
            .web_error_status = self->load_failed_ ? self->load_status_ : 0,
        });
      }
      break;
    }
    default:
      break;
  }
}

gboolean GtkEngineWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                      gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  if (!self->tls_failed_) {
    self->load_status_ = web_error_status_for(
        error, {.superseded = self->superseded_, .became_download = self->became_download_});
  }
  self->load_failed_ = true;
  // TRUE keeps WebKit's own error page away.
  return self->native_ && !self->native_->error_page_enabled();
}

gboolean GtkEngineWindow::on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*,
                                          GTlsCertificateFlags errors, gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  self->tls_failed_ = true;
  self->load_failed_ = true;
  self->load_status_ = web_error_status_for_tls(errors);
  return FALSE;  // "load-failed" follows and decides about the error page
}

gboolean GtkEngineWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  self->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                          type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  return TRUE;
}

gboolean GtkEngineWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  if (!loading_ || !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return FALSE;
  }
  // A file the server offers, or one the view cannot show, is downloaded, as a browser does.
  // The engine tells of the download only after it has ended the load as "interrupted by
  // policy change", which without a download is what a refused proxy tunnel gives; so the
  // load learns of it here. An error answer that cannot be shown is no file: the engine
  // drops it and the load is judged as failed.
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool shown = webkit_response_policy_decision_is_mime_type_supported(decision);
  const bool error_status = webkit_uri_response_get_status_code(response) >= 400;
  if (!is_attachment(response) && (shown || error_status)) return FALSE;
  became_download_ = true;
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void GtkEngineWindow::decide_navigation(WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw_uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = raw_uri ? raw_uri : "";
  const bool redirect = webkit_navigation_action_is_redirect(action);
  // The program's own load is the first decision for exactly the address it asked for (its
  // page text shows as about:blank); a redirect of it is the server's doing, not ours.
  bool own = false;
  if (!redirect && own_uri_ && same_address(*own_uri_, uri)) {
    own = true;
    own_uri_.reset();
  }
  auto events = this->events();
  const NavigationVerdict verdict =
      events ? events->navigation_requested({
                   .url = uri,
                   .from_program = own,
                   .from_local_page = false,
                   .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
               })
             : NavigationVerdict::refuse;
  if (verdict == NavigationVerdict::load) {
    if (provisional_ && !redirect && !new_window) superseded_ = true;
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  if (loading_ && redirect) refused_redirect_ = true;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (verdict == NavigationVerdict::open_outside && window_) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window_, uri.c_str(), GDK_CURRENT_TIME, &error)) {
      std::fprintf(stderr, "no program opens this address: %s\n",
                   error ? error->message : "unknown error");
    }
    if (error) g_error_free(error);
  }
}

void GtkEngineWindow::on_web_process_terminated(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  // Only an end the program did not ask for.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* self = static_cast<GtkEngineWindow*>(data);
  if (self->crash_reload_source_) return;
  self->loading_ = false;
  self->provisional_ = false;
  const auto now = std::chrono::steady_clock::now();
  const auto wait = crash_reload_wait(self->last_crash_reload_, now);
  if (wait.count() == 0) {
    self->reload_after_crash();
    return;
  }
  // A page that takes its web process down every time is tried again no faster than the
  // offline page retries.
  auto* keep = new std::weak_ptr<GtkEngineWindow>(self->shared_from_this());
  self->crash_reload_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
      [](gpointer data) -> gboolean {
        if (auto window = static_cast<std::weak_ptr<GtkEngineWindow>*>(data)->lock()) {
          window->crash_reload_source_ = 0;
          window->reload_after_crash();
        }
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::weak_ptr<GtkEngineWindow>*>(data); });
}

void GtkEngineWindow::reload_after_crash() {
  if (!view_) return;
  last_crash_reload_ = std::chrono::steady_clock::now();
  if (committed_html_) {
    const std::string html = *committed_html_;
    load_own_html(html);
    return;
  }
  std::string address = committed_address();
  if (address.empty()) address = setup_.start_address;
  load_own_uri(address);
}

std::string GtkEngineWindow::committed_address() const {
  auto events = this->events();
  return events ? events->committed_page()->address : std::string();
}

}  // namespace framework::gtk
