#!/usr/bin/env bash
# Declares the shell to the desktop: an application in its launcher, with the product's icon,
# whose window it groups under the entry, and the handler of zanvoai: links, so that opening
# such a link starts the shell with the link as its argument (a running copy receives it
# through the single-instance hand-over). With --uninstall, takes all of that out again.
#
#   install-desktop-entry.sh [path/to/Zanvo]
#   install-desktop-entry.sh --uninstall
#
# A release bundle carries this script beside its executable, which it then declares by
# default; in a checkout the default is build/Zanvo.
# Writes $XDG_DATA_HOME/applications/zanvo.desktop (default ~/.local/share/applications),
# copies the icons into the user's hicolor theme as $XDG_DATA_HOME/icons/hicolor/<size>/apps/
# ai.zanvo.desktop.png (from the bundle's icons/ folder beside the binary, else from this
# checkout's icons/app), refreshes the MIME cache when update-desktop-database exists, and
# makes the entry the default handler with xdg-mime (which writes mimeapps.list).
# --uninstall removes the entry and the icons, and the zanvoai: default when it names this
# entry (another program's default stays); it leaves the program's folder and the user's data
# where they are, and says where they are. What the install made that was not there before
# (folders under the data folder, mimeapps.list or its [Default Applications] section) the
# entry records (X-Zanvo-Made); --uninstall removes those too, each only if it holds nothing
# else by then.
set -euo pipefail

scheme="zanvoai"
entry_name="zanvo.desktop"
app_id="ai.zanvo.desktop"
# GTK names the window's class after the executable, capitalised: "Zanvo".
window_class="Zanvo"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

uninstall=0
binary=""
for argument in "$@"; do
  case "$argument" in
    --uninstall) uninstall=1 ;;
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    -*) echo "install-desktop-entry: unknown option '$argument'" >&2; exit 2 ;;
    *)
      if [ -n "$binary" ]; then
        echo "install-desktop-entry: one executable only (got '$binary' and '$argument')" >&2
        exit 2
      fi
      binary="$argument"
      ;;
  esac
done

if [ -z "${HOME:-}" ] && { [ -z "${XDG_DATA_HOME:-}" ] || [ -z "${XDG_CONFIG_HOME:-}" ]; }; then
  echo "install-desktop-entry: HOME is not set" >&2
  exit 1
fi
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
cache_home="${XDG_CACHE_HOME:-$HOME/.cache}"
applications="$data_home/applications"
icon_theme="$data_home/icons/hicolor"

if [ -z "$binary" ]; then
  if [ -f "$here/bundle.json" ] && [ -x "$here/Zanvo" ]; then
    binary="$here/Zanvo"  # the release bundle this script came in
  else
    binary="$here/../build/Zanvo"
  fi
fi

refresh_mime_cache() {
  if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$applications" ]; then
    update-desktop-database -- "$applications" || true
  fi
}

