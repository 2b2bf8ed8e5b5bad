#pragma once

// Owning handles for the GLib and JavaScriptCore values the converter holds,
// so each reference is released exactly once, on every path. The window's
// own handles (gtk/gobject_ptr.h) bring in WebKit and GTK, which the
// converter must not need.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace qm::convert {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* pointer) const {
    if (pointer != nullptr) Release(pointer);
  }
};

using BytesPtr = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
using CharPtr = std::unique_ptr<char, ReleaseWith<g_free>>;

// JSCContext, JSCValue and JSCException are GObjects; each `*_new`, `get`
// and `call` hands back a reference of the caller's own.
template <typename T>
using ObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

}  // namespace qm::convert
