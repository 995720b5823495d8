#!/usr/bin/env bash
# The manual page and the bash completion of mksfx, against each other and
# against `mksfx --help` and each command's --help:
#   doc_test.sh man MKSFX PAGE          the page lints clean (mandoc), has
#                                       its directories filled in, and
#                                       documents every option and command
#                                       that the helps name
#   doc_test.sh completion MKSFX PAGE COMPLETION
#                                       the completion offers exactly the
#                                       page's options and commands, and
#                                       completes the values of -m and -d
#                                       and the name of an @LIST
#   doc_test.sh installed BUILD         `cmake --install BUILD --prefix DIR`
#                                       installs a page that names the
#                                       stubs where they went under DIR
#   doc_test.sh readme README BUILD     the sizes README gives for the
#                                       stubs are those of BUILD's
set -euo pipefail
what=$1 mksfx=${2:-} page=${3:-}

fail() { echo "FAIL: $*" >&2; exit 1; }

# The options and commands that the helps name (mksfx --help, mksfx
# COMMAND --help): the option column of their option lines ("  -j N,
# --jobs N   ..."), and the commands and options of their usage lines
# ("       mksfx extract [-d DIR] [-y | -n] ...").
help_words() {
    local help command
    help=$("$mksfx" --help) || fail "mksfx --help exited $?"
    for command in list test extract; do
        help+=$'\n'$("$mksfx" "$command" --help) || fail "mksfx $command --help exited $?"
    done
    {
        grep -E '^ +-' <<<"$help" | sed -E 's/^ +//; s/ {2,}.*//' |
            grep -oE '(^|[ ,])--?[A-Za-z@][-A-Za-z0-9]*' | tr -d ' ,'
        grep -E '^(Usage:)? +mksfx ' <<<"$help" | sed -E 's/^(Usage:)? +mksfx +//' |
            grep -oE '(^|[][ |])--?[A-Za-z@][-A-Za-z0-9]*' | tr -d '[]| '
        grep -E '^(Usage:)? +mksfx +[a-z]+( |$)' <<<"$help" |
            sed -E 's/^(Usage:)? +mksfx +([a-z]+).*/\2/'
    } | sort -u
}

# The page's options and commands: the arguments of Fl and Cm on its tag
# lines (".It Fl j Ar n , Fl -jobs Ar n", ".It Cm extract Oo Fl d ...",
# "Fl y | n" for -y and -n).
page_words() {
    grep -E '^\.It ' "$page" |
        awk '{
            for (i = 2; i < NF; i++) {
                if ($i == "Fl") { print "-" $(i + 1); if ($(i + 2) == "|") print "-" $(i + 3) }
                if ($i == "Cm") print $(i + 1)
            }
        }' |
        sort -u
}

# Words of the first set that the second lacks.
missing() { comm -23 <(sort -u <<<"$1") <(sort -u <<<"$2"); }

case $what in
man)
    lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
    left=$(grep -o '@[A-Z_]*@' "$page" | sort -u | tr '\n' ' ') || true
    [ -z "$left" ] || fail "the page still holds $left"
    help=$(help_words)
    [ -n "$help" ] || fail "found no options in mksfx --help"
    documented=$(page_words)
    gaps=$(missing "$help" "$documented")
    [ -z "$gaps" ] || fail "mksfx --help names what the manual page does not document:" "${gaps//$'\n'/ }"
    # Every section a user looks for.
    for section in SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" EXAMPLES; do
        grep -qx "\.Sh $section" "$page" || fail "no $section section"
    done
    grep -q '^\.It Ev SOURCE_DATE_EPOCH$' "$page" || fail "SOURCE_DATE_EPOCH is not documented"
    # The cap on threads that --help gives is the page's.
    cap=$("$mksfx" --help | tr '\n' ' ' | grep -oE 'more than [0-9]+ run as [0-9]+' | grep -oE '[0-9]+$') ||
        fail "mksfx --help gives no cap on threads"
    tr '\n' ' ' <"$page" | grep -qE "threads, at most $cap: a larger +\.Ar n +runs $cap\." ||
        fail "the page does not give the cap of $cap threads that --help gives"
    echo "manual page: lints clean, documents the $(wc -l <<<"$help") words of --help"
    ;;
