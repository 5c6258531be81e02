#!/usr/bin/env bash
# Declares the shell to the desktop as the handler of zanvoai: links, so that opening such a
# link starts the shell with the link as its argument (a running copy receives it through the
# single-instance hand-over).
#
#   scripts/install-desktop-entry.sh [path/to/Zanvo]
#
# Writes $XDG_DATA_HOME/applications/zanvo.desktop (default ~/.local/share/applications),
# refreshes that folder's MIME cache when update-desktop-database exists, and makes the entry
# the default handler with xdg-mime (which writes $XDG_CONFIG_HOME/mimeapps.list).
set -euo pipefail

scheme="zanvoai"
entry_name="zanvo.desktop"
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

mkdir -p -- "$applications"
tmp="$(mktemp -- "$applications/.$entry_name.XXXXXX")"
trap 'rm -f -- "$tmp"' EXIT
{
  printf '[Desktop Entry]\n'
  printf 'Type=Application\n'
  printf 'Name=Zanvo\n'
  printf 'Exec=%s %%u\n' "$(exec_quote "$binary")"
  printf 'MimeType=x-scheme-handler/%s;\n' "$scheme"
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
