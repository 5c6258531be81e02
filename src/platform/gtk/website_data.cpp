/*
 * Builds the web engine's context with website data and caches in per-application folders, and
 * falls back when a folder cannot be written. usable_cache picks the cache folder: the user's
 * cache folder if it can be written, otherwise a new temporary folder whose path it records in
 * stand_in. new_web_context checks the data folder on its own and, when that fails, gives the
 * context an in-memory data manager. cache_folder and remove_stand_in_cache read the same stand_in
 * record; removal deletes the tree and clears the record, so a second call does nothing.
 */
#include "platform/gtk/website_data.h"

#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <optional>

#include "base/diag.h"
#include "platform/glib/gobject_ptr.h"

namespace zanvo::platform::gtk {
namespace {

// A function-local static: empty until usable_cache makes a temporary folder, and cleared again
// once that folder is removed.
std::string& stand_in() {
  static std::string folder;
  return folder;
}

// Makes the folder if it is missing; the reason when it cannot be written.
std::optional<std::string> cannot_write(const std::string& folder) {
  // An existing folder counts as made, so the write check decides for it. The 0700 mode applies
  // only to folders created here, and the reason is the errno of whichever call failed.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 || g_access(folder.c_str(), W_OK) != 0) {
    return std::string(g_strerror(errno));
  }
  return std::nullopt;
}

// The folder and everything in it; links are removed, never followed.
void remove_tree(const std::string& path) {
  // The directory test follows links, so a link to a folder passes it; the second test sends such
  // a link to g_remove, which deletes the link and not its target.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
      !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
    if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) remove_tree(path + "/" + name);
      g_dir_close(dir);
    }
    // Runs after the entries are removed; a failure here is not reported.
    g_rmdir(path.c_str());
    return;
  }
  g_remove(path.c_str());
}

// The user's cache folder for the program, or a private temporary one when that cannot be
// written; empty when neither can be had.
std::string usable_cache(const std::string& identifier, const std::string& product) {
  const std::string folder = std::string(g_get_user_cache_dir()) + "/" + identifier;
  const std::optional<std::string> reason = cannot_write(folder);
  if (!reason) return folder;
  GErrorSlot error;
  // The folder is made in the system's temporary folder, with the XXXXXX replaced by unique
  // characters.
  GCharsPtr temporary{g_dir_make_tmp("zanvo-cache-XXXXXX", error.out())};
  if (!temporary) {
    base::diag("the cache folder " + folder + " cannot be written (" + *reason +
               ") and no temporary folder can stand in (" + error.message("unknown") +
               "): pages are not cached on disk");
    return {};
  }
  // Recorded so cache_folder can report it and remove_stand_in_cache can delete it at the end.
  stand_in() = temporary.get();
  base::diag("the cache folder " + folder + " cannot be written (" + *reason +
             "): a temporary folder stands in until " + product +
             " is closed, so pages load more slowly at the next start");
  return stand_in();
}

}  // namespace

WebKitWebContext* new_web_context(const std::string& identifier, const std::string& product) {
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + identifier;
  const std::string cache_dir = usable_cache(identifier, product);
  if (auto reason = cannot_write(data_dir)) {
    // The engine would try the folder anyway and only warn in its own words, file by file.
    base::diag("website data cannot be saved in " + data_dir + " (" + *reason +
               "): cookies, and with them any sign-in, last only until " + product +
               " is closed. Make that folder writable to keep them.");
    // Nothing of this manager reaches the disk, so cookies and storage last only for this run.
    GObjectPtr<WebKitWebsiteDataManager> memory{webkit_website_data_manager_new_ephemeral()};
    return webkit_web_context_new_with_website_data_manager(memory.get());
  }
  // An empty cache_dir (neither folder could be had) passes null, which leaves the cache location
  // to the engine.
  GObjectPtr<WebKitWebsiteDataManager> data{WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
      "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr))};
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  // Cookies go to an SQLite file inside the data folder, so they outlive the run.
  const std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

std::string cache_folder(WebKitWebContext* context, const std::string& identifier) {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  const gchar* folder =
      data != nullptr ? webkit_website_data_manager_get_base_cache_directory(data) : nullptr;
  if (folder != nullptr) return folder;
  if (!stand_in().empty()) return stand_in();
  return std::string(g_get_user_cache_dir()) + "/" + identifier;
}

void remove_stand_in_cache() {
  if (stand_in().empty()) return;
  remove_tree(stand_in());
  stand_in().clear();
}

}  // namespace zanvo::platform::gtk
