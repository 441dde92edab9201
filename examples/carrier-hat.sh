#!/bin/sh
# A reference carrier for hosts that have none: quorvane runs it once per download as
#   carrier-hat.sh --waitjava REQUEST.xml
# It reads the download operation of the request, fetches the remote URL with the
# request's method and time-out (milliseconds) using curl, replaces the local file
# only when the server answered 200, and writes the result file named by the request.
set -u

if [ "$#" -ne 2 ] || [ "$1" != "--waitjava" ]; then
    echo "usage: $0 --waitjava REQUEST.xml" >&2
    exit 2
fi
request=$2
content=$(cat -- "$request") || exit 1

# The text between <$1> and </$1>, or "" when the element is missing.
element() {
    case $content in
        *"<$1>"*"</$1>"*) ;;
        *) printf '' ; return ;;
    esac
    value=${content#*"<$1>"}
    printf '%s' "${value%%"</$1>"*}"
}

# An attribute of the <http> element.
attribute() {
    case $content in
        *"<http "*) ;;
        *) return ;;
    esac
    tag=${content#*"<http "}
    tag=${tag%%">"*}
    case $tag in
        *"$1=\""*) ;;
        *) return ;;
    esac
    value=${tag#*"$1=\""}
    printf '%s' "${value%%\"*}"
}

unescape() {
    printf '%s' "$1" | sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g'
}

remote=$(unescape "$(element remote-url)")
local_file=$(unescape "$(element local-file)")
output=$(unescape "$(element output-file)")
method=$(unescape "$(attribute method)")
timeout=$(unescape "$(attribute timeout)")
[ -n "$output" ] || exit 1
[ -n "$method" ] || method=GET

# The time-out is in milliseconds; anything that does not start with digits means the default.
milliseconds=$(printf '%s' "$timeout" | sed -e 's/^ *//' -e 's/[^0-9].*$//')
[ -n "$milliseconds" ] && [ "$milliseconds" -gt 0 ] 2>/dev/null || milliseconds=10000
seconds=$(( (milliseconds + 999) / 1000 ))

partial="$local_file.part.$$"
code=$(curl --silent --show-error --request "$method" --max-time "$seconds" \
            --output "$partial" --write-out '%{http_code}' --url "$remote" 2>/dev/null)
status=$?
case $code in ''|*[!0-9]*) code=0 ;; esac

if [ "$status" -eq 0 ] && [ "$code" = 200 ] && mv -f -- "$partial" "$local_file"; then
    text="OK"
else
    rm -f -- "$partial"
    case $code in
        200) text="Local file not written" ;;
        404) text="Not Found" ;;
        0) text="Download failed (curl $status)" ;;
        *) text="HTTP error" ;;
    esac
fi

result_tmp="$output.part.$$"
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n'
    printf '<carrier-output>\n'
    printf '   <operation-result code="%s">%s</operation-result>\n' "$code" "$text"
    printf '</carrier-output>\n'
} > "$result_tmp" && mv -f -- "$result_tmp" "$output"
