#include "gtk/window/conversation_print.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/dialog_texts.h"
#include "core/page_names.h"
#include "gtk/gobject_ptr.h"
#include "gtk/services/message_box.h"
#include "gtk/view/script_runner.h"

namespace qm::gtk {
namespace {

// What to print: the archive's name, or null when no conversation is shown.
// The page lays itself out for paper and puts in the rows it keeps out of
// the document while a print runs: WebKit fires beforeprint and afterprint
// around the pages it draws, and neither when the dialog is cancelled.
const std::string kFileNameScript = "return " + std::string(page::kConversationFileName) + "()";

// "chat.json" prints to "chat.pdf" unless the user says otherwise.
std::string fileBaseName(std::string name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// "Print to File" writes to its last file unless told a folder and a name:
// the folder printed to last stays, the name is the archive's.
void proposeFileName(GtkPrintSettings* settings, const std::string& archiveName) {
  if (const char* last = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
    const CharPtr path(g_filename_from_uri(last, nullptr, nullptr));
    if (path) {
      const CharPtr folder(g_path_get_dirname(path.get()));
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.get());
    }
    gtk_print_settings_unset(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  }
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME,
                         fileBaseName(archiveName).c_str());
}

// One print in progress. WebKit prints the pages after the dialog has
// closed, so the job keeps the operation until it has finished; it is freed
// with the operation's "finished" handler.
class PrintJob {
 public:
  static PrintJob* start(WebKitWebView* view, ConversationPrint::Done done) {
    auto* job = new PrintJob(view, std::move(done));
    WebKitPrintOperation* operation = job->operation_.get();
    g_signal_connect(operation, "failed", G_CALLBACK(onFailed), job);
    g_signal_connect_data(
        operation, "finished", G_CALLBACK(onFinished), job,
        +[](gpointer data, GClosure*) { delete static_cast<PrintJob*>(data); }, GConnectFlags(0));
    return job;
  }

  WebKitPrintOperation* operation() const { return operation_.get(); }

  // A dialog cancelled: nothing is printed, and nothing will finish.
  void drop() {
    const GObjectPtr<WebKitPrintOperation> operation = operation_;  // outlives the job freed here
    g_signal_handlers_disconnect_by_data(operation.get(), this);
  }

 private:
  PrintJob(WebKitWebView* view, ConversationPrint::Done done)
      : operation_(GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view))),
        done_(std::move(done)) {}

  static void onFailed(WebKitPrintOperation* /*operation*/, GError* error, gpointer self) {
    static_cast<PrintJob*>(self)->error_ = error->message;
  }

  // WebKit emits "finished" after "failed" too.
  static void onFinished(WebKitPrintOperation* /*operation*/, gpointer self) {
    auto* job = static_cast<PrintJob*>(self);
    if (job->done_) std::exchange(job->done_, nullptr)(std::move(job->error_));
    job->drop();
  }

  GObjectPtr<WebKitPrintOperation> operation_;
  ConversationPrint::Done done_;
  std::optional<std::string> error_;
};

// A window that may be closed while the print is prepared or runs.
class WindowWatch {
 public:
  explicit WindowWatch(GtkWindow* window) : ref_(new GWeakRef, clear) {
    g_weak_ref_init(ref_.get(), window);
  }
  // The window while it is still open, else empty.
  GObjectPtr<GtkWindow> get() const {
    auto window = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(ref_.get())));
    if (window && !gtk_widget_get_visible(GTK_WIDGET(window.get()))) return {};
    return window;
  }

 private:
  static void clear(GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  }
  std::shared_ptr<GWeakRef> ref_;
};

constexpr const char* kNothingShown = "no conversation is shown";

// The print dialog WebKit opens for `parent` while this watch lasts, set
// right. WebKit shows it without making it modal, so the page behind it would
// still take clicks (an export, another import) while the dialog prints what
// it showed: it is made modal, as the window's other dialogs are. And WebKit
// destroys the dialog itself once its main loop has seen the answer, but a
// GtkDialog closed with Escape or the window manager's close box has been
// destroyed by GTK already, so WebKit's gtk_window_destroy reached a freed
// window ("gtk_window_destroy: assertion 'GTK_IS_WINDOW (window)' failed"):
// hidden on close, the dialog is destroyed once, by WebKit.
class PrintDialogWatch {
 public:
  explicit PrintDialogWatch(GtkWindow* parent) : parent_(parent) {
    handler_ = g_signal_connect(gtk_window_get_toplevels(), "items-changed",
                                G_CALLBACK(onToplevelsChanged), this);
  }
  ~PrintDialogWatch() { g_signal_handler_disconnect(gtk_window_get_toplevels(), handler_); }
  PrintDialogWatch(const PrintDialogWatch&) = delete;
  PrintDialogWatch& operator=(const PrintDialogWatch&) = delete;

