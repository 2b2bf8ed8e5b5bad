#include "gtk/services/file_writer.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <utility>

#include "gtk/gobject_ptr.h"
#include "gtk/services/text_file.h"

namespace qm::gtk {
namespace {

// What the worker needs and leaves behind. It holds no reply: the task may
// be released on the worker thread, and replies belong to the main thread.
struct WriteJob {
  std::string path;
  std::string text;
  std::optional<Error> failure;
};

void writeOnWorker(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  auto* job = static_cast<WriteJob*>(data);
  Result<std::monostate> result = writeTextFileAtomically(job->path, job->text);
  if (auto* error = std::get_if<Error>(&result)) job->failure = std::move(*error);
  g_task_return_boolean(task, TRUE);  // the outcome is in the job
}

void onWritten(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  auto* job = static_cast<WriteJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->failure) {
    (*reply)(*job->failure);
  } else {
    (*reply)(nlohmann::json(nullptr));
  }
}

}  // namespace

void writeTextFileInBackground(std::string path, std::string text, Reply reply) {
  auto task = GObjectPtr<GTask>::adopt(
      g_task_new(nullptr, nullptr, onWritten, new Reply(std::move(reply))));
  g_task_set_task_data(task.get(), new WriteJob{std::move(path), std::move(text), std::nullopt},
                       [](gpointer job) { delete static_cast<WriteJob*>(job); });
  g_task_run_in_thread(task.get(), writeOnWorker);
}

}  // namespace qm::gtk
