#!/usr/bin/env bash
# Installs the build into a scratch root (DESTDIR) and checks that a desktop
# finds everything where it looks: the programs, a valid menu entry whose
# program, icon and file type are all installed, the .kdx type recognised in a
# MIME database built from the installed XML, and the controller's udev rule.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in desktop-file-validate update-mime-database xdg-mime mimetype; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
usr=$tmp/root/usr
share=$usr/share
hicolor=$share/icons/hicolor/scalable

expect_file() {
  [[ -f $1 ]] || fail "not installed: ${1#"$tmp/root"}"
}

for program in vantor4 vantor4-cli vantor4-emu; do
  [[ -x $usr/bin/$program ]] || fail "program not installed: /usr/bin/$program"
done
expect_file "$usr/lib/udev/rules.d/70-vantor4.rules"

desktop=$share/applications/vantor4.desktop
mime_xml=$share/mime/packages/vantor4.xml
expect_file "$desktop"
expect_file "$mime_xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects vantor4.desktop"

# The menu entry names an installed program, takes the double-clicked file,
# shows an installed icon and offers itself for a type our XML declares.
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_line=$(entry Exec)
[[ -x $usr/bin/${exec_line%% *} ]] || fail "Exec=$exec_line names no installed program"
[[ $exec_line == *%f* ]] || fail "Exec=$exec_line does not take the opened file (%f)"
expect_file "$hicolor/apps/$(entry Icon).svg"
IFS=';' read -ra mime_types <<<"$(entry MimeType)"
((${#mime_types[@]} > 0)) || fail "the desktop entry names no MimeType"
for type in "${mime_types[@]}"; do
  grep -q "type=\"$type\"" "$mime_xml" || fail "MimeType $type is not declared in vantor4.xml"
done
type_icon=$(sed -n 's/.*<icon name="\([^"]*\)".*/\1/p' "$mime_xml")
expect_file "$hicolor/mimetypes/$type_icon.svg"

# A MIME database of our XML alone, in a scratch data home, so a copy
# installed on this machine cannot answer for it.
export XDG_DATA_HOME=$tmp/data XDG_DATA_DIRS=$tmp/no-system-data
mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_DIRS"
cp "$mime_xml" "$XDG_DATA_HOME/mime/packages/"
update-mime-database "$XDG_DATA_HOME/mime"

# A real experiment file, written by the installed command-line tool.
"$usr/bin/vantor4-cli" build "$source/examples/demo.json" "$tmp/demo.kdx" >/dev/null
# X-Generic: xdg-mime asks the shared MIME database (through mimetype), not a
# desktop session this test does not have.
filetype=$(XDG_CURRENT_DESKTOP=X-Generic xdg-mime query filetype "$tmp/demo.kdx") ||
  fail "xdg-mime query filetype failed on demo.kdx"
[[ $filetype == "${mime_types[0]}" ]] ||
  fail "xdg-mime calls demo.kdx '$filetype', expected '${mime_types[0]}'"

echo "installed layout, menu entry and .kdx type are as the desktop expects"