 private:
  static void onToplevelsChanged(GListModel* toplevels, guint position, guint /*removed*/,
                                 guint added, gpointer self) {
    auto* watch = static_cast<PrintDialogWatch*>(self);
    for (guint i = position; i < position + added; ++i) {
      auto window = GObjectPtr<GtkWindow>::adopt(
          static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
      if (window && gtk_window_get_transient_for(window.get()) == watch->parent_) {
        gtk_window_set_modal(window.get(), TRUE);
        gtk_window_set_hide_on_close(window.get(), TRUE);
      }
    }
  }

  GtkWindow* parent_;
  gulong handler_ = 0;
};

void tellFailure(const WindowWatch& parent, const std::string& error) {
  g_warning("the conversation was not printed: %s", error.c_str());
  if (auto window = parent.get()) {
    showMessageBox(window.get(), std::string(kPrintFailedText) + error,
                   std::string(kPrintFailedTitle), [](const Result<nlohmann::json>&) {});
  }
}

}  // namespace

ConversationPrint::ConversationPrint(WebKitWebView* view)
    : view_(GObjectPtr<WebKitWebView>::ref(view)) {}

ConversationPrint::~ConversationPrint() { g_cancellable_cancel(gone_.get()); }

// Runs `print` with the archive's name, or `nothing` with why there is
// nothing to print: kNothingShown, or the page's error.
void ConversationPrint::askArchiveName(std::function<void(const std::string& name)> print,
                                       std::function<void(std::string why)> nothing) {
  runScript(
      view_.get(), {kFileNameScript}, gone_.get(),
      [print = std::move(print), nothing = std::move(nothing)](Result<nlohmann::json> result) {
        if (const auto* error = std::get_if<Error>(&result)) {
          nothing("the page did not say what to print: " + error->message);
        } else if (const auto& name = std::get<nlohmann::json>(result); name.is_string()) {
          print(name.get<std::string>());
        } else {
          nothing(kNothingShown);
        }
      });
}

void ConversationPrint::openDialog(GtkWindow* parent) {
  if (dialogComing_) return;
  dialogComing_ = true;
  const WindowWatch watch(parent);
  // Nothing shown, nothing to print: as a greyed-out Print, the key does nothing.
  askArchiveName(
      [this, watch](const std::string& name) {
        dialogComing_ = false;
        if (auto window = watch.get()) runDialog(window.get(), name);
      },
      [this](const std::string& why) {
        dialogComing_ = false;
        if (why != kNothingShown) g_warning("%s", why.c_str());
      });
}

void ConversationPrint::runDialog(GtkWindow* window, const std::string& name) {
  auto settings = GObjectPtr<GtkPrintSettings>::adopt(
      settings_ ? gtk_print_settings_copy(settings_.get()) : gtk_print_settings_new());
  if (!name.empty()) proposeFileName(settings.get(), name);
  const WindowWatch watch(window);
  PrintJob* job = PrintJob::start(view_.get(), [watch](std::optional<std::string> error) {
    if (error) tellFailure(watch, *error);
  });
  // Kept here too: once printing has started, the job goes when it is over.
  const auto operation = GObjectPtr<WebKitPrintOperation>::ref(job->operation());
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  if (pageSetup_) webkit_print_operation_set_page_setup(operation.get(), pageSetup_.get());
  // WebKit runs the dialog in a main loop of its own and returns once it is
  // closed; the window, and this printer with it, may have gone by then.
  const auto gone = gone_;
  const WebKitPrintOperationResponse response = [&] {
    const PrintDialogWatch dialog(window);
    return webkit_print_operation_run_dialog(operation.get(), window);
  }();
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    job->drop();
    return;
  }
  if (g_cancellable_is_cancelled(gone.get())) return;
  settings_ =
      GObjectPtr<GtkPrintSettings>::ref(webkit_print_operation_get_print_settings(operation.get()));
  pageSetup_ =
      GObjectPtr<GtkPageSetup>::ref(webkit_print_operation_get_page_setup(operation.get()));
}

void ConversationPrint::printWith(GtkPrintSettings* settings, Done done) {
  auto kept = GObjectPtr<GtkPrintSettings>::ref(settings);
  auto shared = std::make_shared<Done>(std::move(done));
  askArchiveName(
      [view = view_, kept, shared](const std::string& /*name*/) {
        PrintJob* job = PrintJob::start(view.get(), [shared](std::optional<std::string> error) {
          (*shared)(std::move(error));
        });
        webkit_print_operation_set_print_settings(job->operation(), kept.get());
        webkit_print_operation_print(job->operation());
      },
      [shared](std::string why) { (*shared)(std::move(why)); });
}

void ConversationPrint::startFrom(GtkPrintSettings* settings) {
  settings_ = GObjectPtr<GtkPrintSettings>::ref(settings);
}

}  // namespace qm::gtk
