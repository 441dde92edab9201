# The C++ sources given as its files, as the compiler's first phases see them: one token a
# line, comments left out and continued lines joined, so that what reads the tokens is not
# fooled by a comment, a string or a line break (the build's include check, the tests' text
# guards). Each line is
#
#     file TAB line TAB kind TAB function TAB text
#
# kind: id (a name or keyword), num, str (a string literal as written, with its prefix and
# quotes; a raw string's line ends as \n), chr, op, # (a directive begins: text is its name),
# hdr (the header of an #include, "..." or <...>), eod (the directive ends);
# function: the function whose body holds the token, as its definition names it (CFoo::bar;
# a member defined in its class gets the class's name; a macro such as TEST(Suite, Name)
# is named with its arguments), or the variable whose initializer holds it, or empty.
#
#     awk -f tools/tokens.awk FILE...

function emit(kind, text) {
    printf "%s\t%d\t%s\t%s\t%s\n", FILENAME, tokenLine, kind,
           scope[depth] == "func" || scope[depth] == "init" ? label[depth] : "", text
}

# A token of the code outside directives: emitted, and followed through the scopes.
function code(kind, text) {
    emit(kind, text)
    if (scope[depth] == "func" || scope[depth] == "init") {
        if (kind == "op" && text == "{") { depth++; scope[depth] = scope[depth - 1]; label[depth] = label[depth - 1] }
        else if (kind == "op" && text == "}" && depth > 0) depth--
        return
    }
    if (kind == "op" && text == ";") { heads = 0; return }
    if (kind == "op" && text == "}") { if (depth > 0) depth--; heads = 0; return }
    if (kind == "op" && text == "{") { open(); heads = 0; return }
    heads++
    headKind[heads] = kind
    headText[heads] = text
}

# The first head token after template<...> and [[...]] at `from`.
function skipPrefix(from,    level) {
    for (;;) {
        if (from <= heads && headText[from] == "template" && headText[from + 1] == "<") {
            level = 0
            for (from++; from <= heads; from++) {
                if (headText[from] == "<") level++
                else if (headText[from] == ">") { if (--level == 0) break }
                else if (headText[from] == ">>") { level -= 2; if (level <= 0) break }
            }
            from++
        } else if (from < heads && headText[from] == "[" && headText[from + 1] == "[") {
            for (from += 2; from < heads && !(headText[from] == "]" && headText[from + 1] == "]"); from++) {}
            from += 2
        } else return from
    }
}

# A { outside function bodies: what it opens, from the tokens since the last ; { or }.
function open(    i, first, paren, level, name, j, t, outer) {
    outer = label[depth]
    first = skipPrefix(1)
    level = 0
    paren = 0
    for (i = first; i <= heads; i++) {
        t = headText[i]
        if (headKind[i] != "op") continue
        if (t == "(") { if (level == 0 && paren == 0) paren = i; level++ }
        else if (t == ")") level--
        else if (t == "=" && level == 0 && paren == 0 && headText[i - 1] != "operator") {
            push("init", headKind[i - 1] == "id" ? headText[i - 1] : outer)
            return
        }
    }
    for (i = first; i <= heads && (paren == 0 || i < paren); i++) {
        t = headText[i]
        if (headKind[i] != "id") continue
        if (t == "namespace" || (t == "extern" && headKind[i + 1] == "str")) { push("ns", outer); return }
        if (t == "enum") { push("init", outer); return }
        if (t != "class" && t != "struct" && t != "union") continue
        # A class is defined here only when its name is followed by the body, a base or final:
        # `struct stat status{}` declares a variable.
        for (j = i + 1; j <= heads && headKind[j] != "id"; j++) {}
        if (headText[j] == "alignas") continue
        name = j <= heads ? headText[j] : ""
        for (; j + 2 <= heads && headText[j + 1] == "::" && headKind[j + 2] == "id"; j += 2) name = name "::" headText[j + 2]
        if (j < heads && headText[j + 1] != ":" && headText[j + 1] != "final") break
        push("class", outer == "" || name == "" ? name : outer "::" name)
        return
    }
    if (paren == 0) { push("init", heads > 0 ? headText[heads] : outer); return }
    push("func", functionName(paren, first, outer))
}

function push(kind, name) {
    depth++
    scope[depth] = kind
    label[depth] = name
}

# The name of the function whose parameters open at head token `paren`.
function functionName(paren, first, outer,    i, name, level, args) {
    i = paren - 1
    # decltype(auto) f(), alignas(8) ...: the name is before the next parenthesis.
    while (i >= first && (headText[i] == "decltype" || headText[i] == "alignas" || headText[i] == "__attribute__")) {
        level = 0
        for (; paren <= heads; paren++) {
            if (headText[paren] == "(") level++
            else if (headText[paren] == ")" && --level == 0) break
        }
        for (paren++; paren <= heads && headText[paren] != "("; paren++) {}
        i = paren - 1
    }
    if (headText[i] == "operator") name = "operator()"
    else if (i > first && headText[i - 1] == "operator") { name = "operator" (headKind[i] == "id" ? " " : "") headText[i]; i-- }
    else name = headText[i]
    i--
    if (i >= first && headText[i] == "~") { name = "~" name; i-- }
    for (; i > first && headText[i] == "::" && headKind[i - 1] == "id"; i -= 2) name = headText[i - 1] "::" name
    if (name ~ /^[A-Z][A-Z0-9_]*$/) {
        args = ""
        for (i = paren + 1; i <= heads && headText[i] != ")"; i++) args = args (headText[i] == "," ? ", " : headText[i])
        name = name "(" args ")"
    }
    if (outer != "" && index(name, "::") == 0 && scope[depth] == "class") name = outer "::" name
    return name
}

