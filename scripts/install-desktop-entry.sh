#!/usr/bin/env bash
# Declares the shell to the desktop: an application in its launcher, with the product's icon,
# whose window it groups under the entry, and the handler of zanvoai: links, so that opening
# such a link starts the shell with the link as its argument (a running copy receives it
# through the single-instance hand-over).
#
#   scripts/install-desktop-entry.sh [path/to/Zanvo]
#
# Writes $XDG_DATA_HOME/applications/zanvo.desktop (default ~/.local/share/applications),
# copies the icons into the user's hicolor theme as $XDG_DATA_HOME/icons/hicolor/<size>/apps/
# ai.zanvo.desktop.png (from the bundle's icons/ folder beside the binary, else from this
# checkout's icons/app), refreshes the MIME cache when update-desktop-database exists, and
# makes the entry the default handler with xdg-mime (which writes mimeapps.list).
set -euo pipefail

scheme="zanvoai"
entry_name="zanvo.desktop"
app_id="ai.zanvo.desktop"
# GTK names the window's class after the executable, capitalised: "Zanvo".
window_class="Zanvo"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binary="${1:-$here/../build/Zanvo}"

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

if [ -z "${HOME:-}" ] && { [ -z "${XDG_DATA_HOME:-}" ] || [ -z "${XDG_CONFIG_HOME:-}" ]; }; then
  echo "install-desktop-entry: HOME is not set" >&2
  exit 1
fi
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
applications="$data_home/applications"

# The Exec key's own quoting: inside double quotes, ", `, $ and \ take a backslash; a literal
# % is written %%. Then the desktop file's string escape doubles every backslash.
exec_quote() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//\"/\\\"}"
  text="${text//\`/\\\`}"
  text="${text//\$/\\\$}"
  text="${text//%/%%}"
  text="\"$text\""
  printf '%s' "${text//\\/\\\\}"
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
icon_theme="$data_home/icons/hicolor"
icons_installed=0
for png in "$icon_source"/*.png; do
  [ -f "$png" ] || continue
  size="$(png_size "$png")"
  [ -n "$size" ] || continue
  folder="$icon_theme/${size}x${size}/apps"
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

mkdir -p -- "$applications"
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
} >"$tmp"
chmod 0644 -- "$tmp"
mv -f -- "$tmp" "$applications/$entry_name"
trap - EXIT

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -- "$applications" || true
fi

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry_name" "x-scheme-handler/$scheme"
else
  echo "install-desktop-entry: xdg-mime not found; $entry_name is written but not made the default" >&2
fi

echo "$applications/$entry_name"
