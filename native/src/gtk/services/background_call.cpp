#include "gtk/services/background_call.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <utility>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// What the worker needs and leaves behind. It holds no reply: the task may
// be released on the worker thread, and replies belong to the main thread.
struct Job {
  std::function<Result<nlohmann::json>()> work;
  std::optional<Result<nlohmann::json>> result;
};

void runOnWorker(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  auto* job = static_cast<Job*>(data);
  try {
    job->result = job->work();
  } catch (const std::exception& error) {
    job->result = Error{error.what()};
  }
  job->work = nullptr;                // what it holds goes here, off the main thread
  g_task_return_boolean(task, TRUE);  // the outcome is in the job
}

void onDone(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  (*reply)(std::move(*job->result));
}

}  // namespace

void runInBackground(std::function<Result<nlohmann::json>()> work, Reply reply) {
  auto task =
      GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, onDone, new Reply(std::move(reply))));
  g_task_set_task_data(task.get(), new Job{std::move(work), std::nullopt},
                       [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task.get(), runOnWorker);
}

}  // namespace qm::gtk
