#!/bin/sh
# Tarvo's installer for one user: this script, then (after the line that
# names the payload) a gzip-compressed tar of the installed tree (bin/ and
# share/, as `cmake --install` lays them out). tools/release fills in the
# version and the payload's checksum.
#
#   tarvo-installer-X.Y.Z.run [--quiet] [--from PROGRAM]
#
# It installs the program as ~/.local/bin/tarvo and the desktop entry, icons
# and metainfo under the XDG data folder, needs no root, and leaves the
# player's data folder (settings and web storage) alone. A running Tarvo
# ends first: the updater ends it after starting this installer with
# --quiet; otherwise the installer asks the player to quit it. Then the
# installer starts the installed program, which reads the restart mode the
# updater left.
#
# --quiet: no questions; messages go to the standard error only. When a
# quiet install fails or gives up at any step, the installer notes the
# version and the reason in the data folder's `update-failed` (so that the
# program does not fetch that version again by itself) and starts a program
# again: PROGRAM of --from, the absolute path of the program that ran the
# updater, else the per-user program, unchanged by the failed install. A
# quiet installer that lies in the updater's private download folder
# removes itself and that folder at its end.
set -eu

version='@VERSION@'
payload_sha256='@PAYLOAD_SHA256@'
app_id=com.oskvarin.tarvo
# How long a running program may take to end.
wait_seconds=60
newline='
'

quiet=false
from=
unknown=
while [ $# -gt 0 ]; do
    case $1 in
        --quiet) quiet=true ;;
        --from)
            if [ $# -lt 2 ]; then
                unknown=$1
                break
            fi
            from=$2
            shift
            ;;
        --help)
            echo "uso: $0 [--quiet] [--from PROGRAMA]"
            exit 0
            ;;
        *) [ -n "$unknown" ] || unknown=$1 ;;
    esac
    shift
done

# This file by its physical path, read before anything can change the
# working folder.
self_dir=$(cd -P -- "$(dirname -- "$0")" 2>/dev/null && pwd -P) || self_dir=
self=$self_dir/$(basename -- "$0")

say() { printf '%s\n' "$*" >&2; }
# What the failure note gives as the reason of a failure that no check
# named (a signal, a command that failed on its own).
reason='la instalación se interrumpió'
die() {
    reason=$1
    say "No se pudo instalar Tarvo $version: $1"
    exit "${2-1}"
}

# The XDG base-directory rules: a variable that is unset, empty or relative
# does not count.
absolute_or() {
    case ${1-} in
        /*) printf '%s' "$1" ;;
        *) printf '%s' "$2" ;;
    esac
}

# A Tarvo of this user runs while its single-instance lock is held, while a
# process runs the installed program or the one that started this install,
# or while one still holds files of its data folder (the web engine's
# processes write its storage after the program ended). The paths are
# compared as text: a HOME may hold any character.
program_running() {
    if [ -e "$instance_lock" ] && ! flock -n "$instance_lock" true 2>/dev/null; then
        return 0
    fi
    find /proc/[0-9]*/exe -maxdepth 0 -printf '%l\n' 2>/dev/null |
        program=$program from=$from awk '
            function is(path) { return path != "" && ($0 == path || $0 == path " (deleted)") }
            is(ENVIRON["program"]) || is(ENVIRON["from"]) { found = 1; exit }
            END { exit !found }' && return 0
    find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -printf '%l\n' 2>/dev/null |
        prefix=$data_home/$app_id/ awk '
            index($0, ENVIRON["prefix"]) == 1 { found = 1; exit }
            END { exit !found }' && return 0
    return 1
}
# Waits for the running Tarvo to end; fails when it still runs after
# wait_seconds by the clock, however long each look takes.
wait_for_end() {
    give_up_at=$(($(date +%s) + wait_seconds))
    while program_running; do
        [ "$(date +%s)" -lt "$give_up_at" ] || return 1
        sleep 0.2
    done
}

start_program() {
    # Detached from this installer, which ends now. A quiet install keeps
    # the output the updater's program had; a terminal gets none.
    if $quiet; then
        setsid "$1" </dev/null &
    else
        setsid "$1" </dev/null >/dev/null 2>&1 &
    fi
}
is_program() { [ -f "$1" ] && [ -x "$1" ]; }

# Standard input into FILE, a file that mktemp made: a link put in its place
# is refused, never written through.
write_into() { dd of="$1" oflag=nofollow conv=fsync bs=65536 status=none 2>/dev/null; }

# The failure note the next start of the program reads: the version and
# the reason, one line each, put in place by a rename.
note_failure() {
    [ -n "$data_home" ] || return 0
    folder=$data_home/$app_id
    (umask 077 && mkdir -p -- "$folder") 2>/dev/null || return 0
    note=$(mktemp "$folder/update-failed.XXXXXX" 2>/dev/null) || return 0
    if ! printf '%s\n%s\n' "$version" "$(printf '%s' "$reason" | tr '\n' ' ')" |
        write_into "$note" || ! mv -fT -- "$note" "$folder/update-failed" 2>/dev/null; then
        rm -f -- "$note"
    fi
}