completion)
    completion=$4
    # shellcheck disable=SC1090
    source "$completion"
    # COMPREPLY for the words given, the last one being completed.
    complete_words() {
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMPREPLY=()
        _mksfx
        printf '%s\n' "${COMPREPLY[@]}"
    }
    offered=$({
        complete_words mksfx -
        complete_words mksfx ''
        for command in list test extract; do complete_words mksfx "$command" -; done
        complete_words mksfx help ''
    } | grep -E '^(-|list$|test$|extract$|help$)' | sort -u)
    documented=$(page_words)
    gaps=$(missing "$documented" "$offered")
    [ -z "$gaps" ] || fail "the completion does not offer:" "${gaps//$'\n'/ }"
    extra=$(missing "$offered" "$documented")
    [ -z "$extra" ] || fail "the completion offers what the manual page does not document:" "${extra//$'\n'/ }"
    gaps=$(missing "$(help_words)" "$offered")
    [ -z "$gaps" ] || fail "the completion does not offer what mksfx --help names:" "${gaps//$'\n'/ }"

    # Values: the methods after -m; only directories after extract's -d;
    # files after --stub, a name with a blank kept whole.
    methods=$(complete_words mksfx -m '' | tr '\n' ' ')
    [ "$methods" = "0 4 5 6 " ] || fail "-m completes to '$methods'"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/outdir"
    : >"$work/outfile"
: >"$work/out file"
    cd "$work"
    dirs=$(complete_words mksfx extract -d out | tr '\n' ' ')
    [ "$dirs" = "outdir " ] || fail "extract -d completes to '$dirs'"
    files=$(complete_words mksfx --stub out | sort | tr '\n' '|')
    [ "$files" = "out file|outdir|outfile|" ] || fail "--stub completes to '$files'"
    lists=$(complete_words mksfx -o x.sfx @out | sort | tr '\n' '|')
    [ "$lists" = "@out file|@outdir|@outfile|" ] || fail "@out completes to '$lists'"
    commands=$(complete_words mksfx help '' | tr '\n' ' ')
    [ "$commands" = "list test extract " ] || fail "help completes to '$commands'"
    echo "completion: offers the page's $(wc -l <<<"$documented") options and commands"
    ;;
installed)
    build=$2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    prefix="$work/some prefix"
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install failed"; }
    page=$(find "$prefix" -name mksfx.1.gz)
    [ -n "$page" ] || fail "no mksfx.1.gz under the prefix"
    for stub in sfxstub sfxstub.exe sfxstub_win.exe sfxstub_dos_win.exe; do
        [ -e "$prefix/share/kivsfx/$stub" ] || continue
        zcat "$page" | grep -qxF ".Pa $prefix/share/kivsfx/$stub" ||
            zcat "$page" | grep -qxF ".Pa $prefix/share/kivsfx/$stub ," ||
            fail "the installed page does not name $prefix/share/kivsfx/$stub"
    done
    zcat "$page" | grep -qF "$prefix/share/doc/kivsfx/copyright" || fail "the installed page does not name the licence's place"
    echo "installed page: names the stubs and the licence under $prefix"
    ;;
readme)
    readme=$2 build=$3
    for stub in sfxstub sfxstub.exe sfxstub_win.exe sfxstub_dos_win.exe; do
        [ -e "$build/$stub" ] || continue
        size=$(stat -c %s "$build/$stub" | sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta')
        grep -qF "**$size bytes** (\`stat -c %s build/$stub\`" "$readme" ||
            fail "README does not give $stub's size, $size bytes, as **$size bytes** (\`stat -c %s build/$stub\`"
    done
    echo "README: the stubs' sizes are the built ones"
    ;;
*)
    fail "unknown check '$what'"
    ;;
esac
