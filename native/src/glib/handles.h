#pragma once

// Owning handles for GLib and GObject values, so every reference is released
// exactly once, on every path. Only GLib: the converter, which must start
// with no display, holds them as well as the GTK backend.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace qm::glib {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* pointer) const {
    if (pointer != nullptr) Release(pointer);
  }
};

using CharPtr = std::unique_ptr<char, ReleaseWith<g_free>>;
using ErrorPtr = std::unique_ptr<GError, ReleaseWith<g_error_free>>;
using BytesPtr = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
// Holds a sunk reference: wrap what g_variant_ref_sink() returns.
using VariantPtr = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;

// The one reference to a GObject the caller owns, such as what `*_new`
// returns.
template <typename T>
using ObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

// A shared reference to a GObject: copying takes a reference, destruction
// drops one. `adopt` takes over a reference the caller already owns (what
// `*_new` functions return); `ref` takes a new one.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace qm::glib
