// The web engine's room for the page bridge's plumbing: the scripts injected
// into each view, the message handler of the isolated world, its replies,
// and the delivery of events to a page. Main thread; a reply may be released
// on any thread and goes back to the main thread itself.
#include "platform/linux/webview_backend.hpp"

#include <memory>

namespace tarvo::platform {

WebKitUserContentManager* LinuxWindow::new_content_manager(const EngineOptions& options) {
    const WindowSettings& s = settings_;
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string origin_pattern = options.scheme + "://localhost/*";
    const char* allow[] = {origin_pattern.c_str(), nullptr};
    std::vector<std::string> scripts;
    if (!s.init_script.empty()) scripts.push_back(s.init_script);
    scripts.insert(scripts.end(), options.page_scripts.begin(), options.page_scripts.end());
    for (const std::string& script : scripts) {
        WebKitUserScript* us =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }
    if (!options.bridge_script.empty()) {
        WebKitUserScript* us = webkit_user_script_new_for_world(
            options.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                           kBridgeWorld);
    g_signal_connect(ucm,
                     (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(&LinuxWindow::on_message), this);
    return ucm;
}

void LinuxWindow::deliver_impl(const std::string& json_text) {
    if (!view_) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "message", "s", json_text.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    webkit_web_view_call_async_javascript_function(
        view_, "document.dispatchEvent(new CustomEvent('__shell:event', {detail: message}));", -1,
        args, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

gboolean LinuxWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    webkit_script_message_reply_ref(reply);
    JSCContext* jsc = jsc_value_get_context(value);
    g_object_ref(jsc);
    PageMessage msg;
    msg.window = w;
    msg.page_uri = w->page_uri_impl();
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        msg.body = text ? text : "";
        g_free(text);
    }
    // The reply must go out exactly once; a dropped one still releases the
    // page's promise.
    struct ReplyBox {
        WebKitScriptMessageReply* reply;
        JSCContext* jsc;
        ReplyBox(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), jsc(c) {}
        ReplyBox(const ReplyBox&) = delete;
        ReplyBox& operator=(const ReplyBox&) = delete;
        ~ReplyBox() {
            // The last holder may be a worker thread (a task's responder);
            // the reply and the script context belong to the main thread.
            // After the loop has ended they are left to the process's end.
            post_to_main([reply = reply, jsc = jsc] {
                if (reply) {
                    webkit_script_message_reply_return_error_message(reply, "dropped");
                    webkit_script_message_reply_unref(reply);
                }
                g_object_unref(jsc);
            });
        }
    };
    auto box = std::make_shared<ReplyBox>(reply, jsc);
    msg.reply = [box](std::string text) {
        if (!box->reply) return;
        JSCValue* v = jsc_value_new_string(box->jsc, text.c_str());
        webkit_script_message_reply_return_value(box->reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(box->reply);
        box->reply = nullptr;
    };
    const auto& cb = w->engine_.options().on_message;
    try {
        if (cb) cb(std::move(msg));
    } catch (...) {
        // Nothing may cross into WebKit; the box answers a dropped call.
    }
    return TRUE;
}

}  // namespace tarvo::platform