# A token inside a directive, or of the code.
function token(kind, text) {
    if (inDirective) {
        if (kind == "op" && text == "#" && directive == "") return
        if (directive == "" && kind == "id") { directive = text; emit("#", text); return }
        emit(kind, text)
        return
    }
    code(kind, text)
}

FNR == 1 {
    depth = 0; scope[0] = "ns"; label[0] = ""; heads = 0
    inComment = 0; inRaw = 0; inDirective = 0
}

{
    line = $0
    tokenLine = FNR
    # A line that ends with a backslash goes on on the next one.
    while (line ~ /\\$/ && !inRaw) {
        if ((getline more) <= 0) break
        line = substr(line, 1, length(line) - 1) more
    }
    n = length(line)
    p = 1
    if (inRaw) {
        at = index(line, rawEnd)
        if (at == 0) { rawText = rawText line "\\n"; next }
        rawText = rawText substr(line, 1, at + length(rawEnd) - 1)
        p = at + length(rawEnd)
        inRaw = 0
        token("str", rawText)
    } else if (!inComment) {
        rest = line
        sub(/^[ \t]*/, "", rest)
        if (substr(rest, 1, 1) == "#") { inDirective = 1; directive = ""; headerSeen = 0 }
    }
    while (p <= n) {
        if (inComment) {
            at = index(substr(line, p), "*/")
            if (at == 0) { p = n + 1; break }
            p += at + 1
            inComment = 0
            continue
        }
        c = substr(line, p, 1)
        if (c == " " || c == "\t" || c == "\r" || c == "\f" || c == "\v") { p++; continue }
        two = substr(line, p, 2)
        if (two == "//") break
        if (two == "/*") { inComment = 1; p += 2; continue }
        rest = substr(line, p)
        if (inDirective && (directive == "include" || directive == "include_next" || directive == "import") \
            && !headerSeen && (c == "<" || c == "\"")) {
            close_ = index(substr(rest, 2), c == "<" ? ">" : "\"")
            headerSeen = 1
            if (close_ > 0) {
                emit("hdr", substr(rest, 1, close_ + 1))
                p += close_ + 1
                continue
            }
        }
        if (match(rest, /^(u8|u|U|L)?R"[^ ()\\\t]*\(/)) {
            delimiter = substr(rest, index(rest, "\"") + 1, RLENGTH - index(rest, "\"") - 1)
            rawEnd = ")" delimiter "\""
            at = index(substr(rest, RLENGTH + 1), rawEnd)
            if (at == 0) { inRaw = 1; rawText = rest "\\n"; p = n + 1; break }
            len = RLENGTH + at + length(rawEnd) - 1
            token("str", substr(rest, 1, len))
            p += len
            continue
        }
        if (match(rest, /^(u8|u|U|L)?"([^"\\]|\\.)*"/) || match(rest, /^(u8|u|U|L)?"([^"\\]|\\.)*$/)) {
            len = RLENGTH
            if (match(substr(rest, len + 1), /^[A-Za-z_][A-Za-z0-9_]*/)) len += RLENGTH
            token("str", substr(rest, 1, len))
            p += len
            continue
        }
        if (match(rest, /^(u8|u|U|L)?'([^'\\]|\\.)*'/) || match(rest, /^(u8|u|U|L)?'([^'\\]|\\.)*$/)) {
            token("chr", substr(rest, 1, RLENGTH))
            p += RLENGTH
            continue
        }
        if (match(rest, /^[A-Za-z_][A-Za-z0-9_]*/)) {
            token("id", substr(rest, 1, RLENGTH))
            p += RLENGTH
            continue
        }
        if (match(rest, /^\.?[0-9]([0-9A-Za-z_.]|'[0-9A-Za-z_]|[eEpP][-+])*/)) {
            token("num", substr(rest, 1, RLENGTH))
            p += RLENGTH
            continue
        }
        if (match(rest, /^(<=>|->\*|\.\.\.|<<=|>>=|::|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||\+=|-=|\*=|\/=|%=|&=|\|=|\^=|##|\.\*)/)) {
            token("op", substr(rest, 1, RLENGTH))
            p += RLENGTH
            continue
        }
        token("op", c)
        p++
    }
    if (inDirective && !inComment) {
        emit("eod", "")
        inDirective = 0
        directive = ""
        headerSeen = 0
    }
}
