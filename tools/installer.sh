#!/bin/sh
# Tarvo's installer for one user: this script, then (after the line that
# names the payload) a gzip-compressed tar of the installed tree (bin/ and
# share/, as `cmake --install` lays them out). tools/release fills in the
# version and the payload's checksum.
#
#   tarvo-installer-X.Y.Z.run [--quiet]
#
# It installs the program as ~/.local/bin/tarvo and the desktop entry, icons
# and metainfo under the XDG data folder, needs no root, and leaves the
# player's data folder (settings and web storage) alone. A running Tarvo
# ends first: the updater ends it after starting this installer with
# --quiet; otherwise the installer asks the player to quit it. Then the
# installer starts the installed program, which reads the restart mode the
# updater left. When a quiet install fails once the running program ended,
# the program that was installed before starts again, unchanged.
#
# --quiet: no questions; messages go to the standard error only.
set -eu

version='@VERSION@'
payload_sha256='@PAYLOAD_SHA256@'
app_id=com.oskvarin.tarvo
# How long a running program may take to end.
wait_seconds=60

quiet=false
for arg in "$@"; do
    case $arg in
        --quiet) quiet=true ;;
        --help)
            echo "uso: $0 [--quiet]"
            exit 0
            ;;
        *)
            echo "opción desconocida: $arg" >&2
            exit 2
            ;;
    esac
done

say() { printf '%s\n' "$*" >&2; }
die() {
    say "No se pudo instalar Tarvo $version: $*"
    exit 1
}

# The XDG base-directory rules: a variable that is unset, empty or relative
# does not count.
absolute_or() {
    case ${1-} in
        /*) printf '%s' "$1" ;;
        *) printf '%s' "$2" ;;
    esac
}
case ${HOME-} in
    /*) ;;
    *) die "HOME no es una carpeta absoluta" ;;
esac
data_home=$(absolute_or "${XDG_DATA_HOME-}" "$HOME/.local/share")
bin_dir=$HOME/.local/bin
runtime_base=$(absolute_or "${XDG_RUNTIME_DIR-}" "$(absolute_or "${XDG_CACHE_HOME-}" "$HOME/.cache")")
instance_lock=$runtime_base/$app_id/instance.lock
program=$bin_dir/tarvo

if ! $quiet && [ -t 0 ]; then
    printf '¿Instalar Tarvo %s en %s y %s? [S/n] ' "$version" "$bin_dir" "$data_home" >&2
    read -r answer || answer=n
    case $answer in
        '' | s | S | si | sí | Sí | y | Y) ;;
        *) exit 1 ;;
    esac
fi

# A Tarvo of this user runs while its single-instance lock is held, while a
# process runs the installed program, or while one still holds files of its
# web storage (the web engine's processes write it after the program ended).
program_running() {
    if [ -e "$instance_lock" ] && ! flock -n "$instance_lock" true 2>/dev/null; then
        return 0
    fi
    [ -n "$(find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$program" -o \
        -lname "$program (deleted)" \) -print -quit 2>/dev/null)" ] && return 0
    [ -n "$(find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$data_home/$app_id/*" \
        -print -quit 2>/dev/null)" ] && return 0
    return 1
}

if program_running; then
    $quiet || say "Tarvo está abierto: ciérralo con «Salir» en la bandeja para seguir."
    waited=0
    while program_running; do
        if [ "$waited" -ge $((wait_seconds * 5)) ]; then
            die "Tarvo sigue abierto"
        fi
        sleep 0.2
        waited=$((waited + 1))
    done
fi

# From here on no Tarvo runs. When a quiet install fails, the program that
# is installed (the old one, since every file is replaced in one step at the
# end) starts again: the updater ended it for this install, and the player
# is to find it running.
stage=
finished=false
cleanup() {
    [ -z "$stage" ] || rm -rf "$stage"
    if $quiet && ! $finished && [ -x "$program" ]; then
        start_program
    fi
}
start_program() {
    # Detached from this installer, which ends now. A quiet install keeps
    # the output the updater's program had; a terminal gets none.
    if $quiet; then
        setsid "$program" </dev/null &
    else
        setsid "$program" </dev/null >/dev/null 2>&1 &
    fi
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
stage=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-install.XXXXXX") || die "sin carpeta temporal"

payload_line=$(awk '/^__TARVO_PAYLOAD_BELOW__$/ { print NR + 1; exit }' "$0")
[ -n "$payload_line" ] || die "el instalador no tiene contenido"
tail -n "+$payload_line" "$0" >"$stage/payload.tar.gz"
actual=$(sha256sum "$stage/payload.tar.gz" | cut -d' ' -f1)
[ "$actual" = "$payload_sha256" ] || die "el instalador está dañado"
mkdir "$stage/tree"
tar -xzf "$stage/payload.tar.gz" -C "$stage/tree" --no-same-owner ||
    die "el contenido no se pudo desempaquetar"
[ -f "$stage/tree/bin/tarvo" ] || die "el contenido no trae el programa"

# The desktop entry starts the program by its full path: ~/.local/bin need
# not be on the desktop's PATH. The path is quoted as a desktop entry quotes
# an argument, then escaped as its string values are.
exec_path() {
    printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g')" |
        sed -e 's/\\/\\\\/g' -e 's/%/%%/g'
}
entry=$stage/tree/share/applications/$app_id.desktop
if [ -f "$entry" ]; then
    exec_value=$(exec_path "$program" | sed -e 's/[\\&|]/\\&/g')
    sed -i -e "s|^Exec=tarvo\$|Exec=$exec_value|" "$entry"
fi

# Each file is written next to its place, then renamed over it, so that
# every file is either the old one or the new one; the program goes last.
install_file() {
    mkdir -p "$(dirname "$2")"
    cp "$1" "$2.new-$$"
    chmod "$3" "$2.new-$$"
    mv -f "$2.new-$$" "$2"
}
(cd "$stage/tree" && find share -type f) | while read -r file; do
    install_file "$stage/tree/$file" "$data_home/${file#share/}" 0644
done
install_file "$stage/tree/bin/tarvo" "$program" 0755
# Icon themes look again at a folder whose time changed.
touch "$data_home/icons/hicolor" 2>/dev/null || true

finished=true
start_program
$quiet || say "Tarvo $version instalado en $program."
exit 0
__TARVO_PAYLOAD_BELOW__
