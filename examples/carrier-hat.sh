#!/bin/sh
# quorvane's reference carrier, for hosts that have none. quorvane runs it once per
# download of its online update as
#
#   carrier-hat.sh --waitjava REQUEST.xml
#
# It reads the request as bytes, since quorvane passes every value unchanged (one in the
# host's 8-bit code page is then no UTF-8, and the request no XML a strict parser reads),
# and takes the download operation of the request (the part after the host's header),
# fetches the remote URL exactly as written with curl, using the operation's method and
# time-out (in milliseconds), follows up to five redirects between http and https, and
# replaces the local file, creating its folder when it is missing, only when curl saw the
# transfer end without an error and the HTTP status was 200. (A body sent with its length,
# or in chunks, is known to be whole; one that simply ends with the connection, as HTTP/1.0
# and close-delimited answers do, cannot be told from a connection cut short.) The new
# local file has the mode of any new file (0666 less the umask), so that every user of the
# host product can read it; a local file that is a folder, or a link to one, is never
# written. The result file named by the request gets
#
#   <operation-result code="200">OK</operation-result>
#
# for a complete download; otherwise the HTTP status (404, 500, a redirect that was not
# followed, ...) or "000" when no status can describe the failure (no answer, a body
# cut short, a time-out, a local file that cannot be written), and a short reason.
# Nothing partial is left behind. Its own exit status is 0 when it wrote a result.
set -u

if [ "$#" -ne 2 ] || [ "$1" != "--waitjava" ]; then
    echo "usage: $0 --waitjava REQUEST.xml" >&2
    exit 2
fi
request=$2
content=$(cat -- "$request") || exit 1

# The operation is what follows the last <operation>: the header before it belongs to the
# host and may hold elements of the same names (a proxy's <http .../>).
case $content in
    *"<operation>"*) operation=${content##*<operation>} ;;
    *) operation= ;;
esac
after_operation=${content##*</operation>}

# The text between <$1> and </$1> in $2, or nothing.
element() {
    case $2 in
        *"<$1>"*"</$1>"*) ;;
        *) return 0 ;;
    esac
    value=${2#*"<$1>"}
    printf '%s' "${value%%"</$1>"*}"
}

# An attribute of the operation's <http> element, or nothing.
attribute() {
    case $operation in
        *"<http "*) ;;
        *) return 0 ;;
    esac
    tag=${operation#*"<http "}
    tag=${tag%%">"*}
    case " $tag" in
        *" $1=\""*) ;;
        *) return 0 ;;
    esac
    value=${tag#*"$1=\""}
    printf '%s' "${value%%\"*}"
}

# XML text back to its characters ("&amp;" last, so that "&amp;lt;" stays "&lt;").
unescape() {
    printf '%s' "$1" | sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g'
}

remote=$(unescape "$(element remote-url "$operation")")
local_file=$(unescape "$(element local-file "$operation")")
output=$(unescape "$(element output-file "$after_operation")")
method=$(unescape "$(attribute method)")
timeout=$(unescape "$(attribute timeout)")
[ -n "$output" ] || exit 1

# The time-out is in milliseconds; anything that does not start with digits means 10 s.
milliseconds=$(printf '%s' "$timeout" | sed -e 's/^ *//' -e 's/[^0-9].*$//')
[ -n "$milliseconds" ] && [ "$milliseconds" -gt 0 ] 2>/dev/null || milliseconds=10000
seconds=$((milliseconds / 1000)).$(printf '%03d' $((milliseconds % 1000)))

# The partial files come from mktemp (mode 0600 less the umask); the one that takes the local
# file's place gets the mode of a new file, as the launcher's own staged copies have.
new_file_mode=$(printf '%o' $((0666 & ~0$(umask))))

partial=
result_partial=
code_file=
transfer=
cleanup() { rm -f -- ${partial:+"$partial"} ${result_partial:+"$result_partial"} ${code_file:+"$code_file"}; }
# Asked to stop (SIGHUP, SIGINT, SIGTERM): the transfer ends with the carrier, nothing
# partial stays, no result is written, and the exit status is 128 + the signal's number.
# A signal the carrier was started with ignored stays ignored (the shell does not trap it).
stop() {
    trap '' HUP INT TERM
    if [ -n "$transfer" ]; then
        kill -TERM "${!-}" 2>/dev/null
        wait "${!-}" 2>/dev/null
    fi
    exit "$1"
}
trap cleanup EXIT
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM

code=000
text=
folder=${local_file%/*}
[ "$folder" != "$local_file" ] || folder=.
if [ -z "$remote" ] || [ -z "$local_file" ]; then
    text="Request without remote URL or local file"
elif [ -d "$local_file" ]; then
    # mv would put the body inside a folder (or the folder a link names) and call it done.
    text="Local file not written"
elif ! mkdir -p -- "$folder" 2>/dev/null || ! partial=$(mktemp "$folder/.carrier-XXXXXX" 2>/dev/null) \
    || ! chmod 600 -- "$partial" 2>/dev/null; then
    # (chmod: under a umask such as 222 mktemp's file could not be written even by its owner.)
    text="Local file not written"
else
    # POST is sent with an empty body and its length; any other method as it is named.
    case $method in
        POST | post) set -- --data-binary "" ;;
        "" | GET | get) set -- ;;
        *) set -- --request "$method" ;;
    esac
    # curl runs in the background and is waited for, so that a signal's trap can end it (a
    # shell runs no trap while it reads a command substitution); its status code goes to a file.
    if code_file=$(mktemp "$folder/.carrier-XXXXXX" 2>/dev/null) && chmod 600 -- "$code_file" 2>/dev/null; then
        transfer=1
        curl --silent --globoff --proto =http,https --proto-redir =http,https --location --max-redirs 5 \
             --max-time "$seconds" "$@" --output "$partial" --write-out '%{http_code}' --url "$remote" \
             >"$code_file" &
        wait "$!"
        status=$?
        transfer=
        code=$(cat -- "$code_file")
    else
        # The folder took the partial file but no second one: a failed write, as curl names it.
        status=23
        code=000
    fi
    case $code in '' | *[!0-9]*) code=000 ;; esac
    if [ "$status" -eq 0 ] && [ "$code" = 200 ]; then
        if chmod -- "$new_file_mode" "$partial" 2>/dev/null && mv -f -- "$partial" "$local_file" 2>/dev/null; then
            partial=
            text=OK
        else
            code=000
            text="Local file not written"
        fi
    else
        # Only a complete transfer is a 200.
        [ "$code" != 200 ] || code=000
        case $code in
            000) text="Download failed (curl $status)" ;;
            404) text="Not Found" ;;
            *) text="HTTP error" ;;
        esac
    fi
fi

# The result takes its place in one step, so that quorvane never reads half of it.
output_folder=${output%/*}
[ "$output_folder" != "$output" ] || output_folder=.
result_partial=$(mktemp "$output_folder/.carrier-result-XXXXXX") && chmod 600 -- "$result_partial" || exit 1
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n'
    printf '<carrier-output>\n'
    printf '   <operation-result code="%s">%s</operation-result>\n' "$code" "$text"
    printf '</carrier-output>\n'
} > "$result_partial" && mv -f -- "$result_partial" "$output" && result_partial=
