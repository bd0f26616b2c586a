#!/usr/bin/env python3
"""structure.py [ROOT] [--longest N] [--json] [--strict]: measures the
checker's sources under ROOT/check (every *.cpp and *.h, subfolders too):
functions longer than N lines, files with platform headers or _WIN32 tests,
files that start processes, include circles between modules, and totals.
With --strict the exit status is 1 when a function is too long, a circle
exists, or platform code or a process starter lives outside check/system/."""
import argparse
import json
import os
import posixpath
import re
import sys

PLATFORM_HEADERS = {"unistd.h", "fcntl.h", "poll.h", "spawn.h", "pty.h", "termios.h",
                    "windows.h", "winternl.h", "io.h", "processthreadsapi.h"}
WIN32_TEST = re.compile(
    r"^[ \t]*#[ \t]*(?:ifn?def[ \t]+_WIN32\b|(?:el)?if\b.*\bdefined\b\W*_WIN32\b)", re.M)
DIRECTIVE_INCLUDE = re.compile(r"[ \t]*#[ \t]*include\b")
INCLUDE = re.compile(r'[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]')
STARTER = re.compile(r"(?<![\w.])(?<!->)(fork|vfork|clone|posix_spawnp?|execve|execv)\s*\(|"
                     r"\b(CreateProcess\w*)")
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
TEXT_PREFIXES = {"u8", "u", "U", "L"}
NOT_NAMES = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "alignas",
             "decltype", "noexcept", "throw", "static_assert", "requires", "typeid", "new",
             "delete"}
QUALIFIERS = {"const", "volatile", "override", "final", "mutable", "&", "try"}
ACCESS = {"public", "protected", "private"}
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
SYSTEM = "check/system/"
# The layers of check/, from the bottom: each may include only its own and
# those below it; the files directly in check/ are above them all.
LAYERS = ["system", "exercise", "verdict", "reports", ""]


# Blanking: comments and the insides of literals become spaces, keeping every
# offset and newline, so that lines and columns still match the source.

