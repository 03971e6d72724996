#!/bin/sh
# Tarvo's installer for one user: this script, then (after the line that
# names the payload) a gzip-compressed tar of the installed tree (bin/ and
# share/, as `cmake --install` lays them out). tools/release fills in the
# version and the payload's checksum.
#
#   tarvo-installer-X.Y.Z.run [--quiet] [--from PROGRAM]
#
# It installs the program as ~/.local/bin/tarvo and the desktop entry, icons
# and metainfo under the XDG data folder, all of them or none, needs no
# root, and leaves the player's data folder (settings and web storage)
# alone. A running Tarvo ends first: the updater ends it after starting
# this installer with --quiet; otherwise the installer asks the player to
# quit it. Then the installer notes the version it installed in the data
# folder's `update-installed` and starts the installed program, which reads
# that note and the restart mode the updater left.
#
# --quiet: no questions; messages go to the standard error only. When a
# quiet install fails, gives up or is ended by a signal at any step, the
# installer puts back every file it replaced, notes the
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
# What the failure note gives as the reason of a signal, or of a failure
# that no check named (a command that failed on its own).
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
# Set by a signal: the install ends at once, without waiting any longer.
signalled=false
# Waits for the running Tarvo to end; fails when it still runs after
# wait_seconds by the clock, however long each look takes, or on a signal.
wait_for_end() {
    give_up_at=$(($(date +%s) + wait_seconds))
    while program_running; do
        ! $signalled || return 1
        [ "$(date +%s)" -lt "$give_up_at" ] || return 1
        sleep 0.2
    done
}

start_program() {
    # Detached from this installer, which ends now, and without its locks.
    # A quiet install keeps the output the updater's program had; a
    # terminal gets none.
    if $quiet; then
        setsid "$1" </dev/null 8<&- 9<&- &
    else
        setsid "$1" </dev/null >/dev/null 2>&1 8<&- 9<&- &
    fi
}
is_program() { [ -f "$1" ] && [ -x "$1" ]; }

# Standard input into FILE, a file that mktemp made: a link put in its place
# is refused, never written through.
write_into() { dd of="$1" oflag=nofollow conv=fsync bs=65536 status=none 2>/dev/null; }