# The updater downloads into a folder of its own, tarvo-update-XXXXXX under
# TMPDIR (else /tmp), which nothing else uses once this installer has read
# its payload.
remove_own_download() {
    [ -n "$self_dir" ] || return 0
    case ${self_dir##*/} in
        tarvo-update-[[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]]) ;;
        *) return 0 ;;
    esac
    parent=$(dirname -- "$self_dir")
    for temporary in "${TMPDIR:-/tmp}" /tmp; do
        if [ "$(cd -P -- "$temporary" 2>/dev/null && pwd -P)" = "$parent" ]; then
            rm -f -- "$self"
            rmdir -- "$self_dir" 2>/dev/null || true
            return 0
        fi
    done
}

# Set before the first step that can fail: a quiet install that fails or
# gives up anywhere notes it and starts a program again, since the updater
# ended the one that ran it and the player is to find Tarvo running.
data_home=
program=
instance_lock=
stage=
temp_file=
ended=false
finished=false
finish() {
    [ -z "$temp_file" ] || rm -f -- "$temp_file"
    [ -z "$stage" ] || rm -rf -- "$stage"
    $quiet || return 0
    if ! $finished; then
        note_failure
        # The program that ran the updater may still be ending.
        $ended || [ -z "$instance_lock" ] || wait_for_end || true
        again=
        case $from in
            /*) ! is_program "$from" || again=$from ;;
        esac
        [ -n "$again" ] || [ -z "$program" ] || ! is_program "$program" || again=$program
        [ -z "$again" ] || start_program "$again"
    fi
    remove_own_download
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

[ -z "$unknown" ] || die "opción desconocida: $unknown" 2

# The data folder first, so that a HOME refused below still lets the note
# of the failure reach a data folder given apart from it.
case ${HOME-} in
    *"$newline"*) odd_home="el nombre de la carpeta personal (HOME) tiene un salto de línea" ;;
    /*) odd_home= ;;
    *) odd_home="HOME no es una carpeta absoluta" ;;
esac
data_home=$(absolute_or "${XDG_DATA_HOME-}" "${HOME-}/.local/share")
case $data_home in
    *"$newline"*)
        data_home=
        [ -n "$odd_home" ] ||
            odd_home="el nombre de la carpeta de datos (XDG_DATA_HOME) tiene un salto de línea"
        ;;
    /*) ;;
    *) data_home= ;;
esac
[ -z "$odd_home" ] || die "$odd_home"
bin_dir=$HOME/.local/bin
runtime_base=$(absolute_or "${XDG_RUNTIME_DIR-}" "$(absolute_or "${XDG_CACHE_HOME-}" "$HOME/.cache")")
program=$bin_dir/tarvo
instance_lock=$runtime_base/$app_id/instance.lock

if ! $quiet && [ -t 0 ]; then
    printf '¿Instalar Tarvo %s en %s y %s? [S/n] ' "$version" "$bin_dir" "$data_home" >&2
    read -r answer || answer=n
    case $answer in
        '' | s | S | si | sí | Sí | y | Y) ;;
        *) exit 1 ;;
    esac
fi

if program_running; then
    $quiet || say "Tarvo está abierto: ciérralo con «Salir» en la bandeja para seguir."
    if ! wait_for_end; then
        ended=true
        die "Tarvo sigue abierto"
    fi
fi
ended=true

# Every file is replaced in one step at the end, so a failure leaves the
# program that is installed (the old one) whole.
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

# Each file is written into a new file of its folder, then renamed over its
# place, so that every file is either the old one or the new one; the
# program goes last. A file that cannot be written leaves nothing behind.
refuse_folder() {
    if [ -d "$1" ] && [ ! -L "$1" ]; then
        die "$1 es una carpeta, no un archivo"
    fi
}
install_file() {
    refuse_folder "$2"
    folder=$(dirname -- "$2")
    mkdir -p -- "$folder" 2>/dev/null ||
        die "no se pudo crear la carpeta $folder"
    temp_file=$(mktemp "$folder/.${2##*/}.XXXXXX" 2>/dev/null) ||
        die "no se pudo escribir en la carpeta $folder"
    chmod "$3" "$temp_file" && write_into "$temp_file" <"$1" ||
        die "no se pudo escribir $2 (¿falta espacio en el disco?)"
    mv -fT -- "$temp_file" "$2" 2>/dev/null || die "no se pudo reemplazar $2"
    temp_file=
}
(cd "$stage/tree" && find share -type f) >"$stage/files"
# Before any file is replaced, so that this refusal leaves the old files.
refuse_folder "$program"
while read -r file; do
    install_file "$stage/tree/$file" "$data_home/${file#share/}" 0644
done <"$stage/files"
install_file "$stage/tree/bin/tarvo" "$program" 0755
# Icon themes look again at a folder whose time changed.
touch "$data_home/icons/hicolor" 2>/dev/null || true

finished=true
# A note of an earlier failure no longer holds.
rm -f -- "$data_home/$app_id/update-failed" 2>/dev/null || true
start_program "$program"
$quiet || say "Tarvo $version instalado en $program."
exit 0
__TARVO_PAYLOAD_BELOW__
