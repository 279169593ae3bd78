# Renders one "## " section of README.md as a manual page, so that the README stays the one
# source of what the programs' pages say. In the section:
#   "### Title"              a section of the page (.SH TITLE); the text before the first is
#                            the DESCRIPTION
#   plain lines              paragraphs, a blank line between two
#   4-space lines            a tagged entry: a line of a command ("tarnvik devices [--json]")
#                            is its tag whole; a table row ("Damaged   its clusters ...") is tagged
#                            with its first word, the rest being its text
#   deeper lines             the text of the entry above
# `code` is set in bold. Variables: section (the "## " heading's text), page, name_line,
# synopsis (lines separated by "|"), version, date, see_also.
#   awk -v section='The `tarnvik` command line' -v page=tarnvik ... -f readme-to-man.awk README.md

# Roff-safe text: backslashes, the minus of options and leading dots or quotes escaped, `code`
# in bold.
function roff(text,    out, i, c, prev, bold) {
    out = ""
    prev = " "
    bold = 0
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\\") c = "\\e"
        else if (c == "-" && (prev == " " || prev == "[" || prev == "(" || prev == "|" || prev == "-" || prev == "\"" || prev == ",")) c = "\\-"
        else if (c == "`") { c = bold ? "\\fR" : "\\fB"; bold = !bold }
        out = out c
        prev = substr(text, i, 1)
    }
    if (bold) out = out "\\fR"
    if (out ~ /^[.']/) out = "\\&" out
    return out
}

function upper_title(text) {
    gsub(/`/, "", text)
    return toupper(text)
}

BEGIN {
    inside = 0
    began = 0
}

/^## / {
    if (inside) exit
    if (substr($0, 4) == section) {
        inside = 1
        printf ".TH %s 1 \"%s\" \"%s %s\" \"User Commands\"\n", toupper(page), date, page, version
        printf ".SH NAME\n%s\n", roff(name_line)
        n = split(synopsis, lines, "|")
        printf ".SH SYNOPSIS\n"
        for (i = 1; i <= n; i++) printf "%s%s\n", (i > 1 ? ".br\n" : ""), roff(lines[i])
        printf ".SH DESCRIPTION\n"
    }
    next
}
!inside { next }

/^### / {
    printf ".SH %s\n", upper_title(substr($0, 5))
    began = 0
    next
}
/^[ \t]*$/ {
    if (began) pending = 1
    next
}
{
    if (pending) {
        # A blank line before deeper text continues its entry as a new paragraph.
        if ($0 ~ /^        / && tagged) printf ".IP\n"
        else if ($0 !~ /^    /) printf ".PP\n"
        pending = 0
    }
    began = 1
}
/^        / {
    line = $0
    sub(/^ +/, "", line)
    print roff(line)
    next
}
/^    / {
    line = substr($0, 5)
    if (line ~ /^[a-z]/ && line ~ (page " ")) {
        printf ".TP\n.B %s\n", roff(line)
    } else {
        tag = line
        sub(/ .*/, "", tag)
        rest = substr(line, length(tag) + 1)
        sub(/^ +/, "", rest)
        printf ".TP\n.B %s\n", roff(tag)
        if (rest != "") print roff(rest)
    }
    tagged = 1
    next
}
{
    tagged = 0
    print roff($0)
}

END {
    if (!inside) {
        print "readme-to-man: no section '" section "' in the input" > "/dev/stderr"
        exit 1
    }
    if (see_also != "") printf ".SH SEE ALSO\n%s\n", roff(see_also)
}