def blank(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if text.startswith("//", i) or text.startswith("/*", i):
            j = comment_end(text, i)
            out.append(hollow(text[i:j]))
        elif c in "\"'":
            j = quoted_end(text, i)
            out.append(hollow(text[i:j], quotes=True))
        elif c.isdigit() or (c == "." and text[i + 1:i + 2].isdigit()):
            j = number_end(text, i)  # 1'000 is a number, not a character
            out.append(text[i:j])
        elif c.isalpha() or c == "_":
            j = word_end(text, i, out)
        else:
            j = i + 1
            out.append(c)
        i = j
    return "".join(out)


def hollow(piece, quotes=False):
    inner = "".join("\n" if ch == "\n" else " " for ch in piece)
    if quotes and len(piece) >= 2:
        return piece[0] + inner[1:-1] + piece[-1]
    return inner


def comment_end(text, i):
    if text.startswith("/*", i):
        j = text.find("*/", i + 2)
        return len(text) if j < 0 else j + 2
    while True:
        j = text.find("\n", i)
        if j < 0:
            return len(text)
        if text[j - 1] != "\\":
            return j
        i = j + 1


def quoted_end(text, i):
    quote, j = text[i], i + 1
    while j < len(text) and text[j] not in (quote, "\n"):
        j += 2 if text[j] == "\\" else 1
    return min(j + 1, len(text))


def number_end(text, i):
    j = i + 1
    while j < len(text) and (text[j].isalnum() or text[j] in "_.'"
                             or (text[j] in "+-" and text[j - 1] in "eEpP")):
        j += 1
    return j


def word_end(text, i, out):
    """Copies the word at i; a literal it prefixes (R"x(...)x", u8"...") is
    blanked along with it."""
    j = i
    while j < len(text) and (text[j].isalnum() or text[j] == "_"):
        j += 1
    name, after = text[i:j], text[j:j + 1]
    if name in RAW_PREFIXES and after == '"':
        end = raw_end(text, j)
        out.append(" " * len(name) + hollow(text[j:end], quotes=True))
        return end
    out.append(name)
    if name in TEXT_PREFIXES and after in ("\"", "'"):
        end = quoted_end(text, j)
        out.append(hollow(text[j:end], quotes=True))
        return end
    return j


def raw_end(text, quote):
    paren = text.find("(", quote)
    if paren < 0:
        return quote + 1
    close = text.find(")" + text[quote + 1:paren] + '"', paren)
    return len(text) if close < 0 else close + paren - quote + 1


# Tokens of the blanked text, preprocessor lines left out: (text, line).

TOKEN = re.compile(r'\w+|::|->|"[^"]*"|\'[^\']*\'|\S')


def tokens(code):
    result, continued = [], False
    for number, line in enumerate(code.split("\n"), 1):
        directive = continued or line.lstrip().startswith("#")
        continued = directive and line.rstrip().endswith("\\")
        if not directive:
            result.extend((t.group(), number) for t in TOKEN.finditer(line))
    return result


# Function bodies. Scopes are "decl" (file, namespace, extern "C", class:
# where definitions are looked for), "body" and "block" (any brace inside a
# body, lambdas and local classes too). In a declaration, a brace that opens
# none of these (an initialiser, an enum, a member's {} in a constructor's
# list) is folded into the head as one token "{}".

def functions(toks):
    """[(name, line, lines)] of one file, and how many braces did not match."""
    found, stack, head, fold, stray = [], [("decl",)], [], 0, 0
    for text, line in toks:
        if fold:
            fold += (text == "{") - (text == "}")
            if not fold:
                head.append(("{}", line))
        elif stack[-1][0] != "decl":
            if text == "{":
                stack.append(("block",))
            elif text == "}":
                scope = stack.pop()
                if scope[0] == "body":
                    found.append((scope[1], scope[2], line - scope[2] + 1))
        elif text == "{":
            scope = opening(head)
            if scope:
                stack.append(scope)
                head = []
            else:
                fold = 1
        elif text == "}":
            if len(stack) > 1:
                stack.pop()
            else:
                stray += 1
            head = []
        elif text == ";" or (text == ":" and head and head[-1][0] in ACCESS):
            head = []
        else:
            head.append((text, line))
    return found, stray + fold + len(stack) - 1


def opening(head):
    """The scope a "{" after this head opens, or None to fold it."""
    words = [t for t, _ in head]
    if words.count("(") > words.count(")"):
        return None
    name = declarator(words, head)
    if name:
        return ("body",) + name
    first = strip_template(words)
    if first[:1] == ["namespace"] or first[:2] == ["inline", "namespace"]:
        return ("decl",)
    if len(first) == 2 and first[0] == "extern" and first[1].startswith('"'):
        return ("decl",)
    if {"class", "struct", "union"} & set(first) and not {"=", "enum"} & set(first):
        return ("decl",)
    return None


def strip_template(words):
    if words[:2] != ["template", "<"]:
        return words
    depth = 0
    for i, w in enumerate(words[1:], 1):
        depth += (w == "<") - (w == ">")
        if depth == 0:
            return strip_template(words[i + 1:])
    return []


def declarator(words, head):
    """(name, line) of the function whose body follows the head, if any: the
    first "(...)" after a name that only qualifiers, a trailing return type or
    a constructor's list follow."""
    for i, w in enumerate(words):
        if w == "(" and fits_trailers(words, matching(words, i) + 1):
            name = name_before(words, head, i)
            if name:
                return name
    return None


def matching(words, i):
    depth = 0
    for j in range(i, len(words)):
        depth += (words[j] in "([") - (words[j] in ")]")
        if depth == 0:
            return j
    return len(words)


def fits_trailers(words, i):
    while i < len(words) and words[i] != ":":
        w = words[i]
        if w == "->":
            return True
        if w in ("noexcept", "throw") and words[i + 1:i + 2] == ["("]:
            i = matching(words, i + 1) + 1
        elif w in QUALIFIERS or w in ("noexcept", "throw"):
            i += 1
        elif words[i:i + 2] == ["[", "["]:
            i = matching(words, i) + 1
        else:
            return False
    return i >= len(words) or initializers(words, i + 1)


def initializers(words, i):
    """Whether words[i:] is a constructor's list: a(x), b{}, Base<T>(y)..."""
    while i < len(words):
        start = i
        while i < len(words) and (IDENTIFIER.fullmatch(words[i]) or words[i] in ("::", "<", ">")):
            i += 1
        if i == start or i >= len(words) or words[i] not in ("(", "{}"):
            return False
        i = i + 1 if words[i] == "{}" else matching(words, i) + 1
        if words[i:i + 1] == ["..."]:
            i += 1
        if i < len(words) and words[i] != ",":
            return False
        i += 1
    return words[-1] != ","


def name_before(words, head, i):
    if words[max(i - 3, 0):i] == ["operator", "(", ")"]:
        return "operator()", head[i - 3][1]
    for back in range(1, min(i, 5) + 1):
        if words[i - back] == "operator":
            rest = "".join(words[i - back + 1:i])
            space = " " if IDENTIFIER.match(rest) else ""
            return "operator" + space + rest, head[i - back][1]
        if words[i - back] in ("(", ")", ";", "{}"):
            break
    if i == 0 or not IDENTIFIER.fullmatch(words[i - 1]) or words[i - 1] in NOT_NAMES:
        return None
    j = i - 1
    if j >= 1 and words[j - 1] == "~":
        j -= 1
    while j >= 2 and words[j - 1] == "::" and IDENTIFIER.fullmatch(words[j - 2]):
        j -= 2
    return "".join(words[j:i]), head[j][1]


# Includes, platform code, process starters.

def includes(text, code):
    """[(bracket, header)] of the #include lines that are not commented out."""
    found = []
    for raw, blanked in zip(text.split("\n"), code.split("\n")):
        if DIRECTIVE_INCLUDE.match(blanked):
            m = INCLUDE.match(raw)
            if m:
                found.append((m.group(1), m.group(2).strip()))
    return found


def platform_reasons(text, code):
    reasons = []
    for _, header in includes(text, code):
        name = header.lower()
        if name in PLATFORM_HEADERS or name.startswith(("sys/", "linux/")):
            reasons.append(f"<{header}>")
    if WIN32_TEST.search(code):
        reasons.append("_WIN32")
    return reasons


def starters(code):
    calls = {m.group(1) or m.group(2) for m in STARTER.finditer(code)}
    return sorted(calls)


# Modules and their include circles.

def module_of(rel):
    stem, _ = posixpath.splitext(rel)
    return re.sub(r"_(posix|windows)$", "", stem)


def include_edges(sources):
    """{module: set of modules it includes}, from quoted includes that name a
    file under check/ (beside the including file, or from check/ itself)."""
    known = set(sources)
    edges = {module_of(rel): set() for rel in sources}
    for rel, (text, code) in sources.items():
        here = posixpath.dirname(rel)
        for bracket, header in includes(text, code):
            if bracket != '"':
                continue
            for candidate in (posixpath.join(here, header), header):
                target = posixpath.normpath(candidate)
                if target in known:
                    if module_of(target) != module_of(rel):
                        edges[module_of(rel)].add(module_of(target))
                    break
    return edges


def layer_of(rel):
    folder = rel.split("/")[0] if "/" in rel else ""
    return LAYERS.index(folder) if folder in LAYERS else len(LAYERS)


def upward_includes(sources):
    """Includes from a file of one layer of a header of a layer above it."""
    found = []
    for rel, (text, code) in sorted(sources.items()):
        for bracket, header in includes(text, code):
            target = posixpath.normpath(header)
            if bracket == '"' and target in sources and layer_of(target) > layer_of(rel):
                found.append(f"check/{rel} includes {header}")
    return found


def circles(edges):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(max(1000, 4 * len(edges)))
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return sorted(found, key=lambda c: (-len(c), c))


# Measuring and reporting.

def read_sources(root):
    """{path relative to check/: (text, blanked text)}"""
    check = os.path.join(root, "check")
    sources = {}
    for folder, dirs, files in os.walk(check):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace", newline="") as f:
                    text = f.read().replace("\r\n", "\n")
                rel = os.path.relpath(path, check).replace(os.sep, "/")
                sources[rel] = (text, blank(text))
    return sources


def measure(root, limit):
    sources = read_sources(root)
    shown = {rel: "check/" + rel for rel in sources}
    long_ones, longest, unbalanced, platform, starting = [], 0, [], {}, {}
    for rel, (text, code) in sources.items():
        found, unmatched = functions(tokens(code))
        if unmatched:
            unbalanced.append(shown[rel])
        for name, line, lines in found:
            longest = max(longest, lines)
            if lines > limit:
                long_ones.append({"path": shown[rel], "line": line, "name": name, "lines": lines})
        reasons, calls = platform_reasons(text, code), starters(code)
        if reasons:
            platform[shown[rel]] = reasons
        if calls:
            starting[shown[rel]] = calls
    long_ones.sort(key=lambda f: (-f["lines"], f["path"], f["line"]))
    found_circles = circles(include_edges(sources))
    return {
        "limit": limit,
        "long_functions": long_ones,
        "long_function_count": len(long_ones),
        "longest_function": longest,
        "platform_files": platform,
        "process_starters": starting,
        "include_circles": found_circles,
        "circle_count": len(found_circles),
        "upward_includes": upward_includes(sources),
        "lines": sum(text.count("\n") + (not text.endswith("\n") and text != "")
                     for text, _ in sources.values()),
        "files": len(sources),
        "unbalanced_braces": sorted(unbalanced),
    }


def print_report(m):
    print(f"Functions over {m['limit']} lines: {m['long_function_count']}"
          f" (longest function: {m['longest_function']} lines)")
    for f in m["long_functions"]:
        print(f"  {f['path']}:{f['line']} {f['name']} {f['lines']}")
    print(f"Files with platform code: {len(m['platform_files'])}")
    for path, reasons in sorted(m["platform_files"].items()):
        print(f"  {path}: {' '.join(reasons)}")
    print(f"Files that start processes: {len(m['process_starters'])}")
    for path, calls in sorted(m["process_starters"].items()):
        print(f"  {path}: {' '.join(calls)}")
    print(f"Include circles: {m['circle_count']}")
    for component in m["include_circles"]:
        print(f"  {' '.join(component)}")
    print(f"Includes of a layer above (layers: {', '.join(LAYERS[:-1])}, then check/): "
          f"{len(m['upward_includes'])}")
    for line in m["upward_includes"]:
        print(f"  {line}")
    print(f"Total: {m['lines']} lines in {m['files']} files")
    if m["unbalanced_braces"]:
        print(f"Braces that do not match (functions there may be wrong): "
              f"{' '.join(m['unbalanced_braces'])}")


def strict_failures(m):
    failures = []
    if m["long_function_count"]:
        failures.append(f"{m['long_function_count']} functions over {m['limit']} lines")
    if m["circle_count"]:
        failures.append(f"{m['circle_count']} include circles")
    if m["upward_includes"]:
        failures.append(f"{len(m['upward_includes'])} includes of a layer above")
    outside = sorted(p for p in {*m["platform_files"], *m["process_starters"]}
                     if not p.startswith(SYSTEM))
    if outside:
        failures.append(f"platform code or process starts outside {SYSTEM}: {' '.join(outside)}")
    return failures


def main():
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Measures the structure of the checker's sources.")
    parser.add_argument("root", nargs="?", default=default_root, help="the repository's root")
    parser.add_argument("--longest", type=int, default=120, metavar="N",
                        help="report functions longer than N lines (120)")
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    parser.add_argument("--strict", action="store_true",
                        help="exit 1 on long functions, circles, includes of a layer above,"
                        " or platform code or process starts outside check/system/")
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.root, "check")):
        parser.error(f"no folder check/ under {args.root}")
    m = measure(args.root, args.longest)
    if args.json:
        print(json.dumps(m, indent=1))
    else:
        print_report(m)
    failures = strict_failures(m) if args.strict else []
    for failure in failures:
        print(f"structure: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
