// Owning pointers for GLib's reference-counted objects and allocated values, shared by the
// network part and the GTK backend: the reference is given back on every path out of a
// scope, early returns included.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace zanvo::platform {

// A deleter that hands the pointer to its library's own release function.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* pointer) const {
    Release(pointer);
  }
};

// A GObject (or subclass) reference this side owns.
template <typename T>
using GObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;
// Text the toolkit allocated and the caller frees.
using GCharsPtr = std::unique_ptr<gchar, ReleaseWith<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
using GSourcePtr = std::unique_ptr<GSource, ReleaseWith<g_source_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, ReleaseWith<g_main_context_unref>>;
using GStrvPtr = std::unique_ptr<gchar*, ReleaseWith<g_strfreev>>;
using GVariantPtr = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;
// A list whose cells this side made; the items are not freed with it.
using GListPtr = std::unique_ptr<GList, ReleaseWith<g_list_free>>;

// The error out-parameter of a toolkit call, freed with the slot.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  ~GErrorSlot() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;

  GError** out() { return &error_; }
  const GError* get() const { return error_; }
  // The error's message, or `fallback` when the call set none.
  std::string message(const char* fallback) const {
    return error_ != nullptr && error_->message != nullptr ? error_->message : fallback;
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace zanvo::platform