# Undoes the escapes of a value in the entry: a backslash takes the next character as it is.
unescape() {
  local in="$1" out="" c i
  for ((i = 0; i < ${#in}; i++)); do
    c="${in:i:1}"
    if [ "$c" = "\\" ] && [ $((i + 1)) -lt ${#in} ]; then
      i=$((i + 1))
      c="${in:i:1}"
      if [ "$c" = "t" ] && [ "$2" = "string" ]; then c=$'\t'; fi
    fi
    out+="$c"
  done
  printf '%s' "$out"
}

# The executable an installed entry names (empty when there is no entry of ours).
installed_binary() {
  local exec_value
  exec_value="$(sed -n 's/^Exec=//p' "$applications/$entry_name" 2>/dev/null | head -n 1)"
  exec_value="${exec_value% %u}"
  case "$exec_value" in
    \"*\") unescape "$(unescape "${exec_value:1:${#exec_value}-2}" string)" ;;
    *) printf '%s' "$exec_value" ;;
  esac
}

# What an installed entry records that its installs made: "dir:<folder under the data
# folder>", "mimeapps" (the file) and "defaults" (its [Default Applications] section), one a
# line.
recorded_made() {
  [ -f "$applications/$entry_name" ] || return 0
  sed -n 's/^X-Zanvo-Made=//p' "$applications/$entry_name" | head -n 1 |
    tr ';' '\n' | sed '/^$/d'
}

# The mimeapps.list file with each [Default Applications] section that holds nothing but blank
# lines taken out, with the blank lines before its header (as xdg-mime writes it).
without_empty_defaults() {
  awk '
    function flush() { if (held != "") printf "%s", held; held = "" }
    function end_section() {
      if (in_section && !has_content) pending = ""
      else { printf "%s%s%s", pending, header_line, section; }
      in_section = 0; section = ""; pending = ""; header_line = ""
    }
    {
      if (in_section) {
        if (index($0, "[") == 1) { end_section() }
        else {
          section = section $0 "\n"
          if ($0 !~ /^[ \t]*$/) has_content = 1
          next
        }
      }
      if ($0 == "[Default Applications]") {
        in_section = 1; has_content = 0; pending = held; held = ""; header_line = $0 "\n"
        next
      }
      if ($0 ~ /^[ \t]*$/) { held = held $0 "\n"; next }
      flush()
      print
    }
    END {
      if (in_section) end_section()
      flush()
    }
  ' "$1"
}

# Replaces `file` with what the command prints, keeping its mode; a file the command leaves
# as it was is not touched.
rewrite_file() {
  local file="$1"
  shift
  tmp="$(mktemp -- "$file.XXXXXX")"
  trap 'rm -f -- "$tmp"' EXIT
  "$@" >"$tmp"
  if cmp -s -- "$tmp" "$file"; then
    rm -f -- "$tmp"
  else
    chmod --reference="$file" -- "$tmp"
    mv -f -- "$tmp" "$file"
  fi
  trap - EXIT
}

if [ "$uninstall" -eq 1 ]; then
  installed="$(installed_binary)"
  if [ -n "$installed" ]; then binary="$installed"; fi
  made="$(recorded_made)"
  rm -f -- "$applications/$entry_name"
  for icon in "$icon_theme"/*/apps/"$app_id.png"; do
    if [ -f "$icon" ]; then rm -f -- "$icon"; fi
  done
  if [ -d "$icon_theme" ]; then touch -- "$icon_theme"; fi
  # The scheme's default, when it names this entry: the entry leaves the list of handlers,
  # and a line that then names none goes. Other lines, and a default naming another
  # program, stay as they are.
  mimeapps="$config_home/mimeapps.list"
  if [ -f "$mimeapps" ]; then
    rewrite_file "$mimeapps" awk -v key="x-scheme-handler/$scheme" -v entry="$entry_name" '
      index($0, key "=") == 1 {
        n = split(substr($0, length(key) + 2), handlers, ";")
        kept = ""
        named = 0
        for (i = 1; i <= n; i++) {
          if (handlers[i] == entry) named = 1
          else if (handlers[i] != "") kept = kept handlers[i] ";"
        }
        if (named && kept == "") next
        if (named) { print key "=" kept; next }
      }
      { print }
    ' "$mimeapps"
    # The section and the file, where the install made them and they now hold nothing else.
    if grep -qx 'defaults' <<<"$made"; then
      rewrite_file "$mimeapps" without_empty_defaults "$mimeapps"
    fi
    if grep -qx 'mimeapps' <<<"$made" && ! grep -q '[^[:space:]]' -- "$mimeapps"; then
      rm -f -- "$mimeapps"
    fi
  fi
  refresh_mime_cache
  # The folders the install made, deepest first, each if it is empty now. In the launcher's
  # folder, the MIME cache that the refresh writes counts as empty.
  while IFS= read -r folder; do
    case "$folder" in "" | /* | *..*) continue ;; esac
    path="$data_home/$folder"
    [ -d "$path" ] && [ ! -L "$path" ] || continue
    if [ "$path" = "$applications" ] && [ "$(ls -A -- "$path")" = "mimeinfo.cache" ]; then
      rm -f -- "$path/mimeinfo.cache"
    fi
    rmdir -- "$path" 2>/dev/null || true
  done < <(sed -n 's/^dir://p' <<<"$made" | LC_ALL=C sort -r)
  echo "Zanvo is out of the launcher: its entry, its icons and its zanvoai: link handler are removed."
  echo "What stays, for you to remove if you want it gone:"
  echo "  the program's folder:               $(cd -- "$(dirname -- "$binary")" 2>/dev/null && pwd || dirname -- "$binary")"
  echo "  window size and position:           $config_home/$app_id"
  echo "  website data (cookies, sign-in):    $data_home/$app_id"
  echo "  cache:                              $cache_home/$app_id"
  exit 0
fi

if [ ! -x "$binary" ] || [ -d "$binary" ]; then
  echo "install-desktop-entry: no executable at '$binary' (pass the built Zanvo binary)" >&2
  exit 1
fi
binary="$(realpath -- "$binary")"
case "$binary" in
  *$'\n'* | *$'\r'*)
    echo "install-desktop-entry: the binary's path holds a line break; a desktop entry cannot name it" >&2
    exit 1
    ;;
  *%*)
    # Written as "%%" the entry is valid, but GIO looks for the program under the unexpanded
    # name and then ignores the entry, so links would silently go nowhere.
    echo "install-desktop-entry: the binary's path holds '%'; move the binary to a path without it" >&2
    exit 1
    ;;
esac

# The Exec key's own quoting, only where the desktop entry rules ask for it: a path holding a
# space or a reserved character is quoted, and inside the quotes ", `, $ and \ take a
# backslash; a literal % is written %%. Then the desktop file's string escape doubles every
# backslash. A plain path stays unquoted, as xdg-open outside a desktop session (xdg-utils'
# own launcher) reads it: that one splits at spaces and keeps quote characters in the name.
needs_quotes() {
  case "$1" in
    *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*) return 0 ;;
    *) return 1 ;;
  esac
}
exec_quote() {
  local text="$1"
  if ! needs_quotes "$text"; then
    printf '%s' "$text"
    return
  fi
  text="${text//\\/\\\\}"
  text="${text//\"/\\\"}"
  text="${text//\`/\\\`}"
  text="${text//\$/\\\$}"
  text="${text//%/%%}"
  text="\"$text\""
  text="${text//\\/\\\\}"
  # A string value holds no control character: a tab is written as the escape \t.
  printf '%s' "${text//$'\t'/\\t}"
}

# What this install makes that was not there before, with what an earlier install recorded
# that is still there: the entry keeps the list, for --uninstall.
made=()
while IFS= read -r item; do
  case "$item" in
    dir:*) if [ -d "$data_home/${item#dir:}" ]; then made+=("$item"); fi ;;
    mimeapps | defaults) made+=("$item") ;;
  esac
done < <(recorded_made)
# Notes each folder from the data folder down to $1 that does not exist yet.
note_new_folders() {
  local path="$1"
  while [ "$path" != "$data_home" ] && [ "${path#"$data_home"/}" != "$path" ]; do
    if [ ! -e "$path" ]; then made+=("dir:${path#"$data_home"/}"); fi
    path="$(dirname -- "$path")"
  done
}

# The icons: a release bundle carries them in icons/ beside the executable.
icon_source="$(dirname -- "$binary")/icons"
if ! compgen -G "$icon_source/*.png" >/dev/null; then
  icon_source="$here/../icons/app"
fi
# The square size of a PNG file from its header ("" when it is no square PNG).
png_size() {
  local header width height
  header="$(od -An -tx1 -N24 -v -- "$1" | tr -d ' \n')"
  [ "${header:0:16}" = "89504e470d0a1a0a" ] || return 0
  width=$((16#${header:32:8}))
  height=$((16#${header:40:8}))
  [ "$width" -eq "$height" ] && [ "$width" -gt 0 ] && printf '%s' "$width"
}
icons_installed=0
for png in "$icon_source"/*.png; do
  [ -f "$png" ] || continue
  size="$(png_size "$png")"
  [ -n "$size" ] || continue
  folder="$icon_theme/${size}x${size}/apps"
  note_new_folders "$folder"
  mkdir -p -- "$folder"
  install -m 0644 -- "$png" "$folder/.$app_id.png.tmp"
  mv -f -- "$folder/.$app_id.png.tmp" "$folder/$app_id.png"
  icons_installed=$((icons_installed + 1))
done
if [ "$icons_installed" -eq 0 ]; then
  echo "install-desktop-entry: no icons found in $icon_source; the entry names an icon it lacks" >&2
fi
# GTK reads a theme folder again when its time stamp changes.
if [ -d "$icon_theme" ]; then touch -- "$icon_theme"; fi

note_new_folders "$applications"
mkdir -p -- "$applications"
# xdg-mime (below) writes the default into mimeapps.list, making the file or its section
# where they are missing.
if command -v xdg-mime >/dev/null 2>&1; then
  if [ ! -e "$config_home/mimeapps.list" ]; then
    made+=(mimeapps defaults)
  elif ! grep -qx '\[Default Applications\]' -- "$config_home/mimeapps.list"; then
    made+=(defaults)
  fi
fi
made_list="$(printf '%s\n' "${made[@]}" | LC_ALL=C sort -u | tr '\n' ';')"
tmp="$(mktemp -- "$applications/.$entry_name.XXXXXX")"
trap 'rm -f -- "$tmp"' EXIT
{
  printf '[Desktop Entry]\n'
  printf 'Type=Application\n'
  printf 'Name=Zanvo\n'
  printf 'Comment=The Zanvo app, CRM and agency app in one window\n'
  printf 'Icon=%s\n' "$app_id"
  printf 'Exec=%s %%u\n' "$(exec_quote "$binary")"
  printf 'Categories=Office;\n'
  printf 'MimeType=x-scheme-handler/%s;\n' "$scheme"
  printf 'StartupWMClass=%s\n' "$window_class"
  printf 'NoDisplay=false\n'
  printf 'Terminal=false\n'
  if [ -n "${made_list//;/}" ]; then printf 'X-Zanvo-Made=%s\n' "$made_list"; fi
} >"$tmp"
chmod 0644 -- "$tmp"
mv -f -- "$tmp" "$applications/$entry_name"
trap - EXIT

refresh_mime_cache
if needs_quotes "$binary"; then
  echo "install-desktop-entry: the path $binary holds a space or a shell character: desktops" \
    "start it from the entry, but xdg-open outside a desktop session (a plain window manager)" \
    "cannot, so zanvoai: links opened that way would not arrive; a folder without such" \
    "characters (such as ~/Applications) avoids this" >&2
fi

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry_name" "x-scheme-handler/$scheme"
else
  echo "install-desktop-entry: xdg-mime not found; $entry_name is written but not made the default" >&2
fi

echo "$applications/$entry_name"
