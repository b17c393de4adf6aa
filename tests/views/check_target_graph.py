#!/usr/bin/python3
"""Configures the project into a scratch folder and checks its target graph:
the libraries link one another without a loop, no library under the views
links a view target, and every target includes only headers of itself or of
the targets it links, directly or through others. CMake accepts all three
mistakes without a word: static libraries may link in a circle, and since the
include path is the project's root, any file can include any header and still
build, so nothing else would notice them.
Usage: check_target_graph.py SOURCE_DIR"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# The targets allowed to link views: the application object above them.
ABOVE_VIEWS = {"mirvel_app", "mirvel"}

# `#include "…"` and `#include <…>` alike: the project's root is on the include
# path, so either spelling reaches any of its headers.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)


def is_view(target):
    return target.endswith("_views") or "_views_resources" in target


def configure(source, build):
    """Runs CMake with the graph written as Graphviz and the file API asked for
    each target's sources and include folders. The benchmarks bring in the
    command-line tools too; the tests' binaries share fixtures by compiling
    one another's files, which is theirs to do, so they stay out."""
    query = build / ".cmake/api/v1/query/codemodel-v2"
    query.parent.mkdir(parents=True)
    query.touch()
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DMIRVEL_BUILD_TESTS=OFF",
                    "-DMIRVEL_BUILD_BENCHMARKS=ON", f"--graphviz={build / 'targets.dot'}"],
                   check=True, stdout=subprocess.DEVNULL)


def link_graph(build):
    """Each target with the targets it links directly."""
    names, edges = {}, []
    for line in (build / "targets.dot").read_text().splitlines():
        if node := re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line):
            names[node[1]] = node[2]
        elif edge := re.match(r'\s*"(node\d+)" -> "(node\d+)"', line):
            edges.append((edge[1], edge[2]))
    graph = {name: set() for name in names.values()}
    for source_node, target_node in edges:
        graph[names[source_node]].add(names[target_node])
    return graph


def target_files(source, build):
    """Each target's source files and include folders, as the file API gives them."""
    reply = build / ".cmake/api/v1/reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    codemodel = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
    files = {}
    for entry in codemodel["configurations"][0]["targets"]:
        target = json.loads((reply / entry["jsonFile"]).read_text())
        sources = [(source / item["path"]).resolve() for item in target.get("sources", [])]
        folders = [Path(include["path"]) for group in target.get("compileGroups", [])
                   for include in group.get("includes", [])]
        files[target["name"]] = (sources, folders)
    return files


def loops(graph):
    """The strongly connected parts with more than one target (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for linked in graph[node]:
            if linked not in index:
                visit(linked)
                low[node] = min(low[node], low[linked])
            elif linked in on_stack:
                low[node] = min(low[node], index[linked])
        if low[node] == index[node]:
            part = []
            while (member := stack.pop()) != node:
                on_stack.discard(member)
                part.append(member)
            on_stack.discard(node)
            part.append(node)
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for node in graph:
        if node not in index:
            visit(node)
    return found


def views_linked_from_below(graph):
    return sorted(f"{target} -> {linked}" for target, links in graph.items()
                  if target.startswith("mirvel") and not is_view(target) and target not in ABOVE_VIEWS
                  for linked in links if is_view(linked))


def reachable(graph, target):
    seen, waiting = set(), [target]
    while waiting:
        for linked in graph.get(waiting.pop(), ()):
            if linked not in seen:
                seen.add(linked)
                waiting.append(linked)
    return seen


def included_file(including, written, quoted, folders):
    """The file an include names, found as the compiler finds it: in the
    target's include folders, after the including file's own folder for an
    `#include "…"`. A system header is in none of them."""
    for folder in [including.parent, *folders] if quoted else folders:
        candidate = (folder / written).resolve()
        if candidate.is_file():
            return candidate
    return None


def includes_without_link(source, graph, files):
    """Each include of a header whose targets the including target neither is
    nor links. A header that no target lists is judged by its source file's
    targets; one without either (a generated file, say) is not judged."""
    owners = {}
    for target, (sources, _) in files.items():
        for path in sources:
            owners.setdefault(path, set()).add(target)
    found = set()
    for target, (sources, folders) in files.items():
        allowed = reachable(graph, target) | {target}
        for path in sources:
            if source not in path.parents or not path.is_file():
                continue
            for quoted, angled in INCLUDE.findall(path.read_text(errors="replace")):
                written = quoted or angled
                header = included_file(path, written, bool(quoted), folders)
                if header is None:
                    continue
                header_owners = owners.get(header) or owners.get(header.with_suffix(".cpp"), set())
                if header_owners and not header_owners & allowed:
                    spelled = f'"{written}"' if quoted else f"<{written}>"
                    found.add(f"{target}: {path.relative_to(source)} includes {spelled} of "
                              f"{', '.join(sorted(header_owners))}")
    return sorted(found)


def main():
    source = Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as scratch:
        build = Path(scratch)
        configure(source, build)
        graph = link_graph(build)
        files = target_files(source, build)
    problems = [f"loop: {' <-> '.join(part)}" for part in loops(graph)]
    problems += [f"links a view from below: {link}" for link in views_linked_from_below(graph)]
    problems += [f"includes a header of a target it does not link: {include}"
                 for include in includes_without_link(source, graph, files)]
    if not any(is_view(target) for target in graph):
        problems.append("no view targets found: the graph was not read")
    if not any(sources for sources, _ in files.values()):
        problems.append("no target sources found: the file API was not read")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(graph)} targets, no loop, views linked only from above, "
              f"every include of a linked target")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
