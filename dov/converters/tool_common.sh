# Shared by dov's converter tools (sourced, not run). Each tool takes dov's temporary folder first
# and leaves "tool.log" there: what it did, what its programs said, and what it could not do.

# The programs (wokt32lnk, wini_i2c, ...) are in dov's own folder, the parent of this one.
tool_dir=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "$tool_dir/.." && pwd)
tool_log=
work=
next_output=

# Starts the log in the temporary folder; without that folder there is nowhere to report to.
start_log() {
    local tmpdir=$1 title=$2
    if [ -z "$tmpdir" ] || [ ! -d "$tmpdir" ] || [ ! -w "$tmpdir" ]; then
        printf '%s: the temporary folder <%s> is not a writable folder\n' "$title" "$tmpdir" >&2
        exit 2
    fi
    tool_log=$tmpdir/tool.log
    : >"$tool_log" || exit 2
    say "$title"
}

say() {
    printf '%s\n' "$*" >>"$tool_log"
    printf '%s\n' "$*" >&2
}

fail() {
    say "FAILED: $*"
    exit 1
}

cleanup() {
    if [ -n "$work" ] && [ -d "$work" ]; then rm -rf -- "$work"; fi
    if [ -n "$next_output" ]; then rm -f -- "$next_output"; fi
}

# A work folder inside the temporary folder, removed when the tool ends.
make_work() {
    work=$(mktemp -d "$(dirname "$tool_log")/dovtool.XXXXXX") || fail "cannot make a work folder in $(dirname "$tool_log")"
    trap cleanup EXIT
}

need_program() {
    local path=$bin_dir/$1
    [ -x "$path" ] || fail "this installation has no $1 (looked for $path)"
    printf '%s' "$path"
}

# Runs a program; its output goes to the log. Gives the program's exit code.
run() {
    local output status
    say "> $(basename "$1")$(printf ' %q' "${@:2}")"
    output=$("$@" 2>&1)
    status=$?
    if [ -n "$output" ]; then
        printf '%s\n' "$output" >>"$tool_log"
        printf '%s\n' "$output" >&2
    fi
    return "$status"
}

need_input() {
    local label=$1 path=$2
    [ -n "$path" ] || fail "$label: no file given"
    [ -e "$path" ] || fail "$label <$path> is not there"
    [ -f "$path" ] || fail "$label <$path> is not a file"
    [ -r "$path" ] || fail "$label <$path> cannot be read"
    [ -s "$path" ] || fail "$label <$path> is empty"
}

need_output() {
    local label=$1 path=$2 folder
    [ -n "$path" ] || fail "$label: no file given"
    [ ! -d "$path" ] || fail "$label <$path> is a folder"
    folder=$(dirname "$path")
    [ -d "$folder" ] || fail "$label: the folder <$folder> is not there"
    [ -w "$folder" ] || fail "$label: the folder <$folder> cannot be written"
}

# 0x and 1 to 8 hexadecimal digits, or a decimal number, at most max.
number_at_most() {
    local text=$1 max=$2 value
    if [[ $text =~ ^0[xX][0-9a-fA-F]{1,8}$ ]]; then
        value=$((16#${text:2}))
    elif [[ $text =~ ^[0-9]{1,10}$ ]]; then
        value=$((10#$text))
    else
        return 1
    fi
    [ "$value" -le "$max" ]
}

# The module's identity for wokt32_add_mod_header, checked before anything runs: a value the
# header tool cannot read would silently stay 0 there.
check_module() {
    local mid=$1 name=$2 version=$3 build=$4
    number_at_most "$mid" 65535 || fail "Module ID <$mid> must be a number from 0 to 0xFFFF (e.g. 0x8000)"
    [ ${#name} -le 127 ] || fail "Module Name must have at most 127 characters"
    if [[ $version =~ ^([0-9]{1,5})\.([0-9]{1,5})$ ]]; then
        [ $((10#${BASH_REMATCH[1]})) -le 65535 ] && [ $((10#${BASH_REMATCH[2]})) -le 65535 ] ||
            fail "Version <$version>: major and minor must be at most 65535"
    else
        number_at_most "$version" 4294967295 || fail "Version <$version> must be major.minor (e.g. 1.2) or a number"
    fi
    number_at_most "$build" 4294967295 || fail "Build Number <$build> must be a number (e.g. 0x1234)"
}

# Puts a finished file in place of the output. It is written beside the output first and renamed
# over it only when whole: a move from the work folder on another file system would copy, and a
# copy that stops half way (a full disk) would already have replaced the old output.
put_in_place() {
    local from=$1 out=$2 folder
    folder=$(dirname -- "$out")
    next_output=$(mktemp "$folder/.$(basename -- "$out").XXXXXX") || fail "cannot write <$out>: no new file in <$folder>"
    if [ -e "$out" ]; then
        chmod --reference="$out" -- "$next_output" 2>/dev/null
    else
        chmod "$(printf '%o' $((0666 & ~$(umask))))" -- "$next_output"
    fi
    cat -- "$from" >"$next_output" && sync -- "$next_output" && mv -f -- "$next_output" "$out" ||
        fail "cannot write <$out> (it stays as it was)"
    next_output=
}

# Wraps an image into a module record and puts it in place of the output.
add_module_header() {
    local image=$1 out=$2 mid=$3 name=$4 version=$5 build=$6 header
    header=$(need_program wokt32_add_mod_header) || exit 1
    # Without a name the header tool would take the work file's name; the output's is meant.
    if [ -z "$name" ]; then
        name=$(basename "$out")
        name=${name%.[wW][bB][iI][nN]}
    fi
    run "$header" -mid "$mid" -d 0 -module_name "$name" -module_version "$version" -module_build "$build" \
        "$image" "$work/module.wbin" || fail "wokt32_add_mod_header could not make the module"
    put_in_place "$work/module.wbin" "$out"
}

# Compiles a settings file into an I2C script with the symbol files of dov's module folders.
compile_settings() {
    local input=$1 output=$2 symbols=$3 compiler
    compiler=$(need_program wini_i2c) || exit 1
    if [ -n "$symbols" ]; then
        run "$compiler" -symbols "$symbols" "$input" "$output"
    else
        run "$compiler" "$input" "$output"
    fi || fail "the wini compiler could not convert <$input>"
}

# Links I2C scripts into one image with wokt32lnk: $work/image.wbin.
link_image() {
    local linker
    linker=$(need_program wokt32lnk) || exit 1
    run "$linker" "$work/image" -nc "$@" || fail "wokt32lnk could not make the image"
    [ -s "$work/image.wbin" ] || fail "wokt32lnk made no image"
}