# A record of the data folder that the next start of the program reads,
# NAME holding TEXT and a newline, put in place by a rename. The folder's
# name may hold any character, a newline too.
write_record() {
    [ -n "$data_home" ] || return 0
    records=$data_home/$app_id
    (umask 077 && mkdir -p -- "$records") 2>/dev/null || return 0
    record=$(mktemp "$records/$1.XXXXXX" 2>/dev/null) || return 0
    if ! printf '%s\n' "$2" | write_into "$record" ||
        ! mv -fT -- "$record" "$records/$1" 2>/dev/null; then
        rm -f -- "$record"
    fi
}
# The failure note: the version and the reason, one line each.
note_failure() {
    write_record update-failed "$version$newline$(printf '%s' "$reason" | tr '\n' ' ')"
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

# The files of the install, numbered from 1: source_N in the payload,
# place_N where it goes, mode_N its mode, new_N the new file written beside
# its place, old_N a second name (a hard link) of the file it replaces,
# placed_N true once the new file is in place.
count=0
add_file() {
    count=$((count + 1))
    eval "source_$count=\$1 place_$count=\$2 mode_$count=\$3 new_$count= old_$count="
    eval "placed_$count=false"
}
file_at() {
    eval "source=\$source_$1 place=\$place_$1 mode=\$mode_$1 new=\$new_$1 old=\$old_$1"
    eval "placed=\$placed_$1"
}

# Puts back every file that the new version replaced and removes the ones
# it added: with the copies and the folders made for them gone, the old
# version is installed as it was.
put_back() {
    i=$count
    while [ "$i" -ge 1 ]; do
        file_at "$i"
        if $placed; then
            if [ -n "$old" ]; then
                mv -fT -- "$old" "$place" 2>/dev/null
            else
                rm -f -- "$place"
            fi
        fi
        i=$((i - 1))
    done
}
# Removes the folders the install made, once they are empty again.
remove_made_folders() {
    # Deepest first: a folder sorts before the ones inside it.
    [ -z "$stage" ] || [ ! -f "$stage/made" ] ||
        LC_ALL=C sort -r "$stage/made" | while IFS= read -r made; do
            rmdir -- "$made" 2>/dev/null
        done
}
# What an earlier install of this program left when it was cut (a power
# cut, SIGKILL) before it could clean up: its folder in the temporary
# folder, which no running installer holds, and the copies beside the
# installed files. Called only with the install lock held, so that no other
# installer of this user is at work.
remove_left_folders() {
    for left in "${TMPDIR:-/tmp}"/tarvo-install.??????; do
        if [ -d "$left" ] && [ ! -L "$left" ] && [ -O "$left" ] &&
            flock -n "$left" true 2>/dev/null; then
            rm -rf -- "$left" || true
        fi
    done
}
remove_left_copies() {
    i=1
    while [ "$i" -le "$count" ]; do
        file_at "$i"
        for left in "${place%/*}/.${place##*/}".??????; do
            if [ -f "$left" ] || [ -L "$left" ]; then rm -f -- "$left" || true; fi
        done
        i=$((i + 1))
    done
}

# The old file's second name where the file system has no hard links
# (exFAT, FAT): a copy of its bytes and mode in the file mktemp made. A link
# has no copy there.
keep_copy() {
    [ -f "$1" ] && [ ! -L "$1" ] || return 1
    write_into "$2" <"$1" && chmod "$(stat -c %a -- "$1")" "$2" 2>/dev/null
}

# Removes the new files not in place and the old files' second names.
remove_copies() {
    i=1
    while [ "$i" -le "$count" ]; do
        file_at "$i"
        [ -z "$new" ] || rm -f -- "$new"
        [ -z "$old" ] || rm -f -- "$old"
        i=$((i + 1))
    done
}

# Set before the first step that can fail: a quiet install that fails or
# gives up anywhere notes it and starts a program again, since the updater
# ended the one that ran it and the player is to find Tarvo running.
data_home=
program=
instance_lock=
stage=
ended=false
finished=false
# Set when another installer holds the lock: its result stands, so this one
# notes nothing and starts nothing.
yielded=false
locked=false
finish() {
    # Whatever fails now, or a signal, the rest is still done.
    set +e
    trap 'signalled=true' HUP INT TERM
    $finished || put_back
    remove_copies
    $finished || remove_made_folders
    [ -z "$stage" ] || rm -rf -- "$stage"
    $quiet || return 0
    if ! $finished && ! $yielded; then
        note_failure
        # The program that ran the updater may still be ending.
        $ended || [ -z "$instance_lock" ] || wait_for_end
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
trap 'signalled=true; die "$reason"' HUP INT TERM

[ -z "$unknown" ] || die "opción desconocida: $unknown" 2

# The data folder first, so that a HOME refused below still lets the note
# of the failure reach the data folder the program reads, whatever its name.
case ${HOME-} in
    *"$newline"*) odd_home="el nombre de la carpeta personal (HOME) tiene un salto de línea" ;;
    /*) odd_home= ;;
    *) odd_home="HOME no es una carpeta absoluta" ;;
esac
case ${XDG_DATA_HOME-} in
    /*) data_home=$XDG_DATA_HOME ;;
    *) data_home=${HOME-}/.local/share ;;
esac
case $data_home in
    *"$newline"*)
        [ -n "$odd_home" ] ||
            odd_home="el nombre de la carpeta de datos (XDG_DATA_HOME) tiene un salto de línea"
        ;;
esac
case $data_home in
    /*) ;;
    *) data_home= ;;
esac
[ -z "$odd_home" ] || die "$odd_home"
bin_dir=$HOME/.local/bin
runtime_base=$(absolute_or "${XDG_RUNTIME_DIR-}" "$(absolute_or "${XDG_CACHE_HOME-}" "$HOME/.cache")")
program=$bin_dir/tarvo
instance_lock=$runtime_base/$app_id/instance.lock

# One installer at a time: a second one (a Tarvo started from the menu
# while an install runs, and updated in turn) gives up at once and leaves
# the install to the first, which starts the program when it ends. Without
# a runtime folder the install goes on unlocked.
install_lock=$runtime_base/$app_id/install.lock
if (umask 077 && mkdir -p -- "${install_lock%/*}") 2>/dev/null &&
    { command exec 9>>"$install_lock"; } 2>/dev/null; then
    if ! flock -n 9; then
        yielded=true
        die "otra instalación de Tarvo está en curso"
    fi
    locked=true
fi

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

! $locked || remove_left_folders
stage=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-install.XXXXXX") || die "sin carpeta temporal"
# Held while this installer runs: an install that finds it free knows the
# folder was left.
{ command exec 8<"$stage"; } 2>/dev/null && flock -n 8 || true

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

# The files of one install replace the old ones as one step: each is first
# written into a new file beside its place (made by mktemp, never written
# through a link), then every old file gets a second name, then the new
# files are renamed over their places, the program last. A failure or a
# signal at any point puts the old files back (finish), so the installed
# files are always those of one version.
(cd "$stage/tree" && find share -type f) >"$stage/files"
while read -r file; do
    add_file "$stage/tree/$file" "$data_home/${file#share/}" 0644
done <"$stage/files"
add_file "$stage/tree/bin/tarvo" "$program" 0755
! $locked || remove_left_copies

# Makes a folder, noting in $stage/made each one it makes for put_back.
make_folder() {
    missing=$1
    while [ ! -e "$missing" ] && [ ! -L "$missing" ]; do
        printf '%s\n' "$missing" >>"$stage/made"
        missing=$(dirname -- "$missing")
    done
    mkdir -p -- "$1" 2>/dev/null
}
i=1
while [ "$i" -le "$count" ]; do
    file_at "$i"
    if [ -d "$place" ] && [ ! -L "$place" ]; then
        die "$place es una carpeta, no un archivo"
    fi
    folder=$(dirname -- "$place")
    make_folder "$folder" || die "no se pudo crear la carpeta $folder"
    new=$(mktemp "$folder/.${place##*/}.XXXXXX" 2>/dev/null) ||
        die "no se pudo escribir en la carpeta $folder"
    eval "new_$i=\$new"
    # Written before its mode is set: a link in its place is refused first.
    write_into "$new" <"$source" && chmod "$mode" "$new" ||
        die "no se pudo escribir $place (¿falta espacio en el disco?)"
    i=$((i + 1))
done
i=1
while [ "$i" -le "$count" ]; do
    file_at "$i"
    if [ -e "$place" ] || [ -L "$place" ]; then
        old=$(mktemp "${place%/*}/.${place##*/}.XXXXXX" 2>/dev/null) ||
            die "no se pudo escribir en la carpeta ${place%/*}"
        eval "old_$i=\$old"
        ln -fP -- "$place" "$old" 2>/dev/null || keep_copy "$place" "$old" ||
            die "no se pudo conservar $place"
    fi
    i=$((i + 1))
done
i=1
while [ "$i" -le "$count" ]; do
    file_at "$i"
    # Counted as placed first: a signal right after the rename still puts
    # the old file back.
    eval "placed_$i=true"
    mv -fT -- "$new" "$place" 2>/dev/null || die "no se pudo reemplazar $place"
    eval "new_$i="
    i=$((i + 1))
done
finished=true
remove_copies
# Icon themes look again at a folder whose time changed.
touch "$data_home/icons/hicolor" 2>/dev/null || true

# A note of an earlier failure no longer holds; the program started next
# learns which version was installed.
rm -f -- "$data_home/$app_id/update-failed" 2>/dev/null || true
write_record update-installed "$version"
start_program "$program"
$quiet || say "Tarvo $version instalado en $program."
exit 0
__TARVO_PAYLOAD_BELOW__
